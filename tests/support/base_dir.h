// What the tests of the user base, its journal and the commands share: a
// user-base file and its journal in a temporary directory, a file's path
// as the journal names it, a text file, and a journal entry of one of the
// base's records as a writer makes it.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "records/user_record.h"
#include "store/user_base_file.h"
#include "test_host.h"

// A user-base file in a temporary directory.
struct UserBaseFile {
  explicit UserBaseFile(const std::vector<UserRecord>& records, std::size_t size = kUserRecordSize)
      : path(dir.path() + "users.bin"), recordSize(size) {
    WriteFileBytes(path, UserBaseBytes(records, size));
  }
  // Opens the file; throws if it cannot, so that a test stops at once.
  std::unique_ptr<FileUserBase> Open(SystemCalls& ops = SystemCalls::Posix()) const {
    std::string error;
    auto users = FileUserBase::Open(path, recordSize, error, ops);
    if (!users) throw std::runtime_error(error);
    return users;
  }
  std::vector<std::uint8_t> Bytes() const { return ReadFileBytes(path); }
  // The stored bytes of record index.
  std::vector<std::uint8_t> Record(std::int32_t index) const {
    const std::vector<std::uint8_t> bytes = Bytes();
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(index) * recordSize);
    return std::vector<std::uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(recordSize));
  }
  std::vector<std::uint8_t> Expected(const UserRecord& record) const {
    return std::vector<std::uint8_t>(record.Bytes(), record.Bytes() + recordSize);
  }
  // The journal beside it, where the editor and the commands keep it.
  std::string JournalPath() const { return dir.path() + Journal::kFileName; }

  TempDir dir;
  std::string path;
  std::size_t recordSize;
};

// The path absolute, its links resolved, as journal entries name a base.
inline std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

inline void WriteText(const std::string& path, const std::string& text) {
  WriteFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// An entry of source about to write after over record (1-based) of file,
// in the form of the version before (both whole images; SmallForm makes it
// this version's): the span of bytes the write covers, and the changes as
// the journal lists them.
inline JournalEntry EntryOfRecord(const UserBaseFile& file, std::int32_t record, std::vector<std::uint8_t> after,
                                  std::size_t spanOffset, std::size_t spanLength, std::string source) {
  JournalEntry entry;
  entry.source = std::move(source);
  entry.users = JournalBaseName(RealPath(file.path));
  entry.record = record;
  entry.before = file.Record(record - 1);
  entry.after = std::move(after);
  entry.spanOffset = spanOffset;
  entry.spanLength = spanLength;
  entry.changes = JournalChanges(entry.before.data(), entry.after.data());
  return entry;
}

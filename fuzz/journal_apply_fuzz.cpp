// The journal's writers over any bytes: a journal someone else may have
// damaged or forged, beside the demo base, settled as a start settles it
// and then each of its entries and batches undone, as `tarvik undo` does,
// and the journal trimmed.
// Nothing may fail on what it meets, the base keeps its size, and a record
// that no entry names is never touched.
//
// The input is the journal's text, with "/u" standing for the base's own
// path wherever it is quoted (so that the entries are of this base).
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/demo_base.h"
#include "host/user_base_file.h"
#include "journal/journal.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// The real calls, without the flush to the disk that would only slow the
// fuzzer down.
class FuzzFileOps : public FileOps {
 public:
  int Fdatasync(int /*fd*/) override { return 0; }
};

const std::string& Directory() {
  static const std::string path = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/tarvik-fuzz-XXXXXX";
    Check(::mkdtemp(pattern.data()) != nullptr);
    return pattern;
  }();
  return path;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Check(fd >= 0);
  Check(bytes.empty() || ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

std::string ReadFile(const std::string& path) {
  std::string bytes(1 << 20, '\0');
  const int fd = ::open(path.c_str(), O_RDONLY);
  Check(fd >= 0);
  const ssize_t n = ::read(fd, bytes.data(), bytes.size());
  Check(n >= 0);
  ::close(fd);
  bytes.resize(static_cast<std::size_t>(n));
  return bytes;
}

const std::string& DemoBytes() {
  static const std::string bytes = [] {
    std::string all;
    for (const UserRecord& record : DemoUserBase()) {
      all.append(reinterpret_cast<const char*>(record.Bytes()), kUserRecordSize);
    }
    return all;
  }();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 256 * 1024) return 0;
  const std::string users = Directory() + "/users.bin";
  const std::string journalPath = Directory() + "/" + Journal::kFileName;
  ::unlink((journalPath + ".checkpoint").c_str());
  WriteFile(users, DemoBytes());
  std::string journal(reinterpret_cast<const char*>(data), size);
  const std::string quoted = "\"" + users + "\"";
  for (std::size_t at = 0; (at = journal.find("\"/u\"", at)) != std::string::npos; at += quoted.size()) {
    journal.replace(at, 4, quoted);
  }
  WriteFile(journalPath, journal);
  std::string error;

  // The records that the journal's entry lines name, as its readers take
  // them: every other one stays as it was. (Each line is looked at, the
  // second of an id too: a read that keeps only some entries, as an undo
  // of a batch does, may take the second when the first is not kept.)
  std::set<std::int32_t> named;
  {
    auto reader = Journal::OpenToRead(journalPath, error);
    Check(reader != nullptr);
    reader->Read([&](JournalEntry& entry) { return named.insert(entry.record), false; });
  }

  FuzzFileOps ops;
  auto base = FileUserBase::Open(users, kUserRecordSize, error, ops);
  Check(base != nullptr);
  base->AttachJournal(journalPath, "screen", 1);
  std::vector<std::string> ids;
  if (Journal* attached = base->journal(); attached != nullptr) {
    for (const JournalEntry& entry : attached->Read().entries) {
      ids.push_back(entry.id);
      if (!entry.batch.empty()) ids.push_back(entry.batch);
    }
  }
  for (const std::string& id : ids) {
    const UndoOutcome undo = base->UndoEntry(id);
    if (!undo.known) base->UndoBatch(id);
  }
  // A trim of what is settled by the time the entries are of, and a read
  // of what it leaves.
  if (Journal* attached = base->journal(); attached != nullptr) {
    Journal::TrimResult trimmed;
    attached->Trim("2026-12-25T13:35:32Z", trimmed, error);
    attached->Read();
  }
  base.reset();

  const std::string after = ReadFile(users);
  Check(after.size() == DemoBytes().size());
  for (std::size_t index = 0; index * kUserRecordSize < after.size(); ++index) {
    if (named.count(static_cast<std::int32_t>(index + 1)) != 0) continue;
    Check(std::memcmp(after.data() + index * kUserRecordSize, DemoBytes().data() + index * kUserRecordSize,
                      kUserRecordSize) == 0);
  }
  return 0;
}

// Helpers of the journal tests: journal calls that fail on demand.
#pragma once

#include <sys/file.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "test_host.h"

inline std::string FileText(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Every entry of the journal at path, read as `tarvik history` reads it.
inline JournalContents ReadJournalFile(const std::string& path) {
  std::string error;
  auto journal = Journal::OpenToRead(path, error);
  if (!journal) throw std::runtime_error(error.empty() ? "no journal " + path : error);
  return journal->Read();
}

// The entry in the form this version writes: the span's bytes and the
// check values of its whole images, which it keeps no more.
inline JournalEntry SmallForm(JournalEntry entry) {
  const auto first = static_cast<long>(entry.spanOffset);
  const auto end = static_cast<long>(entry.spanOffset + entry.spanLength);
  entry.spanBefore.assign(entry.before.begin() + first, entry.before.begin() + end);
  entry.spanAfter.assign(entry.after.begin() + first, entry.after.begin() + end);
  entry.checkBefore = RecordCheck(entry.before.data(), entry.before.size());
  entry.checkAfter = RecordCheck(entry.after.data(), entry.after.size());
  entry.before.clear();
  entry.after.clear();
  return entry;
}

// Journal calls that fail one kind of call with errno, or cut a write.
class FailingJournalOps : public JournalFileOps {
 public:
  enum class Fail { none, write, shortWrite, fdatasync, lock, fchmod, read };
  Fail fail = Fail::none;
  std::int64_t nowMs = 0;

  ssize_t Write(int fd, const void* buffer, std::size_t count) override {
    if (fail == Fail::write) return Error(EIO);
    if (fail == Fail::shortWrite) return JournalFileOps::Write(fd, buffer, count / 2);
    return JournalFileOps::Write(fd, buffer, count);
  }
  ssize_t Pread(int fd, void* buffer, std::size_t count, off_t offset) override {
    if (fail == Fail::read) return Error(EIO);
    return JournalFileOps::Pread(fd, buffer, count, offset);
  }
  int Fdatasync(int fd) override { return fail == Fail::fdatasync ? Error(EIO) : JournalFileOps::Fdatasync(fd); }
  int Fchmod(int fd, mode_t mode) override { return fail == Fail::fchmod ? Error(EPERM) : JournalFileOps::Fchmod(fd, mode); }
  int Flock(int fd, int operation) override {
    if (fail == Fail::lock && operation != LOCK_UN) return Error(EWOULDBLOCK);
    return JournalFileOps::Flock(fd, operation);
  }
  std::int64_t NowMs() override { return nowMs; }
  void PauseMs(int milliseconds) override { nowMs += milliseconds; }

 private:
  static int Error(int error) {
    errno = error;
    return -1;
  }
};

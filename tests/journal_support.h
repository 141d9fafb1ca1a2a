// Helpers of the journal tests: a journal file read back whole.
#pragma once

#include <sys/file.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "support/fault_calls.h"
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

// The journal's calls failing one way every time from now on: a write
// failing (EIO) or cut short, a flush failing, a lock held by another
// program, a mode that cannot be changed, a read failing; none, again.
enum class JournalFailure { none, write, shortWrite, fdatasync, lock, fchmod, read };

inline void FailJournalCalls(FaultCalls& calls, JournalFailure failure) {
  struct Failing {
    JournalFailure failure;
    FileOp call;
    Fault fault;
  };
  static constexpr Failing kFailing[] = {
      {JournalFailure::write, FileOp::write, Fault::eio},
      {JournalFailure::shortWrite, FileOp::write, Fault::shortWrite},
      {JournalFailure::fdatasync, FileOp::fdatasync, Fault::eio},
      {JournalFailure::lock, FileOp::flock, Fault::ewouldblock},
      {JournalFailure::fchmod, FileOp::fchmod, Fault::eperm},
      {JournalFailure::read, FileOp::pread, Fault::eio},
  };
  for (const Failing& f : kFailing) calls.FailEvery(f.call, Fault::none);
  for (const Failing& f : kFailing) {
    if (f.failure == failure) calls.FailEvery(f.call, f.fault);
  }
}

// The lines that say why a write of the user base failed, for the sysop:
// the cause up to the first colon, then what to do, in at most 79 columns.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

inline constexpr const char* kReplaced = "Replaced: the user base was replaced; move away and back to read the new file";
inline constexpr const char* kCallerMoved =
    "Conflict: the record now holds another caller; move away and back to re-read";
inline constexpr const char* kRecordGone = "Conflict: the user base no longer holds this record; nothing was written";

inline std::string IoProblem(int error) {
  return std::string("I/O error: ") + std::strerror(error) + "; nothing was written, try again";
}

// A lock that another program held past the wait, or an error taking it.
inline std::string LockProblem(int error, const char* what) {
  if (error == EAGAIN || error == EACCES || error == EWOULDBLOCK) {
    return std::string("Locked: another program holds ") + what + "; try again in a moment";
  }
  return IoProblem(error);
}

// A journal entry that could not be appended: the record is not written.
std::string JournalProblem(int error);

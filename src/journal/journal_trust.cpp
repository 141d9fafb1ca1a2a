/*
 * Judges a journal by its status and its directory's, test by test; the first that fails gives the
 * answer. JudgeJournalFile works on the status its caller took and ends by handing over to
 * JudgeJournalDirectory, which also serves alone before a journal is made. An empty phrase is the
 * only sign that nothing failed, so each refusal must fill it in.
 */
#include "journal/journal_trust.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

std::string Mode(mode_t mode) {
  char text[8];
  // The mask drops the file type, so 0100666 gives "0666".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

bool MayOwn(uid_t owner, const JournalOwners& owners) {
  // An unknown base owner (-1) must match nobody, not a file whose uid reads as -1.
  return owner == ::geteuid() || (owners.baseOwner != static_cast<uid_t>(-1) && owner == owners.baseOwner);
}

}  // namespace

JournalDistrust JudgeJournalDirectory(SystemCalls& calls, const std::string& dir, const JournalOwners& owners) {
  const std::string named = dir.empty() ? "." : dir;
  struct stat st {};
  if (calls.Stat(named.c_str(), st) != 0) {
    return {"is in a directory that cannot be looked at (" + std::string(std::strerror(errno)) + ")",
            "tarvik.journal's directory cannot be read"};
  }
  // The system's own directories (owned by root) are as safe as ours.
  if (st.st_uid != 0 && !MayOwn(st.st_uid, owners)) {
    return {"is in a directory owned by another user (uid " + std::to_string(st.st_uid) + ")",
            "tarvik.journal's directory is another's"};
  }
  // Mode 01777 passes through its sticky bit; 0777 is refused.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
    return {"is in a directory that its group or others can write (mode " + Mode(st.st_mode) + ")",
            "tarvik.journal's directory is open to others"};
  }
  return {};
}

JournalDistrust JudgeJournalFile(SystemCalls& calls, const struct stat& st, const std::string& dir,
                                 const JournalOwners& owners) {
  if (!S_ISREG(st.st_mode)) return {"is not a regular file", "tarvik.journal is not a regular file"};
  // Zero links, an open file since unlinked, is refused too.
  if (st.st_nlink != 1) {
    return {"has " + std::to_string(st.st_nlink) + " links (a hard link is not used)",
            "tarvik.journal has more than one link"};
  }
  if (!MayOwn(st.st_uid, owners)) {
    return {"is owned by another user (uid " + std::to_string(st.st_uid) + ")",
            "tarvik.journal is owned by another user"};
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return {"can be written by its group or others (mode " + Mode(st.st_mode) + ")",
            "tarvik.journal can be written by others"};
  }
  return JudgeJournalDirectory(calls, dir, owners);
}

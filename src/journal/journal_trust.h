// Whether a journal file may be trusted, judged as ssh judges an
// authorized_keys file. Anyone who can write the journal can write entries
// that the next start completes into records, and anyone who can read it
// reads every record image in it, passwords among them. So a journal is
// used only when it is a regular file with one link, owned by the running
// user or by the user base's owner, with no group or other write bit, in a
// directory that nobody else can write (unless its sticky bit keeps others
// from replacing what they do not own).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "os/system_calls.h"

// Who may own the journal: the running user and, when known, the owner of
// the user base (a sysop running as root on a base of the board's user).
struct JournalOwners {
  uid_t baseOwner = static_cast<uid_t>(-1);  // -1: not known
};

// What is wrong with a journal that must not be used: a phrase to follow
// its name ("can be written by its group or others (mode 0666)"), and one
// short enough for the editor's status line.
struct JournalDistrust {
  std::string phrase;
  std::string brief;
  bool any() const { return !phrase.empty(); }
};

// Judges the open journal file (its status st) and the directory it is in
// (dir, with its trailing separator or empty for the working directory),
// looked at through calls.
JournalDistrust JudgeJournalFile(SystemCalls& calls, const struct stat& st, const std::string& dir,
                                 const JournalOwners& owners);
// The directory a journal is to be made in, before it is made.
JournalDistrust JudgeJournalDirectory(SystemCalls& calls, const std::string& dir, const JournalOwners& owners);

// Why a write of the user base was refused, as data: what kind of thing
// stood in its way and what the store knew of it. Each front end (the
// editor's status line, a command's line on stderr) words it itself, and
// decides by the kind alone.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct WriteRefusal {
  enum class Kind {
    none,
    notRead,          // no record was read to write back
    replaced,         // the path names another file than the record was read from
    baseGone,         // the path names no file any more
    baseUnusable,     // the path names a new file that is no user base of these records
    callerMoved,      // another program changed the record's name: another caller is in its place
    recordGone,       // the file no longer holds the record (another program cut it)
    conflict,         // another program changed fields that the write changes too
    refused,          // the write's own check refused it (detail says why)
    locked,           // another program held a lock past the wait (detail: what it held)
    journalLocked,    // another program held the journal past the wait
    journal,          // the journal could not take the entry (error)
    journalUnusable,  // the journal could not be opened or used (detail: why, briefly)
    io,               // a read, write or flush of the base failed (error)
  };
  Kind kind = Kind::none;
  int error = 0;                    // errno, for journal and io
  std::vector<std::string> fields;  // conflict: the fields both changed, in record order
  std::string detail;
  // locked: the kind of the other program's lock ("a shared flock on the
  // user base"), when it was kept out past the wait and could be told.
  std::string heldBy;
  // recordGone, when the base was looked at: the records it holds now.
  std::int32_t recordsNow = -1;

  bool any() const { return kind != Kind::none; }
  // Whether the journal stood in the way: no later write can be made then.
  bool ofJournal() const {
    return kind == Kind::journalLocked || kind == Kind::journal || kind == Kind::journalUnusable;
  }

  static WriteRefusal Of(Kind kind, int error = 0) {
    WriteRefusal problem;
    problem.kind = kind;
    problem.error = error;
    return problem;
  }
  static WriteRefusal Detailed(Kind kind, std::string detail) {
    WriteRefusal problem = Of(kind);
    problem.detail = std::move(detail);
    return problem;
  }
};

// A lock that could not be had (errno error) of what ("the user base", "the
// record"): another program's past the wait, or an error taking it.
WriteRefusal LockRefusal(int error, const char* what);
// An entry that the journal could not take (errno error).
WriteRefusal JournalRefusal(int error);

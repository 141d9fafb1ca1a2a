// The user base's side of the change journal: attaching it, opening it
// (made by the first write that needs it), settling at a start what a
// crash left without an outcome, and reading a record's history.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "os/system_calls.h"
#include "store/base_file.h"
#include "store/user_base.h"
#include "store/user_base_locks.h"
#include "store/write_refusal.h"

class BaseJournal {
 public:
  // base counts the records as the user base counts them.
  BaseJournal(BaseFile& file, BaseLocks& locks, UserBase& base) : file_(file), locks_(locks), base_(base) {}

  // Journals every write from here on, as source on node, in the journal
  // at journalPath opened through calls. A journal that is there is opened
  // now and, unless settle is false, settled (see Settle); one that is
  // missing is made by the first write that needs it. The lines returned
  // are for the sysop.
  std::vector<std::string> Attach(const std::string& journalPath, std::string source, int node, bool settle,
                                  SystemCalls& calls);
  // Opens the attached journal now, creating it when missing; false with
  // error set when it cannot be opened.
  bool Open(std::string& error);
  // Opens the attached journal when it is there; when it is not, whether
  // the first write could make it (nothing is made now). False with error
  // set when it could not be used.
  bool Check(std::string& error);
  // Why the journal could not be opened, as a refused write gives it.
  WriteRefusal OpenRefusal() const;
  // Settles each entry of this user base that has no outcome, under the
  // record's locks: a span that holds the after-image is marked finished,
  // the before-image not written; one where each byte is its before or its
  // after byte (a write cut by a crash) is completed from the after-image
  // and marked; any other bytes are another program's and are left alone.
  // An entry that does not agree with itself or with the record outside
  // its span (see EntryAgrees) is never applied. Bytes outside the span are
  // never touched; a line a crash cut is ended. One line per entry
  // completed, left alone or not settled, and per problem of the journal.
  std::vector<std::string> Settle();

  // The journal's entries of record (1-based), newest first; nothing is
  // made or settled.
  UserBaseHistory History(std::int32_t record);
  // Its k-th entry, read again (see UserBase::HistoryEntry).
  bool HistoryEntry(const UserBaseHistory& history, std::size_t k, JournalEntry& entry);

  bool attached() const { return attached_; }
  // The journal attached and opened, or nullptr.
  Journal* journal() { return journal_.get(); }
  const std::string& path() const { return path_; }
  const std::string& source() const { return source_; }
  int node() const { return node_; }
  // The user base as its entries name it: JournalBaseName of its path made
  // absolute, links resolved.
  const std::string& baseName() const { return baseName_; }

 private:
  // Whether there is a file (of any kind) at the journal's path; false
  // only when there is none.
  bool Present();
  // Settles one entry without an outcome (of contents, the journal read up
  // to its end) under the record's locks, or with them held: a line for the
  // sysop, or empty when there is nothing to tell.
  std::string SettleEntry(const JournalEntry& entry, const JournalContents& contents);
  std::string SettleLocked(const JournalEntry& entry, const std::string& what);
  // Settles an entry that a later entry of its record follows.
  std::string SettleFollowed(const JournalEntry& entry);

  BaseFile& file_;
  BaseLocks& locks_;
  UserBase& base_;
  bool attached_ = false;  // writes need a journal entry
  std::string path_;
  SystemCalls* calls_ = nullptr;
  std::unique_ptr<Journal> journal_;  // nullptr until opened
  std::string brief_;                 // why it could not be opened, for the status line
  std::string source_;
  int node_ = 0;
  std::string baseName_;
};

// Taking a journalled change back: the fields an entry changed are put back
// as the entry found them, through the same merging, journalled write as
// any other, provided each still holds exactly what the entry wrote. That
// is judged under the record's exclusive lock, in the same hold of it as
// the write, so that two undos of one entry cannot both go through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "journal/journal_entry.h"
#include "records/record_fields.h"
#include "store/base_file.h"
#include "store/user_base.h"
#include "store/user_base_group.h"
#include "store/user_base_journal.h"

class Undoer {
 public:
  // base reads the records as the user base reads them.
  Undoer(UserBase& base, BaseFile& file, BaseJournal& journal, GroupWriter& writer)
      : base_(base), file_(file), journal_(journal), writer_(writer) {}

  // How the undos from here on run. A dry run writes nothing and makes no
  // batch: each undo is judged as it would be written, on the record as it
  // is and as the undos before it in the run would leave it, and says what
  // it would put back (status undone) or why it would be refused. progress
  // is told the entries done of all after each group. each, when given,
  // is given each undo of a batch's as soon as its group is done, in the
  // batch's order (newest first), and the batch's outcome keeps none of
  // them: a batch of any size is undone in the memory of one group.
  struct Run {
    bool dryRun = false;
    std::function<void(std::size_t done, std::size_t total)> progress;
    std::function<void(UndoOutcome& undo)> each;
  };
  void SetRun(Run run) { run_ = std::move(run); }
  // See FileUserBase::UndoEntry and UndoBatch.
  UndoOutcome UndoEntry(const std::string& id);
  BatchUndoOutcome UndoBatch(const std::string& batch);
  // The journal entry of the last undo written.
  const std::string& lastEntryId() const { return lastEntryId_; }

 private:
  // The last undo of an entry found in the journal read up to readEnd.
  struct UndoneBy {
    std::string id;
    off_t readEnd = 0;
    std::uint64_t generation = 0;
  };
  // The undos journalled since a read, found as far as from: those of
  // other batches than the run's own (which undoes each entry once), by
  // the entry they undo.
  struct UndosSince {
    off_t from = -1;
    std::uint64_t generation = 0;
    std::string ownBatch;
    std::unordered_map<std::string, std::string> byEntry;
  };
  class BatchRun;
  static constexpr std::size_t kUndoGroupRecords = 1000;

  bool Start(UndoOutcome& outcome);
  // The write that undoes entry, checked under the lock; false with the
  // outcome refused. It is planned on the record as it is, or as current
  // holds it when given.
  bool PlanUndo(const JournalEntry& entry, const UndoneBy& known, QueuedWrite& write, UndoOutcome& outcome,
                const std::vector<std::uint8_t>* current = nullptr);
  // An undo judged as it would be written, nothing written (a dry run),
  // on the record as the undos judged before it left it (current, when
  // given); the record as it would leave it goes to undone.
  void JudgeUndo(const JournalEntry& entry, const UndoneBy& known, UndoOutcome& outcome,
                 const std::vector<std::uint8_t>* current, std::vector<std::uint8_t>& undone);
  void FinishUndo(const QueuedWrite& write, UndoOutcome& outcome);
  // The record before and after entry's write as far as its fields go, on
  // the record as it is now (fresh).
  void EntryFields(const JournalEntry& entry, const std::vector<std::uint8_t>& fresh, std::vector<std::uint8_t>& before,
                   std::vector<std::uint8_t>& after) const;
  // The check under the lock that the fields still hold what entry id
  // wrote (after).
  WriteCheck UndoCheck(const std::string& id, const std::vector<const RecordField*>& fields,
                       std::vector<std::uint8_t> after, const UndoneBy& known);
  // The last undo of id journalled, known or since.
  std::string LastUndoOf(const std::string& id, const UndoneBy& known);

  UserBase& base_;
  BaseFile& file_;
  BaseJournal& journal_;
  GroupWriter& writer_;
  Run run_;
  std::string lastEntryId_;
  UndosSince since_;
};

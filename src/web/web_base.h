// How the pages reach the user base and its journal: through the code the
// commands read and write with, and nothing else, so that a page's save is
// the same locked, re-reading, merging, journalled write as a command's,
// and a page reads what `show`, `list`, `export` and `history` read. All of
// that code is reached from this one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "store/user_base_access.h"
#include "store/user_base_file.h"
#include "journal/journal.h"

// A record's bytes, UserBase::kBufferSize of them (zeros past the base's
// record size).
using RecordBytes = std::vector<std::uint8_t>;

struct BaseStats;

// Whether a record (its bytes, its index) is kept by a condition; made
// from the condition's text by a ConditionMaker, which refuses a bad one
// (false with why set).
using RecordCondition = std::function<bool(const std::uint8_t* record, std::int32_t index)>;
using ConditionMaker = std::function<bool(const std::string& text, RecordCondition& condition, std::string& why)>;

// Conditions in the language of the commands' --where, read as they read
// them (dates as of the machine's day); a bad one is refused with the
// column and what was expected there: "condition: column 10: a value
// after '>='".
ConditionMaker WhereConditions();

class WebBase {
 public:
  explicit WebBase(BaseOptions options);

  const BaseOptions& options() const { return options_; }
  std::size_t recordSize() const { return static_cast<std::size_t>(options_.recordSize); }
  const std::string& usersPath() const { return options_.users; }
  std::string journalPath() const { return JournalPathOf(options_); }

  // Settles what a crash left unfinished in the journal, as every program
  // that writes does at its start: the lines to tell.
  std::vector<std::string> SettleAtStart() const;
  // Whether the base can be opened for writing, and its journal used (or
  // made by the first save); false with error set.
  bool CheckWritable(std::string& error) const;

  // A reader that streams the base a chunk at a time (scans of the list,
  // the API); nullptr with error set.
  std::unique_ptr<RecordReader> OpenReader(std::string& error) const;
  // Each record of indexes read afresh under its own shared lock, as the
  // commands read (good[i] false for one that could not be read), and the
  // records in the base now; false with error set when the base cannot be
  // opened.
  bool ReadRecords(std::span<const std::int32_t> indexes, std::vector<RecordBytes>& records, std::vector<bool>& good,
                   std::int32_t& count, std::string& error) const;

  // The same for one record: false with why set when it cannot be read.
  bool ReadRecord(std::int32_t index, RecordBytes& record, std::int32_t& count, std::string& why) const;

  // Whether the record at index, which holds current, may take the new name
  // wanted holds, as import and set judge it; the hint says what lets a
  // second caller have a name. False with why set.
  bool NameAllowed(std::int32_t index, const RecordBytes& current, const RecordBytes& wanted, bool allowDuplicate,
                   std::string_view duplicateHint, std::string& why) const;

  struct Saved {
    enum class Outcome { written, unchanged, conflict, failed };
    Outcome outcome = Outcome::failed;
    std::string entry;                // the journal entry of the write
    std::string why;                  // the store's reason, when not written
    std::vector<std::string> fields;  // a conflict: the fields both the save and another program changed
    bool anotherCaller = false;       // a conflict: the record's name was changed since it was loaded
    RecordBytes now;                  // a conflict: the record as it is now
  };
  // Writes wanted over the record at index as loaded, as one batch of the
  // journal of source "web": another program's change since to other
  // fields is kept, one to a field the save changes too refuses it.
  Saved Save(std::int32_t index, const RecordBytes& loaded, const RecordBytes& wanted) const;

  // A run of the journal's entries, newest first: of one record (1-based;
  // 0 for all) or one batch (empty for all), skipping the first skip.
  struct History {
    std::vector<JournalEntry> entries;
    bool more = false;          // older entries follow
    bool journal = true;        // false: no journal yet
    std::string failure;        // why the journal cannot be read
    std::vector<std::string> problems;  // damaged lines and the like
  };
  History ReadHistory(std::int32_t record, const std::string& batch, std::size_t skip, std::size_t count) const;

  // The counts of `tarvik stats` (as of the machine's day) of the records
  // the condition keeps, every record without one; false with error set
  // when the base cannot be read.
  bool Count(const RecordCondition& condition, BaseStats& stats, std::string& error) const;

  // The undo of a journal entry or of a batch, as `tarvik undo` makes it;
  // failure set when the base or its journal cannot be opened for it.
  UndoOutcome UndoEntry(const std::string& id, std::string& failure) const;
  // each is given each undo of the batch's as it is done (none is kept).
  BatchUndoOutcome UndoBatch(const std::string& id, std::string& failure,
                             const std::function<void(UndoOutcome&)>& each) const;

 private:
  BaseOptions options_;
  std::string journalName_;  // the base as its journal names it
};

// The user base as the editor, the commands and the history reach it:
// fixed-length records addressed by index, read and written back, and the
// change journal's entries of a record read and taken back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "journal/journal_entry.h"
#include "records/field_codec.h"
#include "store/write_refusal.h"

// What an undo of a journal entry came to.
struct UndoOutcome {
  enum class Status {
    undone,   // written, as a new entry
    refused,  // not written: the entry cannot be undone, or not now
    failed,   // not written: the journal could not be opened or written
  };
  Status status = Status::refused;
  std::int32_t record = -1;  // the entry's record, 1-based; -1 when not known
  std::vector<FieldChange> changes;  // what the undo changed
  std::string entryId;               // the undo's own entry
  // Why it was refused or failed, when the undo itself tells (the entry
  // was not written, a field changed since, the journal cannot be used);
  // empty when its write was refused, as problem says.
  std::string why;
  WriteRefusal problem;
  std::vector<std::string> problems; // what was wrong with the journal
  bool known = true;                 // false: the id names no entry of this user base
  std::string undone;                // the entry taken back (in a batch's undo)
};

// What an undo of a batch came to: one undo of each of its entries, newest
// first, written as one new batch.
struct BatchUndoOutcome {
  bool found = false;     // the id names a batch of this user base
  std::string batch;      // the undo's own batch
  std::vector<UndoOutcome> undos;     // unless they went elsewhere as they were done
  std::size_t read = 0;               // the batch's entries read
  std::vector<std::string> problems;  // what was wrong with the journal
  std::string failure;    // the journal could not be used
};

// An entry of a record's history as a user base keeps it: where its line
// starts in the journal, and its last outcome. The entry itself is read
// again when it is asked for (UserBase::HistoryEntry), so that a history
// of any number of entries is held in a few bytes each.
struct HistoryPlace {
  off_t at = 0;
  JournalOutcome outcome = JournalOutcome::none;
};

// A record's history as a user base reads it from its journal.
struct UserBaseHistory {
  std::vector<HistoryPlace> places;  // its entries, newest first
  HistoryRead read;                   // what else the read found (the journal's file: read.generation)
  // Why there is no journal to read, as a status line says it ("Journal:
  // ..."); empty when it was there, or is not there at all (no change was
  // ever journalled).
  std::string unusable;
};

// The user base: fixed-length records, addressed by 0-based index.
class UserBase {
 public:
  // The module's record buffer; a user base's records may be shorter.
  static constexpr std::size_t kBufferSize = 1331;
  virtual ~UserBase() = default;
  virtual std::int32_t Count() = 0;
  // Fills buffer (kBufferSize bytes) with record index; false on failure.
  virtual bool Read(std::int32_t index, std::uint8_t* buffer) = 0;
  // Fills buffer as Read does, but leaves the record last read as it is.
  virtual bool ReadAside(std::int32_t index, std::uint8_t* buffer) = 0;
  // Writes buffer back as the record last read; false if not stored.
  virtual bool Write(const std::uint8_t* buffer) = 0;
  // A run of whole records, without locks and without changing the record
  // last read: see ReadUserRun in host/services.h. This default cannot read
  // runs and gives -1.
  virtual std::int32_t ReadRun(std::int32_t /*first*/, std::int32_t /*maxRecords*/, std::uint8_t* /*buffer*/,
                               std::size_t /*size*/, std::size_t& /*recordSize*/) {
    return -1;
  }
  // Why the last Write failed, asked right after it; none when the user
  // base cannot tell.
  virtual WriteRefusal LastProblem() { return {}; }
  // The journal's entries of record (1-based), oldest first, without their
  // record images. This default keeps no journal, so it has none.
  virtual UserBaseHistory History(std::int32_t /*record*/) { return {}; }
  // The k-th entry of a history History gave, read again from the journal,
  // without its record images and with the outcome the history found;
  // false when the journal no longer holds it there (a trim replaced it).
  virtual bool HistoryEntry(const UserBaseHistory& /*history*/, std::size_t /*k*/, JournalEntry& /*entry*/) {
    return false;
  }
  // Takes back what journal entry id changed; this default keeps no
  // journal and refuses.
  virtual UndoOutcome UndoEntry(const std::string& /*id*/) {
    UndoOutcome outcome;
    outcome.why = "this user base keeps no journal";
    return outcome;
  }
};

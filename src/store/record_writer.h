// How the commands write the user base: a command's changes as one batch
// of the journal, in groups of at most kGroupRecords records or kGroupMs of
// work. Each group is written by the user base with one flush of the
// journal and one of the base, each record under its own lock, re-read and
// merged, so that a change refused refuses its own record only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "records/field_codec.h"
#include "records/field_values.h"
#include "store/user_base_file.h"
#include "store/write_refusal.h"

class RecordWriter {
 public:
  // stopped: the journal could not take the write, and no later write
  // can be made either; gone: the record is past the end of the base
  // (another program cut it); held: another program held the base or the
  // record past the wait.
  enum class Outcome { unchanged, written, conflict, failed, stopped, gone, held };
  static constexpr std::size_t kGroupRecords = 1000;
  static constexpr std::int64_t kGroupMs = 100;

  // What became of one queued change, once its group was written.
  struct Result {
    Outcome outcome = Outcome::written;
    WriteRefusal problem;  // why it was not written
    std::string entry;     // written: its journal entry
    // Written over another program's change since the record was read:
    // what the write changed of the record as the file held it then (none
    // when the other program had made the same change).
    bool changedAnew = false;
    std::vector<FieldChange> changes;
  };

  explicit RecordWriter(std::unique_ptr<FileUserBase> users);
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  std::int32_t Count() { return users_->Count(); }
  // Reads record index afresh and puts the values in: unchanged when no
  // decoded value changes, failed when a value is refused (why set), and
  // written when the change is queued for the group (its Result comes from
  // Flush, in the order of queueing). changes gets what is to change.
  Outcome Queue(std::int32_t index, const std::vector<FieldValue>& values, std::vector<FieldChange>& changes,
                std::string& why);
  // The same on record index as the caller read it (UserBase::kBufferSize
  // bytes), without reading it again: the group's write reads it under the
  // lock and merges another program's changes since.
  Outcome Queue(std::int32_t index, const std::uint8_t* read, const std::vector<FieldValue>& values,
                std::vector<FieldChange>& changes, std::string& why);
  // The same with the values in already: changed is read with them, and
  // changes says what they change.
  Outcome QueueChanged(std::int32_t index, const std::uint8_t* read, const std::uint8_t* changed,
                       const std::vector<FieldChange>& changes);
  // Whether the group is due to be written (full, or its time is up), and
  // whether it holds a change of record index (which must be written before
  // another change of it is queued).
  bool GroupDue() const;
  bool Holds(std::int32_t index) const;
  bool Empty() const { return queuedCount_ == 0; }
  // Writes the group queued: each change's result, in the order queued.
  std::vector<Result> Flush();
  // The batch's id in the journal.
  const std::string& batchId() const { return batch_; }
  // The id of the journal entry of the last write.
  const std::string& lastEntryId() const { return users_->lastEntryId(); }

 private:
  std::unique_ptr<FileUserBase> users_;
  std::string batch_;
  std::vector<QueuedWrite> queued_;  // the first queuedCount_ are the group's
  std::size_t queuedCount_ = 0;
  std::unordered_set<std::int32_t> held_;  // the records of the group
  std::int64_t groupStartMs_ = 0;
};

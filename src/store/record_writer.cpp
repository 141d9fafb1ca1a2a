/*
 * Gathers changed records into a group and hands it to the user base in one call. Both Queue
 * overloads end in QueueChanged, which fills a slot of queued_ and notes the index in held_; Flush
 * writes the slots, turns what WriteGroup left in each into a Result and empties the group. One
 * journal batch spans the object's life, from constructor to destructor. Pacing is the caller's:
 * nothing here flushes when GroupDue turns true or refuses an index that Holds reports.
 */
#include "store/record_writer.h"

#include <cstring>


RecordWriter::RecordWriter(std::unique_ptr<FileUserBase> users) : users_(std::move(users)) {
  batch_ = users_->BeginBatch();
}

RecordWriter::~RecordWriter() {
  // A group still queued is written before the batch ends, but its results are dropped here; a
  // caller who needs them calls Flush first.
  if (queuedCount_ > 0) Flush();
  users_->EndBatch();
}

RecordWriter::Outcome RecordWriter::Queue(std::int32_t index, const std::vector<FieldValue>& values,
                                          std::vector<FieldChange>& changes, std::string& why) {
  std::vector<std::uint8_t> fresh(UserBase::kBufferSize);
  if (!users_->Read(index, fresh.data())) {
    changes.clear();
    why = "cannot be read";
    return Outcome::failed;
  }
  return Queue(index, fresh.data(), values, changes, why);
}

RecordWriter::Outcome RecordWriter::Queue(std::int32_t index, const std::uint8_t* read,
                                          const std::vector<FieldValue>& values, std::vector<FieldChange>& changes,
                                          std::string& why) {
  changes.clear();
  std::vector<std::uint8_t> changed(read, read + UserBase::kBufferSize);
  const FieldValue* refused = nullptr;
  if (!ApplyValues(values, changed.data(), refused, why)) {
    why = refused->Key() + " " + why;
    return Outcome::failed;
  }
  changes = DescribeChanges(read, changed.data());
  return QueueChanged(index, read, changed.data(), changes);
}

RecordWriter::Outcome RecordWriter::QueueChanged(std::int32_t index, const std::uint8_t* read,
                                                 const std::uint8_t* changed, const std::vector<FieldChange>& changes) {
  if (changes.empty()) return Outcome::unchanged;
  const std::size_t size = users_->recordSize();
  // The writes of the groups before are kept, so that their buffers are
  // used again: each part is set anew.
  if (queued_.size() == queuedCount_) queued_.emplace_back();
  QueuedWrite& write = queued_[queuedCount_];
  write.index = index;
  write.base.assign(read, read + size);
  write.mine.assign(changed, changed + size);
  write.check = nullptr;
  write.undoes.clear();
  write.stored = false;
  write.problem = WriteRefusal();
  write.entryId.clear();
  write.result.clear();
  write.found.clear();
  // A field whose decoded value stays keeps every byte it had.
  for (const RecordField& field : RecordFields()) {
    // base and mine hold only size bytes, so the first field that reaches past a short record ends
    // the loop.
    if (field.offset + field.size > size) break;
    if (!FieldDiffers(field, read, changed)) {
      std::memcpy(write.mine.data() + field.offset, read + field.offset, field.size);
    }
  }
  // The slot is filled but queuedCount_ is not raised, so the next change takes it over.
  if (write.mine == write.base) return Outcome::unchanged;
  if (queuedCount_ == 0) groupStartMs_ = users_->NowMs();
  held_.insert(index);
  ++queuedCount_;
  return Outcome::written;
}

bool RecordWriter::GroupDue() const {
  // Time counts only while something is queued: groupStartMs_ is set by a group's first change and
  // is stale after a flush.
  return queuedCount_ >= kGroupRecords || (queuedCount_ > 0 && users_->NowMs() - groupStartMs_ >= kGroupMs);
}

bool RecordWriter::Holds(std::int32_t index) const { return held_.count(index) > 0; }

namespace {

// The order of the tests decides: a journal problem outranks the rest, and a recordsNow of 0
// already means gone, as only a negative one passes on to the next test.
RecordWriter::Outcome OutcomeOf(const WriteRefusal& problem) {
  using Kind = WriteRefusal::Kind;
  if (problem.ofJournal()) return RecordWriter::Outcome::stopped;
  if (problem.recordsNow >= 0) return RecordWriter::Outcome::gone;
  if (!problem.heldBy.empty()) return RecordWriter::Outcome::held;
  switch (problem.kind) {
    case Kind::conflict:
    case Kind::callerMoved:
    case Kind::recordGone:
      return RecordWriter::Outcome::conflict;
    default:
      return RecordWriter::Outcome::failed;
  }
}

}  // namespace

std::vector<RecordWriter::Result> RecordWriter::Flush() {
  // Slots past queuedCount_ are left over from a larger group: after one of 1000, a group of 3
  // spans the first 3 only.
  const std::span<QueuedWrite> group(queued_.data(), queuedCount_);
  users_->WriteGroup(group);
  std::vector<Result> results(group.size());
  for (std::size_t i = 0; i < group.size(); ++i) {
    const QueuedWrite& write = group[i];
    results[i].entry = write.entryId;
    if (write.stored) {
      if (!write.found.empty()) {
        results[i].changedAnew = true;
        results[i].changes = DescribeChanges(write.found.data(), write.result.data());
      }
      continue;
    }
    results[i].outcome = OutcomeOf(write.problem);
    results[i].problem = write.problem;
  }
  queuedCount_ = 0;
  held_.clear();
  return results;
}

#include "store/user_base_group.h"

#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "journal/journal.h"
#include "records/record_fields.h"
#include "store/record_merge.h"

namespace {

// The first byte at which a and b (size bytes each) differ, or size.
std::size_t FirstDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t size) {
  std::size_t at = 0;
  while (at + 8 <= size && std::memcmp(a + at, b + at, 8) == 0) at += 8;
  while (at < size && a[at] == b[at]) ++at;
  return at;
}

// Just past the last byte from first on at which a and b differ, or first.
std::size_t EndOfDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t first, std::size_t size) {
  std::size_t end = size;
  while (end >= first + 8 && std::memcmp(a + end - 8, b + end - 8, 8) == 0) end -= 8;
  while (end > first && a[end - 1] == b[end - 1]) --end;
  return end;
}

// Widens the bytes [first, end) of a record of recordSize bytes to the
// whole fields they reach into, so that the journal keeps each changed
// field whole, as an undo puts it back and judges it.
void WidenToFields(std::size_t& first, std::size_t& end, std::size_t recordSize) {
  if (first >= end) return;
  for (const RecordField& field : kRecordFields) {
    if (field.offset + field.size > recordSize) break;
    if (first > field.offset && first < field.offset + field.size) first = field.offset;
    if (end > field.offset && end < field.offset + field.size) end = field.offset + field.size;
  }
}

WriteRefusal IoRefusal(int error) { return WriteRefusal::Of(WriteRefusal::Kind::io, error); }

}  // namespace

std::string GroupWriter::BeginBatch() {
  batch_ = Journal::FreshEntryId();
  return batch_;
}

void GroupWriter::EndBatch() {
  batch_.clear();
  if (journal_.journal() != nullptr) journal_.journal()->WriteCheckpoint();
}

void GroupWriter::Write(std::span<QueuedWrite> group) {
  auto refuseAll = [&](const WriteRefusal& problem) {
    for (QueuedWrite& write : group) {
      if (!write.problem.any() && !write.stored) write.problem = problem;
    }
  };
  if (group.empty()) return;
  if (groupsWritten_++ > 0) turnstile_.WaitForWaiters(BaseLocks::LockWaitMs());
  const std::int64_t deadline = locks_.Deadline();
  if (!locks_.LockFile(LOCK_EX, deadline)) {
    const int error = errno;
    WriteRefusal problem = LockRefusal(error, "the user base");
    if (error == EAGAIN) problem.heldBy = locks_.FlockHeld();
    return refuseAll(problem);
  }
  // The last group's kept, so that their buffers are used again.
  std::vector<PreparedWrite>& prepared = prepared_;
  prepared.resize(group.size());
  for (PreparedWrite& write : prepared) {
    write.index = -1;
    write.ok = false;
    write.first = write.end = 0;
  }
  std::vector<bool> locked;
  const Runs runs = LockGroup(group, deadline, locked);
  // Looked at once more under the locks, so that a file put in the path's
  // place while they were taken is not written to either; and how long the
  // file is, should another program have cut it meanwhile.
  WriteRefusal problem;
  off_t size = 0;
  if (!file_.PathNamesOpenFile(problem) || !file_.Size(size)) {
    if (!problem.any()) problem = IoRefusal(errno);
    refuseAll(problem);
  } else {
    std::vector<std::uint8_t> runBytes;
    std::vector<long> place;
    ReadRuns(group, runs, locked, runBytes, place);
    for (std::size_t i = 0; i < group.size(); ++i) {
      if (!locked[i]) continue;
      prepared[i].index = group[i].index;
      const std::uint8_t* current = place[i] < 0 ? nullptr : runBytes.data() + place[i];
      Prepare(group[i], size, current, prepared[i]);
    }
  }
  Store(group, prepared);
  for (const auto& [first, count] : runs) locks_.UnlockRecords(first, count);
  locks_.UnlockFile();
}

GroupWriter::Runs GroupWriter::LockGroup(std::span<QueuedWrite> group, std::int64_t deadline,
                                         std::vector<bool>& locked) {
  Runs runs;
  locked.assign(group.size(), false);
  for (std::size_t i = 0; i < group.size();) {
    std::size_t end = i + 1;
    while (end < group.size() && group[end].index == group[end - 1].index + 1) ++end;
    const std::int32_t first = group[i].index;
    const auto count = static_cast<std::int32_t>(end - i);
    runs.emplace_back(first, count);
    if (locks_.LockRecords(first, count, F_WRLCK, deadline)) {
      for (std::size_t k = i; k < end; ++k) locked[k] = true;
    } else if (count > 1 && errno == EAGAIN) {
      // One of them is held past the wait: the others are taken one by one,
      // with no more waiting, and only the held ones refused.
      for (std::size_t k = i; k < end; ++k) {
        locked[k] = locks_.LockRecords(group[k].index, 1, F_WRLCK, 0);
        if (locked[k]) continue;
        const int error = errno;
        group[k].problem = LockRefusal(error, "the record");
        if (error == EAGAIN) group[k].problem.heldBy = locks_.RecordLockHeld(group[k].index, 1);
      }
    } else {
      const int error = errno;
      WriteRefusal problem = LockRefusal(error, "the record");
      if (error == EAGAIN) problem.heldBy = locks_.RecordLockHeld(first, count);
      for (std::size_t k = i; k < end; ++k) group[k].problem = problem;
    }
    i = end;
  }
  return runs;
}

void GroupWriter::ReadRuns(std::span<QueuedWrite> group, const Runs& runs, const std::vector<bool>& locked,
                           std::vector<std::uint8_t>& runBytes, std::vector<long>& place) {
  const std::size_t recordSize = file_.recordSize();
  place.assign(group.size(), -1);
  runBytes.resize(group.size() * recordSize);
  std::size_t at = 0;  // the first write of the run
  for (const auto& [first, count] : runs) {
    const auto n = static_cast<std::size_t>(count);
    const bool all = std::all_of(locked.begin() + static_cast<long>(at), locked.begin() + static_cast<long>(at + n),
                                 [](bool taken) { return taken; });
    if (all && n > 1 && file_.ReadRange(runBytes.data() + at * recordSize, n * recordSize, file_.RecordOffset(first))) {
      for (std::size_t k = 0; k < n; ++k) place[at + k] = static_cast<long>((at + k) * recordSize);
    }
    at += n;
  }
}

bool GroupWriter::Prepare(QueuedWrite& write, off_t fileSize, const std::uint8_t* current, PreparedWrite& prepared) {
  const std::size_t recordSize = file_.recordSize();
  const off_t offset = file_.RecordOffset(write.index);
  if (fileSize < offset + static_cast<off_t>(recordSize)) {  // the file shrank
    write.problem = WriteRefusal::Of(WriteRefusal::Kind::recordGone);
    write.problem.recordsNow = static_cast<std::int32_t>(fileSize / static_cast<off_t>(recordSize));
    return false;
  }
  if (current != nullptr) {
    prepared.current.assign(current, current + recordSize);
  } else if (prepared.current.resize(recordSize); !file_.ReadRange(prepared.current.data(), recordSize, offset)) {
    write.problem = errno == 0 ? WriteRefusal::Of(WriteRefusal::Kind::recordGone) : IoRefusal(errno);
    return false;
  }
  std::string why;
  if (write.check && !write.check(prepared.current.data(), why)) {
    write.problem = WriteRefusal::Detailed(WriteRefusal::Kind::refused, why);
    return false;
  }
  prepared.ok = true;
  prepared.merged = prepared.current;
  if (prepared.current != write.base) write.found = prepared.current;
  if (write.mine == write.base) return true;  // nothing of the writer's to write
  // A record whose name another program changed holds another caller by
  // now (a pack moved one into this place, or a rename): none of the
  // writer's fields belong in it.
  // (The fields both changed are named all the same.)
  std::vector<std::string> conflicts;
  const bool merged = MergeRecords(write.base.data(), write.mine.data(), prepared.current.data(),
                                   prepared.merged.data(), recordSize, conflicts);
  const bool moved = StoredName(prepared.current.data()) != StoredName(write.base.data());
  if (moved || !merged) {
    prepared.ok = false;
    write.problem = WriteRefusal::Of(moved ? WriteRefusal::Kind::callerMoved : WriteRefusal::Kind::conflict);
    write.problem.fields = std::move(conflicts);
    return false;
  }
  // One write from the first to the last byte that changes, so that the
  // record is never written in pieces.
  prepared.first = FirstDifference(prepared.merged.data(), prepared.current.data(), recordSize);
  prepared.end = EndOfDifference(prepared.merged.data(), prepared.current.data(), prepared.first, recordSize);
  WidenToFields(prepared.first, prepared.end, recordSize);
  return true;
}

void GroupWriter::FillEntry(JournalEntry& entry, const QueuedWrite& write, const PreparedWrite& prepared) const {
  const std::size_t recordSize = file_.recordSize();
  const auto from = static_cast<long>(prepared.first);
  const auto to = static_cast<long>(prepared.end);
  entry.batch = batch_;
  entry.spanBefore.assign(prepared.current.begin() + from, prepared.current.begin() + to);
  entry.spanAfter.assign(prepared.merged.begin() + from, prepared.merged.begin() + to);
  RecordChecks(prepared.current.data(), prepared.merged.data(), recordSize, entry.checkBefore, entry.checkAfter);
  // The fields whose value the write changes, as the file held them and
  // as it is to hold them (not as the writer read them: another program
  // may have made one of its changes meanwhile). Only fields within the
  // span can differ.
  entry.changes.clear();
  for (const RecordField& field : kRecordFields) {
    if (field.offset >= prepared.end || field.offset + field.size > recordSize) break;
    if (field.offset + field.size <= prepared.first) continue;
    if (FieldDiffers(field, prepared.current.data(), prepared.merged.data())) {
      JournalChange& change = entry.changes.emplace_back();
      change.field = field.name;
      change.secret = field.name == "password";
    }
  }
  entry.node = journal_.node();
  // An undo is journalled as one, whoever makes it: `tarvik undo` or the
  // history screen of an editor whose other saves are the screen's.
  entry.source = write.undoes.empty() ? journal_.source() : "undo";
  entry.users = journal_.baseName();
  entry.file = fileName_;
  entry.record = write.index + 1;
  entry.spanOffset = prepared.first;
  entry.spanLength = prepared.end - prepared.first;
  entry.undoes = write.undoes;
}

void GroupWriter::Store(std::span<QueuedWrite> group, std::vector<PreparedWrite>& prepared) {
  // The writes that change the file, in the group's order.
  std::vector<std::size_t> changing;
  for (std::size_t i = 0; i < group.size(); ++i) {
    if (!prepared[i].ok) continue;
    if (prepared[i].first >= prepared[i].end) {
      // The file holds the writer's record already.
      group[i].stored = true;
      group[i].result.swap(prepared[i].merged);
    } else {
      changing.push_back(i);
    }
  }
  if (changing.empty()) return;
  // The journal's entries are durable before the first byte of a record is
  // written, so that a write cut by a crash can be settled from them.
  if (journal_.attached() && !JournalGroup(group, prepared, changing)) return;
  std::vector<Run> runs;
  off_t size = 0;
  if (!ReadyRuns(group, prepared, changing, runs, size)) return;
  // Consecutive records go in one write, from the first one's changed
  // bytes to the last one's; each record's own bytes are whole in it.
  std::vector<std::size_t> written;
  bool failed = false;
  off_t writeEnd = 0;
  for (const Run& run : runs) {
    if (!file_.WriteRange(run.bytes.data(), run.bytes.size(), run.at)) {
      group[changing[run.first]].problem = IoRefusal(errno);
      failed = true;
      break;
    }
    written.insert(written.end(), changing.begin() + static_cast<long>(run.first),
                   changing.begin() + static_cast<long>(run.end));
    writeEnd = run.at + static_cast<off_t>(run.bytes.size());
  }
  if (const off_t cut = failed ? -1 : UndoGrowth(size, writeEnd); cut >= 0) {
    RefusePastTheEnd(group, written, cut);
    std::erase_if(changing, [&](std::size_t i) { return group[i].problem.any(); });
  }
  if (!failed && file_.Sync()) {
    // Should an outcome not reach the journal, the next start finds the
    // after-image in place and marks it then.
    for (const std::size_t i : written) {
      group[i].stored = true;
      group[i].result.swap(prepared[i].merged);
    }
    MarkGroup(group, written, JournalOutcome::finished);
    return;
  }
  PutBack(group, prepared, changing, errno);
}

bool GroupWriter::ReadyRuns(std::span<QueuedWrite> group, const std::vector<PreparedWrite>& prepared,
                            std::vector<std::size_t>& changing, std::vector<Run>& runs, off_t& size) {
  for (;;) {
    runs.clear();
    for (std::size_t run = 0; run < changing.size();) {
      std::size_t end = run + 1;
      while (end < changing.size() && prepared[changing[end]].index == prepared[changing[end - 1]].index + 1) ++end;
      runs.push_back(Run{run, end, 0, {}});
      RunBytes(prepared, std::span<const std::size_t>(changing).subspan(run, end - run), runs.back().bytes,
               runs.back().at);
      run = end;
    }
    // Another program may have cut the file while the entries were made
    // durable: a write past its end would make it longer again.
    if (!file_.Size(size)) {
      const WriteRefusal problem = IoRefusal(errno);
      for (const std::size_t i : changing) group[i].problem = problem;
      MarkGroup(group, changing, JournalOutcome::notWritten);
      return false;
    }
    const std::size_t before = changing.size();
    RefusePastTheEnd(group, changing, size);
    if (changing.empty()) return false;
    if (changing.size() == before) return true;
  }
}

void GroupWriter::RunBytes(const std::vector<PreparedWrite>& prepared, std::span<const std::size_t> run,
                           std::vector<std::uint8_t>& bytes, off_t& at) const {
  const PreparedWrite& first = prepared[run.front()];
  const PreparedWrite& last = prepared[run.back()];
  at = file_.RecordOffset(first.index) + static_cast<off_t>(first.first);
  if (run.size() == 1) {
    bytes.assign(first.merged.begin() + static_cast<long>(first.first), first.merged.begin() + static_cast<long>(first.end));
    return;
  }
  // The bytes between two records' changes are what the file holds there
  // (merged keeps them), under the locks of both.
  bytes.reserve(run.size() * file_.recordSize());
  bytes.insert(bytes.end(), first.merged.begin() + static_cast<long>(first.first), first.merged.end());
  for (std::size_t k = 1; k + 1 < run.size(); ++k) {
    const std::vector<std::uint8_t>& merged = prepared[run[k]].merged;
    bytes.insert(bytes.end(), merged.begin(), merged.end());
  }
  bytes.insert(bytes.end(), last.merged.begin(), last.merged.begin() + static_cast<long>(last.end));
}

void GroupWriter::RefusePastTheEnd(std::span<QueuedWrite> group, std::vector<std::size_t>& changing, off_t size) {
  const auto recordSize = static_cast<off_t>(file_.recordSize());
  std::vector<std::size_t> gone;
  std::erase_if(changing, [&](std::size_t i) {
    if (file_.RecordOffset(group[i].index) + recordSize <= size) return false;
    group[i].problem = WriteRefusal::Of(WriteRefusal::Kind::recordGone);
    group[i].problem.recordsNow = static_cast<std::int32_t>(size / recordSize);
    gone.push_back(i);
    return true;
  });
  MarkGroup(group, gone, JournalOutcome::notWritten);
}

off_t GroupWriter::UndoGrowth(off_t sizeBefore, off_t writeEnd) {
  // The file ends just where the last write ended, inside a record, though
  // it was longer when last looked at: it was cut between that look and
  // the write, which made it longer again, to a part of a record that holds
  // only this write's bytes (and zeros). The file is put back to end before
  // that part.
  off_t size = 0;
  if (writeEnd == 0 || !file_.Size(size) || size != writeEnd || size >= sizeBefore) return -1;
  const off_t whole = size - size % static_cast<off_t>(file_.recordSize());
  if (whole == size) return -1;
  return file_.Truncate(whole) ? whole : -1;
}

bool GroupWriter::JournalGroup(std::span<QueuedWrite> group, const std::vector<PreparedWrite>& prepared,
                               const std::vector<std::size_t>& changing) {
  std::string error;
  if (journal_.journal() == nullptr && !journal_.Open(error)) {
    const WriteRefusal problem = journal_.OpenRefusal();
    for (const std::size_t i : changing) group[i].problem = problem;
    return false;
  }
  // The entries of the group before kept, so that their texts and
  // buffers are used again.
  entries_.resize(changing.size());
  fileName_ = file_.Identity();
  for (std::size_t k = 0; k < changing.size(); ++k) FillEntry(entries_[k], group[changing[k]], prepared[changing[k]]);
  if (!journal_.journal()->AppendEntries(entries_, error)) {
    const WriteRefusal problem = JournalRefusal(errno);
    for (const std::size_t i : changing) group[i].problem = problem;
    return false;
  }
  for (std::size_t k = 0; k < changing.size(); ++k) group[changing[k]].entryId = entries_[k].id;
  return true;
}

void GroupWriter::PutBack(std::span<QueuedWrite> group, const std::vector<PreparedWrite>& prepared,
                          const std::vector<std::size_t>& changing, int error) {
  // A write or the flush failed, maybe with part of the group in the file:
  // put back what each record held, so that none is left torn. Only then
  // are the entries marked failed; otherwise the next start settles them.
  const WriteRefusal problem = IoRefusal(error);
  bool putBack = true;
  for (const std::size_t i : changing) {
    const PreparedWrite& write = prepared[i];
    const off_t at = file_.RecordOffset(write.index) + static_cast<off_t>(write.first);
    putBack = file_.WriteRange(write.current.data() + write.first, write.end - write.first, at) && putBack;
    if (!group[i].problem.any()) group[i].problem = problem;
  }
  if (putBack && file_.Sync()) MarkGroup(group, changing, JournalOutcome::failed);
}

void GroupWriter::MarkGroup(std::span<QueuedWrite> group, const std::vector<std::size_t>& which,
                            JournalOutcome outcome) {
  if (journal_.journal() == nullptr) return;
  std::vector<std::string> ids;
  for (const std::size_t i : which) {
    if (!group[i].entryId.empty()) ids.push_back(group[i].entryId);
  }
  std::string error;
  journal_.journal()->MarkAll(ids, outcome, error);
}

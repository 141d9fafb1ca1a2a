// Writing a group of records with one flush of the journal and one of the
// user base: under the whole-file lock and each record's own lock, every
// record is read again, checked and merged; the group's entries are
// appended to the journal and made durable together; the records are
// written and made durable together; then the outcomes are appended. A
// crash anywhere leaves every record of the group old or new once the next
// start has settled the journal. A write that is refused refuses its own
// record only.
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/record_merge.h"
#include "host/user_base_file.h"
#include "host/user_base_problems.h"
#include "journal/journal_trust.h"
#include "records/record_fields.h"

namespace {

// The turnstile's name beside the journal, and the byte of it whose lock
// says that a writer is waiting for the user base's locks.
constexpr const char* kTurnstileSuffix = ".lock";
constexpr off_t kTurnstileByte = 0;

struct flock TurnstileLock(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kTurnstileByte;
  lock.l_len = 1;
  lock.l_pid = 0;  // required for open-file-description locks
  return lock;
}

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

}  // namespace

std::string FileUserBase::BeginBatch() {
  batch_ = FreshBatchId();
  return batch_;
}

void FileUserBase::EndBatch() {
  batch_.clear();
  if (journal_) journal_->WriteCheckpoint();
}

std::string FileUserBase::FreshBatchId() { return Journal::FreshEntryId(); }

int FileUserBase::Turnstile(bool make) {
  // Made private, and trusted only as the journal is: a lock that anyone
  // who can read the base could take would let them hold every batch back.
  if (turnstileFd_ >= 0 || journalOps_ == nullptr) return turnstileFd_;
  const std::string path = journalPath_ + kTurnstileSuffix;
  const std::string dir = JournalDirectoryOf(journalPath_);
  JournalOwners owners;
  owners.baseOwner = owner_;
  constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
  int fd = -1;
  do {
    fd = journalOps_->Open(path.c_str(), kFlags, 0);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == ENOENT && make && !JudgeJournalDirectory(dir, owners).any()) {
    fd = journalOps_->Open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
    if (fd < 0 && errno == EEXIST) fd = journalOps_->Open(path.c_str(), kFlags, 0);  // another made it first
  }
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || JudgeJournalFile(st, dir, owners).any()) {
    journalOps_->Close(fd);
    return -1;
  }
  turnstileFd_ = fd;
  return fd;
}

void FileUserBase::RaiseHand(bool raise) {
  if (raise == handRaised_) return;
  const int fd = Turnstile(raise);
  if (fd < 0) return;  // no turnstile to be had: the wait is only not said
  struct flock lock = TurnstileLock(raise ? F_RDLCK : F_UNLCK);
  int result = 0;
  while ((result = ops_.SetLock(fd, lock)) != 0 && errno == EINTR) {
  }
  handRaised_ = raise && result == 0;
}

void FileUserBase::WaitForWaiters() {
  // Between two groups of a batch: whoever has been waiting for the locks
  // gets them before the next group takes them again, within the wait a
  // lock is given at most.
  const int fd = Turnstile(false);
  if (fd < 0) return;  // none made yet: nobody has waited
  const std::int64_t deadline = ops_.NowMs() + LockWaitMs();
  int pause = kFirstPauseMs;
  for (;;) {
    struct flock lock = TurnstileLock(F_WRLCK);
    if (ops_.GetLock(fd, lock) != 0 || lock.l_type == F_UNLCK) return;
    if (ops_.NowMs() >= deadline) return;
    ops_.PauseMs(pause);
    pause = std::min(pause * 2, kLongestPauseMs);
  }
}

void FileUserBase::WriteGroup(std::span<QueuedWrite> group) {
  auto refuseAll = [&](const std::string& why, const std::string& heldBy = "") {
    for (QueuedWrite& write : group) {
      if (write.problem.empty() && !write.stored) {
        write.problem = why;
        write.heldBy = heldBy;
      }
    }
  };
  if (group.empty()) return;
  std::string why;
  if (groupsWritten_++ > 0) WaitForWaiters();
  const std::int64_t deadline = ops_.NowMs() + LockWaitMs();
  if (!LockFile(LOCK_EX, deadline)) {
    const int error = errno;
    return refuseAll(LockProblem(error, "the user base"), error == EAGAIN ? FlockHeld() : "");
  }
  std::vector<PreparedWrite> prepared(group.size());
  std::vector<bool> locked;
  const auto runs = LockGroup(group, deadline, locked);
  // Looked at once more under the locks, so that a file put in the path's
  // place while they were taken is not written to either; and how long the
  // file is, should another program have cut it meanwhile.
  struct stat st {};
  if (!PathNamesOpenFile(why) || ops_.Fstat(fd_, st) != 0) {
    if (why.empty()) why = IoProblem(errno);
    refuseAll(why);
  } else {
    std::vector<std::uint8_t> runBytes;
    std::vector<long> place;
    ReadRuns(group, runs, locked, runBytes, place);
    for (std::size_t i = 0; i < group.size(); ++i) {
      if (!locked[i]) continue;
      prepared[i].index = group[i].index;
      const std::uint8_t* current = place[i] < 0 ? nullptr : runBytes.data() + place[i];
      if (!PrepareWrite(group[i], st.st_size, current, prepared[i])) group[i].problem = problem_;
    }
  }
  StoreGroup(group, prepared);
  for (const auto& [first, count] : runs) UnlockRecords(first, count);
  UnlockFile();
}

std::vector<std::pair<std::int32_t, std::int32_t>> FileUserBase::LockGroup(std::span<QueuedWrite> group,
                                                                           std::int64_t deadline,
                                                                           std::vector<bool>& locked) {
  std::vector<std::pair<std::int32_t, std::int32_t>> runs;
  locked.assign(group.size(), false);
  for (std::size_t i = 0; i < group.size();) {
    std::size_t end = i + 1;
    while (end < group.size() && group[end].index == group[end - 1].index + 1) ++end;
    const std::int32_t first = group[i].index;
    const auto count = static_cast<std::int32_t>(end - i);
    runs.emplace_back(first, count);
    if (LockRecords(first, count, F_WRLCK, deadline)) {
      for (std::size_t k = i; k < end; ++k) locked[k] = true;
    } else if (count > 1 && errno == EAGAIN) {
      // One of them is held past the wait: the others are taken one by one,
      // with no more waiting, and only the held ones refused.
      for (std::size_t k = i; k < end; ++k) {
        locked[k] = LockRecord(group[k].index, F_WRLCK, 0);
        if (locked[k]) continue;
        const int error = errno;
        group[k].problem = LockProblem(error, "the record");
        if (error == EAGAIN) group[k].heldBy = RecordLockHeld(group[k].index, 1);
      }
    } else {
      const int error = errno;
      const std::string why = LockProblem(error, "the record");
      const std::string heldBy = error == EAGAIN ? RecordLockHeld(first, count) : "";
      for (std::size_t k = i; k < end; ++k) {
        group[k].problem = why;
        group[k].heldBy = heldBy;
      }
    }
    i = end;
  }
  return runs;
}

void FileUserBase::ReadRuns(std::span<QueuedWrite> group, const std::vector<std::pair<std::int32_t, std::int32_t>>& runs,
                            const std::vector<bool>& locked, std::vector<std::uint8_t>& runBytes,
                            std::vector<long>& place) {
  place.assign(group.size(), -1);
  runBytes.resize(group.size() * recordSize_);
  std::size_t at = 0;  // the first write of the run
  for (const auto& [first, count] : runs) {
    const auto n = static_cast<std::size_t>(count);
    const bool all = std::all_of(locked.begin() + static_cast<long>(at), locked.begin() + static_cast<long>(at + n),
                                 [](bool taken) { return taken; });
    if (all && n > 1 && ReadRange(runBytes.data() + at * recordSize_, n * recordSize_, RecordOffset(first))) {
      for (std::size_t k = 0; k < n; ++k) place[at + k] = static_cast<long>((at + k) * recordSize_);
    }
    at += n;
  }
}

bool FileUserBase::PrepareWrite(QueuedWrite& write, off_t fileSize, const std::uint8_t* current,
                                PreparedWrite& prepared) {
  const off_t offset = RecordOffset(write.index);
  if (fileSize < offset + static_cast<off_t>(recordSize_)) {  // the file shrank
    problem_ = kRecordGone;
    write.recordsNow = static_cast<std::int32_t>(fileSize / static_cast<off_t>(recordSize_));
    return false;
  }
  if (current != nullptr) {
    prepared.current.assign(current, current + recordSize_);
  } else if (prepared.current.resize(recordSize_); !ReadRange(prepared.current.data(), recordSize_, offset)) {
    problem_ = errno == 0 ? kRecordGone : IoProblem(errno);
    return false;
  }
  if (write.check && !write.check(prepared.current.data(), problem_)) return false;
  prepared.ok = true;
  prepared.merged = prepared.current;
  if (write.mine == write.base) return true;  // nothing of the writer's to write
  // A record whose name another program changed holds another caller by
  // now (a pack moved one into this place, or a rename): none of the
  // writer's fields belong in it.
  if (StoredName(prepared.current.data()) != StoredName(write.base.data())) {
    prepared.ok = false;
    problem_ = kCallerMoved;
    return false;
  }
  std::vector<std::string> conflicts;
  if (!MergeRecords(write.base.data(), write.mine.data(), prepared.current.data(), prepared.merged.data(),
                    recordSize_, conflicts)) {
    prepared.ok = false;
    problem_ = ConflictProblem(conflicts);
    return false;
  }
  // One write from the first to the last byte that changes, so that the
  // record is never written in pieces.
  prepared.first = FirstDifference(prepared.merged.data(), prepared.current.data(), recordSize_);
  prepared.end = EndOfDifference(prepared.merged.data(), prepared.current.data(), prepared.first, recordSize_);
  WidenToFields(prepared.first, prepared.end);
  return true;
}

void FileUserBase::WidenToFields(std::size_t& first, std::size_t& end) const {
  // The span reaches to whole fields, so that the journal keeps each
  // changed field whole, as an undo puts it back and judges it.
  if (first >= end) return;
  for (const RecordField& field : kRecordFields) {
    if (field.offset + field.size > recordSize_) break;
    if (first > field.offset && first < field.offset + field.size) first = field.offset;
    if (end > field.offset && end < field.offset + field.size) end = field.offset + field.size;
  }
}

JournalEntry FileUserBase::EntryOf(const QueuedWrite& write, const PreparedWrite& prepared) const {
  JournalEntry entry;
  const auto from = static_cast<long>(prepared.first);
  const auto to = static_cast<long>(prepared.end);
  entry.batch = batch_;
  entry.spanBefore.assign(prepared.current.begin() + from, prepared.current.begin() + to);
  entry.spanAfter.assign(prepared.merged.begin() + from, prepared.merged.begin() + to);
  entry.checkBefore = RecordCheck(prepared.current.data(), recordSize_);
  entry.checkAfter = RecordCheck(prepared.merged.data(), recordSize_);
  // What the writer changed, as it said, when the file held what it read
  // and nothing of another program's was merged in; else worked out anew.
  if (!write.changes.empty() && prepared.current == write.base && prepared.merged == write.mine) {
    for (const FieldChange& change : write.changes) {
      if (change.field == "password") {
        entry.changes.push_back({change.field, "", "", true});
      } else {
        entry.changes.push_back({change.field, change.before, change.after});
      }
    }
  } else {
    entry.changes = JournalChanges(prepared.current.data(), prepared.merged.data());
  }
  entry.node = node_;
  // An undo is journalled as one, whoever makes it: `tarvik undo` or the
  // history screen of an editor whose other saves are the screen's.
  entry.source = write.undoes.empty() ? source_ : "undo";
  entry.users = journalName_;
  entry.file = FileIdentityNow();
  entry.record = write.index + 1;
  entry.spanOffset = prepared.first;
  entry.spanLength = prepared.end - prepared.first;
  entry.undoes = write.undoes;
  return entry;
}

void FileUserBase::StoreGroup(std::span<QueuedWrite> group, std::vector<PreparedWrite>& prepared) {
  // The writes that change the file, in the group's order.
  std::vector<std::size_t> changing;
  for (std::size_t i = 0; i < group.size(); ++i) {
    if (!prepared[i].ok) continue;
    if (prepared[i].first >= prepared[i].end) {
      // The file holds the writer's record already.
      group[i].stored = true;
      group[i].result = prepared[i].merged;
    } else {
      changing.push_back(i);
    }
  }
  if (changing.empty()) return;
  // The journal's entries are durable before the first byte of a record is
  // written, so that a write cut by a crash can be settled from them.
  if (journalled_ && !JournalGroup(group, prepared, changing)) return;
  // Consecutive records go in one write, from the first one's changed
  // bytes to the last one's; each record's own bytes are whole in it. The
  // writes are made ready first, so that nothing comes between the last
  // look at the file's length and them.
  struct Run {
    std::size_t first;  // in changing
    std::size_t end;
    off_t at = 0;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Run> runs;
  struct stat st {};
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
    if (ops_.Fstat(fd_, st) != 0) {
      const std::string why = IoProblem(errno);
      for (const std::size_t i : changing) group[i].problem = why;
      MarkGroup(group, changing, JournalOutcome::notWritten);
      return;
    }
    const std::size_t before = changing.size();
    RefusePastTheEnd(group, changing, st.st_size);
    if (changing.empty()) return;
    if (changing.size() == before) break;
  }
  std::vector<std::size_t> written;
  bool failed = false;
  off_t writeEnd = 0;
  for (const Run& run : runs) {
    if (!WriteRange(run.bytes.data(), run.bytes.size(), run.at)) {
      group[changing[run.first]].problem = IoProblem(errno);
      failed = true;
      break;
    }
    written.insert(written.end(), changing.begin() + static_cast<long>(run.first),
                   changing.begin() + static_cast<long>(run.end));
    writeEnd = run.at + static_cast<off_t>(run.bytes.size());
  }
  if (const off_t cut = failed ? -1 : UndoGrowth(st.st_size, writeEnd); cut >= 0) {
    RefusePastTheEnd(group, written, cut);
    std::erase_if(changing, [&](std::size_t i) { return !group[i].problem.empty(); });
  }
  if (!failed && SyncFile()) {
    // Should an outcome not reach the journal, the next start finds the
    // after-image in place and marks it then.
    for (const std::size_t i : written) {
      group[i].stored = true;
      group[i].result = prepared[i].merged;
    }
    MarkGroup(group, written, JournalOutcome::finished);
    return;
  }
  PutBack(group, prepared, changing, errno);
}

void FileUserBase::RunBytes(const std::vector<PreparedWrite>& prepared, std::span<const std::size_t> run,
                            std::vector<std::uint8_t>& bytes, off_t& at) const {
  const PreparedWrite& first = prepared[run.front()];
  const PreparedWrite& last = prepared[run.back()];
  at = RecordOffset(first.index) + static_cast<off_t>(first.first);
  if (run.size() == 1) {
    bytes.assign(first.merged.begin() + static_cast<long>(first.first), first.merged.begin() + static_cast<long>(first.end));
    return;
  }
  // The bytes between two records' changes are what the file holds there
  // (merged keeps them), under the locks of both.
  bytes.reserve(run.size() * recordSize_);
  bytes.insert(bytes.end(), first.merged.begin() + static_cast<long>(first.first), first.merged.end());
  for (std::size_t k = 1; k + 1 < run.size(); ++k) {
    const std::vector<std::uint8_t>& merged = prepared[run[k]].merged;
    bytes.insert(bytes.end(), merged.begin(), merged.end());
  }
  bytes.insert(bytes.end(), last.merged.begin(), last.merged.begin() + static_cast<long>(last.end));
}

void FileUserBase::RefusePastTheEnd(std::span<QueuedWrite> group, std::vector<std::size_t>& changing, off_t size) {
  std::vector<std::size_t> gone;
  std::erase_if(changing, [&](std::size_t i) {
    if (RecordOffset(group[i].index) + static_cast<off_t>(recordSize_) <= size) return false;
    group[i].problem = kRecordGone;
    group[i].recordsNow = static_cast<std::int32_t>(size / static_cast<off_t>(recordSize_));
    gone.push_back(i);
    return true;
  });
  MarkGroup(group, gone, JournalOutcome::notWritten);
}

off_t FileUserBase::UndoGrowth(off_t sizeBefore, off_t writeEnd) {
  // The file ends just where the last write ended, inside a record, though
  // it was longer when last looked at: it was cut between that look and
  // the write, which made it longer again, to a part of a record that holds
  // only this write's bytes (and zeros). The file is put back to end before
  // that part.
  struct stat st {};
  if (writeEnd == 0 || ops_.Fstat(fd_, st) != 0 || st.st_size != writeEnd || st.st_size >= sizeBefore) return -1;
  const off_t whole = st.st_size - st.st_size % static_cast<off_t>(recordSize_);
  if (whole == st.st_size) return -1;
  int result = 0;
  while ((result = ops_.Ftruncate(fd_, whole)) != 0 && errno == EINTR) {
  }
  return result == 0 ? whole : -1;
}

bool FileUserBase::JournalGroup(std::span<QueuedWrite> group, const std::vector<PreparedWrite>& prepared,
                                const std::vector<std::size_t>& changing) {
  std::string error;
  if (!journal_ && !OpenJournal(error)) {
    for (const std::size_t i : changing) group[i].problem = JournalOpenProblem();
    return false;
  }
  std::vector<JournalEntry> entries;
  entries.reserve(changing.size());
  for (const std::size_t i : changing) entries.push_back(EntryOf(group[i], prepared[i]));
  if (!journal_->AppendEntries(entries, error)) {
    const std::string why = JournalProblem(errno);
    for (const std::size_t i : changing) group[i].problem = why;
    return false;
  }
  for (std::size_t k = 0; k < changing.size(); ++k) group[changing[k]].entryId = entries[k].id;
  return true;
}

void FileUserBase::PutBack(std::span<QueuedWrite> group, const std::vector<PreparedWrite>& prepared,
                           const std::vector<std::size_t>& changing, int error) {
  // A write or the flush failed, maybe with part of the group in the file:
  // put back what each record held, so that none is left torn. Only then
  // are the entries marked failed; otherwise the next start settles them.
  const std::string why = IoProblem(error);
  bool putBack = true;
  for (const std::size_t i : changing) {
    const PreparedWrite& write = prepared[i];
    const off_t at = RecordOffset(write.index) + static_cast<off_t>(write.first);
    putBack = WriteRange(write.current.data() + write.first, write.end - write.first, at) && putBack;
    if (group[i].problem.empty()) group[i].problem = why;
  }
  if (putBack && SyncFile()) MarkGroup(group, changing, JournalOutcome::failed);
}

void FileUserBase::MarkGroup(std::span<QueuedWrite> group, const std::vector<std::size_t>& which,
                             JournalOutcome outcome) {
  if (!journal_) return;
  std::vector<std::string> ids;
  for (const std::size_t i : which) {
    if (!group[i].entryId.empty()) ids.push_back(group[i].entryId);
  }
  std::string error;
  journal_->MarkAll(ids, outcome, error);
}

bool FileUserBase::SyncFile() {
  for (;;) {
    if (ops_.Fdatasync(fd_) == 0) return true;
    if (errno != EINTR) return false;
  }
}

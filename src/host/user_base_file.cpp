#include "host/user_base_file.h"

#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "records/field_codec.h"
#include "records/user_record.h"

int FileOps::Open(const char* path, int flags) { return ::open(path, flags); }
int FileOps::Close(int fd) { return ::close(fd); }
int FileOps::Fstat(int fd, struct stat& st) { return ::fstat(fd, &st); }
int FileOps::Stat(const char* path, struct stat& st) { return ::stat(path, &st); }
ssize_t FileOps::Pread(int fd, void* buffer, std::size_t count, off_t offset) {
  return ::pread(fd, buffer, count, offset);
}
ssize_t FileOps::Pwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
  return ::pwrite(fd, buffer, count, offset);
}
int FileOps::Fdatasync(int fd) { return ::fdatasync(fd); }
int FileOps::SetLock(int fd, struct flock& lock) { return ::fcntl(fd, F_OFD_SETLK, &lock); }
int FileOps::Flock(int fd, int operation) { return ::flock(fd, operation); }

std::int64_t FileOps::NowMs() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void FileOps::PauseMs(int milliseconds) {
  struct timespec pause {};
  pause.tv_sec = milliseconds / 1000;
  pause.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

FileOps& FileOps::Posix() {
  static FileOps posix;
  return posix;
}

namespace {

struct Span {
  std::size_t offset;
  std::size_t length;
  const char* name;
};

#define FIELD(name) Span{offsetof(UserRecord, name), sizeof(UserRecord::name), #name}

// The fields the editor changes, each merged as a whole: two writers who
// both changed one field conflict even when they changed different bytes of
// it, so that no field ends up holding a value that neither of them wrote.
// Bytes outside these fields are merged one by one.
constexpr Span kFields[] = {
    FIELD(name),           FIELD(alias),           FIELD(password),        FIELD(level),
    FIELD(country),        FIELD(state),           FIELD(city),            FIELD(address1),
    FIELD(address2),       FIELD(address3),        FIELD(comment),         FIELD(forwardTo),
    FIELD(birthDate),      FIELD(voicePhone),      FIELD(dataPhone),       FIELD(faxPhone),
    FIELD(sex),            FIELD(dateFormat),      FIELD(defaultProtocol), FIELD(language),
    FIELD(screenHeight),   FIELD(accessFlags),     FIELD(setupFlags),      FIELD(logLevel),
    FIELD(expirationDate), FIELD(expirationLevel), FIELD(exFlagsOn),       FIELD(exFlagsOff),
    FIELD(netmailCredit),
};

#undef FIELD

bool Differs(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
  return std::memcmp(a, b, length) != 0;
}

// Merges the editor's record (mine) and the file's record (theirs), both
// descended from base, into merged; false when both changed one field to
// different values, with the names of all such fields in conflicts.
bool Merge(const std::uint8_t* base, const std::uint8_t* mine, const std::uint8_t* theirs, std::uint8_t* merged,
           std::size_t size, std::vector<std::string>& conflicts) {
  std::memcpy(merged, theirs, size);
  auto mergeUnit = [&](std::size_t offset, std::size_t length, const char* name) {
    if (!Differs(mine + offset, base + offset, length)) return;
    if (Differs(theirs + offset, base + offset, length) && Differs(theirs + offset, mine + offset, length)) {
      if (conflicts.empty() || conflicts.back() != name) conflicts.emplace_back(name);
      return;
    }
    std::memcpy(merged + offset, mine + offset, length);
  };
  constexpr const char* kOtherBytes = "unnamed bytes";
  std::size_t next = 0;  // the first byte not yet merged
  for (const Span& field : kFields) {
    if (field.offset + field.length > size) break;
    for (; next < field.offset; ++next) mergeUnit(next, 1, kOtherBytes);
    mergeUnit(field.offset, field.length, field.name);
    next = field.offset + field.length;
  }
  for (; next < size; ++next) mergeUnit(next, 1, kOtherBytes);
  return conflicts.empty();
}

// The text of a record's text field, up to its terminator.
std::string FieldText(const std::uint8_t* record, const Span& field) {
  const auto* text = reinterpret_cast<const char*>(record + field.offset);
  return std::string(text, strnlen(text, field.length));
}

constexpr Span kNameField = kFields[0];

// The lines that say why a write failed: the cause, a colon, what to do.
const char* const kReplaced = "Replaced: the user base was replaced; move away and back to read the new file";
const char* const kCallerMoved = "Conflict: the record now holds another caller; move away and back to re-read";
const char* const kRecordGone = "Conflict: the user base no longer holds this record; nothing was written";

// A journal entry that could not be appended: the record is not written.
std::string JournalProblem(int error) {
  if (error == EAGAIN || error == EWOULDBLOCK) {
    return std::string("Journal: another program holds ") + Journal::kFileName + "; try again in a moment";
  }
  return std::string("Journal: ") + std::strerror(error) + "; nothing was written, try again";
}

// The entry that says what a write is about to store.
JournalEntry EntryFor(const std::uint8_t* before, const std::uint8_t* after, std::size_t size) {
  JournalEntry entry;
  entry.before.assign(before, before + size);
  entry.after.assign(after, after + size);
  for (FieldChange& change : DescribeChanges(before, after)) {
    JournalChange c{std::move(change.field), std::move(change.before), std::move(change.after)};
    if (c.field == "password") {
      c.before.clear();
      c.after.clear();
      c.secret = true;
    }
    entry.changes.push_back(std::move(c));
  }
  return entry;
}

std::string IoProblem(int error) {
  return std::string("I/O error: ") + std::strerror(error) + "; nothing was written, try again";
}

// A lock that another program held past the wait, or an error taking it.
std::string LockProblem(int error, const char* what) {
  if (error == EAGAIN || error == EACCES || error == EWOULDBLOCK) {
    return std::string("Locked: another program holds ") + what + "; try again in a moment";
  }
  return IoProblem(error);
}

// Names the fields that both sides changed, as many as the line has room
// for, then what to do.
std::string ConflictProblem(const std::vector<std::string>& fields) {
  const std::string head = "Changed elsewhere too: ";
  const std::string tail = "; move away and back to re-read";
  const std::size_t room = 79 - head.size() - tail.size();
  std::string list;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string next = (i == 0 ? "" : ", ") + fields[i];
    const std::size_t after = fields.size() - i - 1;
    const std::string more = after == 0 ? "" : " +" + std::to_string(after) + " more";
    if (i > 0 && list.size() + next.size() + more.size() > room) {
      list += " +" + std::to_string(fields.size() - i) + " more";
      break;
    }
    list += next;
  }
  return head + list + tail;
}

}  // namespace

std::unique_ptr<FileUserBase> FileUserBase::Open(const std::string& path, std::size_t recordSize,
                                                 std::string& error) {
  return Open(path, recordSize, error, FileOps::Posix());
}

int FileUserBase::OpenChecked(FileOps& ops, const std::string& path, std::size_t recordSize, struct stat& st,
                              std::string& error) {
  int fd = -1;
  do {
    fd = ops.Open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = "cannot open user base " + path + ": " + std::strerror(errno);
    return -1;
  }
  if (ops.Fstat(fd, st) != 0) {
    error = "cannot examine user base " + path + ": " + std::strerror(errno);
    ops.Close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "user base " + path + " is not a regular file";
    ops.Close(fd);
    return -1;
  }
  if (static_cast<std::uint64_t>(st.st_size) % recordSize != 0) {
    error = "user base " + path + " holds " + std::to_string(st.st_size) + " bytes, not a whole number of " +
            std::to_string(recordSize) + "-byte records";
    ops.Close(fd);
    return -1;
  }
  return fd;
}

std::unique_ptr<FileUserBase> FileUserBase::Open(const std::string& path, std::size_t recordSize, std::string& error,
                                                 FileOps& ops) {
  if (recordSize < kMinimumRecordSize || recordSize > kBufferSize) {
    error = "record size " + std::to_string(recordSize) + " is not from " + std::to_string(kMinimumRecordSize) +
            " to " + std::to_string(kBufferSize) + " bytes";
    return nullptr;
  }
  struct stat st {};
  const int fd = OpenChecked(ops, path, recordSize, st, error);
  if (fd < 0) return nullptr;
  std::unique_ptr<FileUserBase> users(new FileUserBase(ops, fd, st, path, recordSize));
  users->CountOpenFile();
  return users;
}

FileUserBase::FileUserBase(FileOps& ops, int fd, const struct stat& st, std::string path, std::size_t recordSize)
    : ops_(ops),
      fd_(fd),
      device_(st.st_dev),
      inode_(st.st_ino),
      path_(std::move(path)),
      recordSize_(recordSize),
      asRead_(recordSize) {}

FileUserBase::~FileUserBase() { ops_.Close(fd_); }

std::int32_t FileUserBase::Count() {
  std::string why;
  FollowPath(why);
  return CountOpenFile();
}

std::int32_t FileUserBase::CountOpenFile() {
  struct stat st {};
  if (ops_.Fstat(fd_, st) != 0) return lastCount_;
  const auto records = static_cast<std::uint64_t>(st.st_size) / recordSize_;
  lastCount_ = records > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(records);
  return lastCount_;
}

bool FileUserBase::PathNamesOpenFile(std::string& why) {
  struct stat named {};
  int result = 0;
  do {
    result = ops_.Stat(path_.c_str(), named);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    why = errno == ENOENT ? "Replaced: the user base file is gone; nothing was written" : IoProblem(errno);
    return false;
  }
  if (named.st_dev == device_ && named.st_ino == inode_) return true;
  why = kReplaced;
  return false;
}

bool FileUserBase::FollowPath(std::string& why) {
  if (PathNamesOpenFile(why)) return true;
  if (why != kReplaced) return false;
  struct stat st {};
  std::string error;
  const int fd = OpenChecked(ops_, path_, recordSize_, st, error);
  if (fd < 0) {
    why = "Replaced: the new user base file cannot be used; nothing was written";
    return false;
  }
  ops_.Close(fd_);
  fd_ = fd;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  // The record in the editor's buffer came from the old file: the new one
  // may hold anything in its place.
  if (lastRead_ >= 0) readFromReplaced_ = true;
  CountOpenFile();
  return true;
}

off_t FileUserBase::RecordOffset(std::int32_t index) const {
  return static_cast<off_t>(index) * static_cast<off_t>(recordSize_);
}

bool FileUserBase::WaitForLock(std::int64_t deadline, const std::function<int()>& attempt) {
  int pause = kFirstPauseMs;
  for (;;) {
    if (attempt() == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EACCES && errno != EWOULDBLOCK) return false;
    if (ops_.NowMs() >= deadline) {
      errno = EAGAIN;
      return false;
    }
    ops_.PauseMs(pause);
    pause = std::min(pause * 2, kLongestPauseMs);
  }
}

bool FileUserBase::LockRecord(std::int32_t index, short type, std::int64_t deadline) {
  return WaitForLock(deadline, [&] {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = RecordOffset(index);
    lock.l_len = static_cast<off_t>(recordSize_);
    lock.l_pid = 0;  // required for open-file-description locks
    return ops_.SetLock(fd_, lock);
  });
}

void FileUserBase::UnlockRecord(std::int32_t index) {
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = RecordOffset(index);
  lock.l_len = static_cast<off_t>(recordSize_);
  lock.l_pid = 0;
  // Unlocking a range that this description locked cannot fail for want of
  // the lock; should it fail otherwise, the lock goes with the descriptor.
  while (ops_.SetLock(fd_, lock) != 0 && errno == EINTR) {
  }
}

bool FileUserBase::LockFile(int operation, std::int64_t deadline) {
  if (WaitForLock(deadline, [&] { return ops_.Flock(fd_, operation | LOCK_NB); })) return true;
  // A file system without flock has no flock holders to keep out.
  return errno == EOPNOTSUPP;
}

void FileUserBase::UnlockFile() {
  // As with the record's lock: should this fail, the lock goes with the
  // descriptor.
  while (ops_.Flock(fd_, LOCK_UN) != 0 && errno == EINTR) {
  }
}

bool FileUserBase::LockBoth(std::int32_t index, bool exclusive, std::string& why) {
  // One wait for both locks: the flock first, as the programs that use it
  // take it before they touch any record.
  const std::int64_t deadline = ops_.NowMs() + kLockWaitMs;
  if (!LockFile(exclusive ? LOCK_EX : LOCK_SH, deadline)) {
    why = LockProblem(errno, "the user base");
    return false;
  }
  if (!LockRecord(index, exclusive ? F_WRLCK : F_RDLCK, deadline)) {
    why = LockProblem(errno, "the record");
    UnlockFile();
    return false;
  }
  return true;
}

void FileUserBase::UnlockBoth(std::int32_t index) {
  UnlockRecord(index);
  UnlockFile();
}

bool FileUserBase::ReadRange(std::uint8_t* buffer, std::size_t count, off_t offset) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ops_.Pread(fd_, buffer + done, count - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = 0;     // the file ends inside the range
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool FileUserBase::WriteRange(const std::uint8_t* buffer, std::size_t count, off_t offset) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ops_.Pwrite(fd_, buffer + done, count - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool FileUserBase::Read(std::int32_t index, std::uint8_t* buffer) {
  lastRead_ = -1;
  if (!ReadAside(index, buffer)) return false;
  std::memcpy(asRead_.data(), buffer, recordSize_);
  lastRead_ = index;
  readFromReplaced_ = false;
  return true;
}

bool FileUserBase::ReadAside(std::int32_t index, std::uint8_t* buffer) {
  std::string why;
  if (!FollowPath(why)) return false;
  if (index < 0 || index >= CountOpenFile()) return false;
  if (!LockBoth(index, false, why)) return false;
  const bool read = ReadRange(buffer, recordSize_, RecordOffset(index));
  UnlockBoth(index);
  if (!read) return false;
  std::memset(buffer + recordSize_, 0, kBufferSize - recordSize_);
  return true;
}

bool FileUserBase::Write(const std::uint8_t* buffer) {
  problem_.clear();
  if (lastRead_ < 0) {
    problem_ = "Not read: no record was read to write back; move away and back";
    return false;
  }
  if (!FollowPath(problem_)) return false;
  if (readFromReplaced_) {
    problem_ = kReplaced;
    return false;
  }
  if (!LockBoth(lastRead_, true, problem_)) return false;
  const bool written = WriteLocked(buffer);
  UnlockBoth(lastRead_);
  undoes_.clear();
  if (written) {
    // Later changes in the buffer are the editor's changes from here on.
    std::memcpy(asRead_.data(), buffer, recordSize_);
  } else if (problem_ == kReplaced) {
    // Replaced while the locks were taken: the next read reads the new file.
    std::string why;
    FollowPath(why);
  }
  return written;
}

bool FileUserBase::WriteLocked(const std::uint8_t* buffer) {
  // Looked at once more under the locks, so that a file put in the path's
  // place while they were taken is not written to either.
  if (!PathNamesOpenFile(problem_)) return false;
  const off_t offset = RecordOffset(lastRead_);
  struct stat st {};
  if (ops_.Fstat(fd_, st) != 0) {
    problem_ = IoProblem(errno);
    return false;
  }
  if (st.st_size < offset + static_cast<off_t>(recordSize_)) {  // the file shrank
    problem_ = kRecordGone;
    return false;
  }

  std::vector<std::uint8_t> current(recordSize_);
  if (!ReadRange(current.data(), recordSize_, offset)) {
    problem_ = errno == 0 ? kRecordGone : IoProblem(errno);
    return false;
  }
  // A record whose name another program changed holds another caller by
  // now (a pack moved one into this place, or a rename): none of the
  // editor's fields belong in it.
  if (std::memcmp(buffer, asRead_.data(), recordSize_) == 0) return true;  // nothing of the editor's to write
  if (FieldText(current.data(), kNameField) != FieldText(asRead_.data(), kNameField)) {
    problem_ = kCallerMoved;
    return false;
  }
  std::vector<std::uint8_t> merged(recordSize_);
  std::vector<std::string> conflicts;
  if (!Merge(asRead_.data(), buffer, current.data(), merged.data(), recordSize_, conflicts)) {
    problem_ = ConflictProblem(conflicts);
    return false;
  }

  // One write from the first to the last byte that changes, so that the
  // record is never written in pieces.
  std::size_t first = 0;
  while (first < recordSize_ && merged[first] == current[first]) ++first;
  if (first == recordSize_) return true;  // the file holds the editor's record already
  std::size_t end = recordSize_;
  while (merged[end - 1] == current[end - 1]) --end;

  // The journal's entry is durable before the first byte of the record is
  // written, so that a write cut by a crash can be settled from it.
  std::string entryId;
  if (journalled_) {
    std::string error;
    if (!journal_ && !OpenJournal(error)) {
      problem_ = std::string("Journal: cannot open ") + Journal::kFileName + "; nothing was written";
      return false;
    }
    JournalEntry entry = EntryFor(current.data(), merged.data(), recordSize_);
    entry.node = node_;
    entry.source = source_;
    entry.users = journalName_;
    entry.record = lastRead_ + 1;
    entry.spanOffset = first;
    entry.spanLength = end - first;
    entry.undoes = undoes_;
    if (!journal_->Append(entry, error)) {
      problem_ = JournalProblem(errno);
      return false;
    }
    entryId = entry.id;
    lastEntryId_ = entry.id;
  }
  std::string error;
  const off_t at = offset + static_cast<off_t>(first);
  if (WriteRange(merged.data() + first, end - first, at)) {
    for (;;) {
      if (ops_.Fdatasync(fd_) == 0) {
        // Should the outcome not reach the journal, the next start finds
        // the after-image in place and marks it then.
        if (!entryId.empty()) journal_->Mark(entryId, JournalOutcome::finished, error);
        return true;
      }
      if (errno != EINTR) break;
    }
  }
  problem_ = IoProblem(errno);
  // The write or its flush failed, maybe with part of it in the file: put
  // back what the record held, so that it is never left torn. Only then is
  // the entry marked failed; otherwise the next start settles it.
  if (WriteRange(current.data() + first, end - first, at)) {
    for (;;) {
      if (ops_.Fdatasync(fd_) == 0) {
        if (!entryId.empty()) journal_->Mark(entryId, JournalOutcome::failed, error);
        break;
      }
      if (errno != EINTR) break;
    }
  }
  return false;
}

std::vector<std::string> FileUserBase::AttachJournal(const std::string& journalPath, std::string source, int node,
                                                     bool settle, JournalFileOps& ops) {
  journalled_ = true;
  source_ = std::move(source);
  node_ = node;
  journalPath_ = journalPath;
  journalOps_ = &ops;
  journal_.reset();
  if (char* resolved = ::realpath(path_.c_str(), nullptr)) {
    journalName_ = resolved;
    std::free(resolved);
  } else {
    journalName_ = path_;
  }
  // Nothing to settle in a journal that is not there yet.
  struct stat st {};
  if (::lstat(journalPath_.c_str(), &st) != 0 && errno == ENOENT) return {};
  std::string error;
  if (!OpenJournal(error)) return {error + "; changes cannot be saved"};
  return settle ? SettleJournal() : std::vector<std::string>();
}

bool FileUserBase::OpenJournal(std::string& error) {
  if (journal_) return true;
  if (!journalled_) {
    error = "no journal attached";
    return false;
  }
  journal_ = Journal::Open(journalPath_, error, *journalOps_);
  return journal_ != nullptr;
}

std::vector<std::string> FileUserBase::SettleJournal() {
  if (!journal_) return {};
  JournalContents contents = journal_->ReadUnsettled();
  std::vector<std::string> lines = std::move(contents.problems);
  // An entry cut while it was appended announced a write that never began.
  std::string error;
  for (const std::string& id : contents.damagedIds) journal_->Mark(id, JournalOutcome::notWritten, error);
  for (const JournalEntry& entry : contents.entries) {
    if (entry.outcome != JournalOutcome::none || entry.users != journalName_) continue;
    const std::string what = "journal entry " + entry.id + " (record " + std::to_string(entry.record) + ")";
    const std::int32_t index = entry.record - 1;
    if (entry.before.size() != recordSize_) {
      lines.push_back(what + " is of " + std::to_string(entry.before.size()) + "-byte records; not settled");
      continue;
    }
    if (index < 0 || index >= Count()) {
      lines.push_back(what + ": the user base no longer holds the record; not settled");
      continue;
    }
    std::string why;
    if (!LockBoth(index, true, why)) {
      lines.push_back(what + ": " + why + "; not settled");
      continue;
    }
    // The entry may be a write that was under way when the journal was
    // read; its writer held the lock until it had marked the outcome.
    const bool settled = journal_->SettledSince(entry.id, contents.end);
    std::vector<std::uint8_t> record(recordSize_);
    const off_t offset = RecordOffset(index);
    if (settled) {
      // Nothing left to do.
    } else if (!ReadRange(record.data(), recordSize_, offset)) {
      lines.push_back(what + ": the record could not be read; not settled");
    } else {
      switch (JudgeSpan(entry, record.data(), recordSize_)) {
        case SpanState::after:
          journal_->Mark(entry.id, JournalOutcome::finished, error);
          break;
        case SpanState::before:
          journal_->Mark(entry.id, JournalOutcome::notWritten, error);
          break;
        case SpanState::cut: {
          const off_t at = offset + static_cast<off_t>(entry.spanOffset);
          bool done = WriteRange(entry.after.data() + entry.spanOffset, entry.spanLength, at);
          while (done && ops_.Fdatasync(fd_) != 0) {
            if (errno != EINTR) done = false;
          }
          if (done) {
            journal_->Mark(entry.id, JournalOutcome::completed, error);
            lines.push_back("record " + std::to_string(entry.record) + " was cut by a crash while being written; " +
                            "completed from journal entry " + entry.id);
          } else {
            lines.push_back(what + " was cut by a crash and could not be completed: " + std::strerror(errno));
          }
          break;
        }
        case SpanState::foreign:
          journal_->Mark(entry.id, JournalOutcome::leftAlone, error);
          lines.push_back("record " + std::to_string(entry.record) + " was changed by another program after " +
                          "a write a crash may have cut; left as it is (journal entry " + entry.id + ")");
          break;
      }
    }
    UnlockBoth(index);
  }
  return lines;
}

std::int32_t FileUserBase::ReadRun(std::int32_t first, std::int32_t maxRecords, std::uint8_t* buffer,
                                   std::size_t size, std::size_t& recordSize) {
  recordSize = recordSize_;
  if (first < 0 || size < recordSize_) return -1;
  const std::int32_t count = Count();
  if (first >= count || maxRecords <= 0) return 0;
  const auto fit = static_cast<std::int64_t>(size / recordSize_);
  const std::int64_t records = std::min({static_cast<std::int64_t>(maxRecords), fit,
                                         static_cast<std::int64_t>(count) - first});
  const std::size_t wanted = static_cast<std::size_t>(records) * recordSize_;
  const off_t offset = RecordOffset(first);
  std::size_t done = 0;
  while (done < wanted) {
    const ssize_t n = ops_.Pread(fd_, buffer + done, wanted - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;  // the file has shrunk since it was counted
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int32_t>(done / recordSize_);
}

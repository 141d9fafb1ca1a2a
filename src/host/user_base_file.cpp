/*
 * Reads and writes fixed-length records in one open file, with every system call on it made
 * through a FileOps. Counting, reading and writing first check that the path still names the open
 * file, and switch to the new file if it does not. Read keeps the record's index and bytes; Write
 * takes no index and saves to that record, handing WriteGroup the kept bytes as the base and the
 * caller's buffer as the wanted state. A successful Read must therefore come before a Write, while
 * ReadAside and ReadRun leave the kept record alone.
 */
#include "host/user_base_file.h"

#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "host/record_merge.h"
#include "host/user_base_problems.h"
#include "records/record_fields.h"
#include "records/user_record.h"
#include "records/quoted_input.h"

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
int FileOps::Ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
// These locks belong to the open file description, not to the process: two separate opens conflict
// even within one program, and closing another descriptor of the same file does not drop them.
int FileOps::SetLock(int fd, struct flock& lock) { return ::fcntl(fd, F_OFD_SETLK, &lock); }
int FileOps::GetLock(int fd, struct flock& lock) { return ::fcntl(fd, F_OFD_GETLK, &lock); }
int FileOps::Flock(int fd, int operation) { return ::flock(fd, operation); }

// Monotonic time keeps a lock deadline right when the wall clock is set. 2 s and 5,000,000 ns give
// 2005.
std::int64_t FileOps::NowMs() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void FileOps::PauseMs(int milliseconds) {
  struct timespec pause {};
  pause.tv_sec = milliseconds / 1000;
  pause.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // nanosleep writes the time left back into pause, so a signal does not start the full wait
  // again.
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

FileOps& FileOps::Posix() {
  static FileOps posix;
  return posix;
}

std::unique_ptr<FileUserBase> FileUserBase::Open(const std::string& path, std::size_t recordSize,
                                                 std::string& error) {
  return Open(path, recordSize, error, FileOps::Posix());
}

// On success the caller owns the descriptor; each failure after the open closes it first. The
// status comes from the descriptor, so the checks are on the very file that was opened.
int FileUserBase::OpenChecked(FileOps& ops, const std::string& path, std::size_t recordSize, struct stat& st,
                              std::string& error) {
  int fd = -1;
  do {
    fd = ops.Open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = "cannot open user base " + QuotedInput(path) + ": " + std::strerror(errno);
    return -1;
  }
  if (ops.Fstat(fd, st) != 0) {
    error = "cannot examine user base " + QuotedInput(path) + ": " + std::strerror(errno);
    ops.Close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "user base " + QuotedInput(path) + " is not a regular file";
    ops.Close(fd);
    return -1;
  }
  // An empty file passes as a base of no records. With 1000-byte records, 3000 bytes pass and 2500
  // are refused.
  if (static_cast<std::uint64_t>(st.st_size) % recordSize != 0) {
    error = "user base " + QuotedInput(path) + " holds " + std::to_string(st.st_size) + " bytes, not a whole number of " +
            std::to_string(recordSize) + "-byte records";
    ops.Close(fd);
    return -1;
  }
  return fd;
}

std::unique_ptr<FileUserBase> FileUserBase::Open(const std::string& path, std::size_t recordSize, std::string& error,
                                                 FileOps& ops) {
  // The upper limit also protects ReadAside, whose unsigned kBufferSize - recordSize_ would wrap
  // round for a larger record.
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
      owner_(st.st_uid),
      path_(std::move(path)),
      recordSize_(recordSize),
      asRead_(recordSize) {}

FileUserBase::~FileUserBase() {
  if (turnstileFd_ >= 0 && journalOps_ != nullptr) journalOps_->Close(turnstileFd_);
  ops_.Close(fd_);
}

// A failure to follow the path is not reported here: the count is then that of the file still
// open.
std::int32_t FileUserBase::Count() {
  std::string why;
  FollowPath(why);
  return CountOpenFile();
}

std::int32_t FileUserBase::CountOpenFile() {
  struct stat st {};
  // When the size cannot be had, the last known count stands in for it.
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
  // Device and inode together identify a file, so one renamed over the path is noticed although
  // its name is the same.
  if (named.st_dev == device_ && named.st_ino == inode_) return true;
  why = kReplaced;
  return false;
}

bool FileUserBase::FollowPath(std::string& why) {
  if (PathNamesOpenFile(why)) return true;
  // Only a different file at the path leads to a reopen. With the path gone or unreadable, the
  // open descriptor is kept and the caller gets the reason.
  if (why != kReplaced) return false;
  struct stat st {};
  std::string error;
  const int fd = OpenChecked(ops_, path_, recordSize_, st, error);
  if (fd < 0) {
    why = "Replaced: the new user base file cannot be used; nothing was written";
    return false;
  }
  // The old file is closed only after the new one has passed its checks, so a failure above leaves
  // fd_ usable.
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
  // Both factors are widened before multiplying, so the product is not computed in 32 bits. Index
  // 3 with 1000-byte records gives 3000.
  return static_cast<off_t>(index) * static_cast<off_t>(recordSize_);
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
    // A write of zero bytes sets no errno, so one is supplied for the caller to report.
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool FileUserBase::Read(std::int32_t index, std::uint8_t* buffer) {
  // Forgotten first, so that after a failed read Write refuses instead of saving over the record
  // read earlier.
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
  // The count is taken before the lock. If the file is cut in between, ReadRange meets its end and
  // the read fails.
  if (index < 0 || index >= CountOpenFile()) return false;
  if (!LockBoth(index, false, why)) return false;
  const bool read = ReadRange(buffer, recordSize_, RecordOffset(index));
  UnlockBoth(index);
  if (!read) return false;
  // The buffer must hold kBufferSize bytes, not just one record; the tail is zeroed so that no
  // earlier content stays there.
  std::memset(buffer + recordSize_, 0, kBufferSize - recordSize_);
  return true;
}

bool FileUserBase::Write(const std::uint8_t* buffer) { return Write(buffer, nullptr); }

bool FileUserBase::Write(const std::uint8_t* buffer, const WriteCheck& check) {
  problem_.clear();
  if (lastRead_ < 0) {
    problem_ = "Not read: no record was read to write back; move away and back";
    return false;
  }
  if (!FollowPath(problem_)) return false;
  // Tested after FollowPath, which may have set the flag just now. Only a new Read clears it.
  if (readFromReplaced_) {
    problem_ = kReplaced;
    return false;
  }
  QueuedWrite write;
  write.index = lastRead_;
  write.base = asRead_;
  write.mine.assign(buffer, buffer + recordSize_);
  write.check = check;
  // The undo mark goes with this write whether or not it is stored; the clear is needed because a
  // moved-from string may still hold text.
  write.undoes = std::move(undoes_);
  undoes_.clear();
  // A write on its own is a batch of its own.
  const bool ownBatch = batch_.empty();
  // A batch begun by the caller stays open for its later writes; one made here ends with this
  // write.
  if (ownBatch) batch_ = FreshBatchId();
  WriteGroup(std::span<QueuedWrite>(&write, 1));
  if (ownBatch) EndBatch();
  problem_ = write.problem;
  if (!write.entryId.empty()) lastEntryId_ = write.entryId;
  if (write.stored) {
    // Later changes in the buffer are the editor's changes from here on.
    std::memcpy(asRead_.data(), buffer, recordSize_);
    // The merged record is kept apart from asRead_, which takes the editor's own bytes. Say a
    // field was read as 5 and another program made it 7: the buffer still holds 5. Against a base
    // of 5 the next save sees no change there; against 7 it would put the 5 back.
    lastStored_ = write.result;
  } else if (problem_ == kReplaced) {
    // Replaced while the locks were taken: the next read reads the new file.
    std::string why;
    // Reopening also marks the kept record as read from the old file, so further writes are
    // refused until a Read. The reason goes to a local string, leaving problem_ as it was.
    FollowPath(why);
  }
  return write.stored;
}

const std::uint8_t* FileUserBase::LastStored() const { return lastStored_.empty() ? nullptr : lastStored_.data(); }

std::int32_t FileUserBase::ReadRun(std::int32_t first, std::int32_t maxRecords, std::uint8_t* buffer,
                                   std::size_t size, std::size_t& recordSize) {
  recordSize = recordSize_;
  // -1 means a bad argument or a failed read; 0 means there is nothing to return.
  if (first < 0 || size < recordSize_) return -1;
  const std::int32_t count = Count();
  if (first >= count || maxRecords <= 0) return 0;
  const auto fit = static_cast<std::int64_t>(size / recordSize_);
  // The smallest limit wins: 100 records asked for, room for 10 and 25 in the file with first at
  // 20 gives 5.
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
  // Rounds down, so a record cut short by a shrinking file is not reported: 2500 bytes of
  // 1000-byte records count as 2.
  return static_cast<std::int32_t>(done / recordSize_);
}

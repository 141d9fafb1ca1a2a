#include "host/user_base_file.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "records/user_record.h"

int FileOps::Open(const char* path, int flags) { return ::open(path, flags); }
int FileOps::Close(int fd) { return ::close(fd); }
int FileOps::Fstat(int fd, struct stat& st) { return ::fstat(fd, &st); }
ssize_t FileOps::Pread(int fd, void* buffer, std::size_t count, off_t offset) {
  return ::pread(fd, buffer, count, offset);
}
ssize_t FileOps::Pwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
  return ::pwrite(fd, buffer, count, offset);
}
int FileOps::Fdatasync(int fd) { return ::fdatasync(fd); }
int FileOps::SetLock(int fd, struct flock& lock) { return ::fcntl(fd, F_OFD_SETLK, &lock); }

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
};

#define FIELD(name) Span{offsetof(UserRecord, name), sizeof(UserRecord::name)}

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
// different values.
bool Merge(const std::uint8_t* base, const std::uint8_t* mine, const std::uint8_t* theirs, std::uint8_t* merged,
           std::size_t size) {
  std::memcpy(merged, theirs, size);
  auto mergeUnit = [&](std::size_t offset, std::size_t length) {
    if (!Differs(mine + offset, base + offset, length)) return true;
    if (Differs(theirs + offset, base + offset, length) && Differs(theirs + offset, mine + offset, length)) {
      return false;
    }
    std::memcpy(merged + offset, mine + offset, length);
    return true;
  };
  std::size_t next = 0;  // the first byte not yet merged
  for (const Span& field : kFields) {
    if (field.offset + field.length > size) break;
    for (; next < field.offset; ++next) {
      if (!mergeUnit(next, 1)) return false;
    }
    if (!mergeUnit(field.offset, field.length)) return false;
    next = field.offset + field.length;
  }
  for (; next < size; ++next) {
    if (!mergeUnit(next, 1)) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<FileUserBase> FileUserBase::Open(const std::string& path, std::size_t recordSize,
                                                 std::string& error) {
  return Open(path, recordSize, error, FileOps::Posix());
}

std::unique_ptr<FileUserBase> FileUserBase::Open(const std::string& path, std::size_t recordSize, std::string& error,
                                                 FileOps& ops) {
  if (recordSize < kMinimumRecordSize || recordSize > kBufferSize) {
    error = "record size " + std::to_string(recordSize) + " is not from " + std::to_string(kMinimumRecordSize) +
            " to " + std::to_string(kBufferSize) + " bytes";
    return nullptr;
  }
  int fd = -1;
  do {
    fd = ops.Open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = "cannot open user base " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  if (ops.Fstat(fd, st) != 0) {
    error = "cannot examine user base " + path + ": " + std::strerror(errno);
    ops.Close(fd);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "user base " + path + " is not a regular file";
    ops.Close(fd);
    return nullptr;
  }
  if (static_cast<std::uint64_t>(st.st_size) % recordSize != 0) {
    error = "user base " + path + " holds " + std::to_string(st.st_size) + " bytes, not a whole number of " +
            std::to_string(recordSize) + "-byte records";
    ops.Close(fd);
    return nullptr;
  }
  std::unique_ptr<FileUserBase> users(new FileUserBase(ops, fd, recordSize));
  users->Count();
  return users;
}

FileUserBase::FileUserBase(FileOps& ops, int fd, std::size_t recordSize)
    : ops_(ops), fd_(fd), recordSize_(recordSize), asRead_(recordSize) {}

FileUserBase::~FileUserBase() { ops_.Close(fd_); }

std::int32_t FileUserBase::Count() {
  struct stat st {};
  if (ops_.Fstat(fd_, st) != 0) return lastCount_;
  const auto records = static_cast<std::uint64_t>(st.st_size) / recordSize_;
  lastCount_ = records > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(records);
  return lastCount_;
}

off_t FileUserBase::RecordOffset(std::int32_t index) const {
  return static_cast<off_t>(index) * static_cast<off_t>(recordSize_);
}

bool FileUserBase::LockRecord(std::int32_t index, short type) {
  const std::int64_t deadline = ops_.NowMs() + kLockWaitMs;
  int pause = kFirstPauseMs;
  for (;;) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = RecordOffset(index);
    lock.l_len = static_cast<off_t>(recordSize_);
    lock.l_pid = 0;  // required for open-file-description locks
    if (ops_.SetLock(fd_, lock) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EACCES) return false;
    if (ops_.NowMs() >= deadline) return false;
    ops_.PauseMs(pause);
    pause = std::min(pause * 2, kLongestPauseMs);
  }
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

bool FileUserBase::ReadRange(std::uint8_t* buffer, std::size_t count, off_t offset) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ops_.Pread(fd_, buffer + done, count - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // an error, or the file ends inside the range
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool FileUserBase::WriteRange(const std::uint8_t* buffer, std::size_t count, off_t offset) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ops_.Pwrite(fd_, buffer + done, count - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool FileUserBase::Read(std::int32_t index, std::uint8_t* buffer) {
  lastRead_ = -1;
  if (index < 0 || index >= Count()) return false;
  if (!LockRecord(index, F_RDLCK)) return false;
  const bool read = ReadRange(asRead_.data(), recordSize_, RecordOffset(index));
  UnlockRecord(index);
  if (!read) return false;
  std::memcpy(buffer, asRead_.data(), recordSize_);
  std::memset(buffer + recordSize_, 0, kBufferSize - recordSize_);
  lastRead_ = index;
  return true;
}

bool FileUserBase::Write(const std::uint8_t* buffer) {
  if (lastRead_ < 0) return false;
  if (!LockRecord(lastRead_, F_WRLCK)) return false;
  const bool written = WriteLocked(buffer);
  UnlockRecord(lastRead_);
  if (written) {
    // Later changes in the buffer are the editor's changes from here on.
    std::memcpy(asRead_.data(), buffer, recordSize_);
  }
  return written;
}

bool FileUserBase::WriteLocked(const std::uint8_t* buffer) {
  const off_t offset = RecordOffset(lastRead_);
  struct stat st {};
  if (ops_.Fstat(fd_, st) != 0) return false;
  if (st.st_size < offset + static_cast<off_t>(recordSize_)) return false;  // the file shrank

  std::vector<std::uint8_t> current(recordSize_);
  if (!ReadRange(current.data(), recordSize_, offset)) return false;
  std::vector<std::uint8_t> merged(recordSize_);
  if (!Merge(asRead_.data(), buffer, current.data(), merged.data(), recordSize_)) return false;

  // One write from the first to the last byte that changes, so that the
  // record is never written in pieces.
  std::size_t first = 0;
  while (first < recordSize_ && merged[first] == current[first]) ++first;
  if (first == recordSize_) return true;  // the file holds the editor's record already
  std::size_t end = recordSize_;
  while (merged[end - 1] == current[end - 1]) --end;

  const off_t at = offset + static_cast<off_t>(first);
  if (WriteRange(merged.data() + first, end - first, at)) {
    for (;;) {
      if (ops_.Fdatasync(fd_) == 0) return true;
      if (errno != EINTR) break;
    }
  }
  // The write or its flush failed, maybe with part of it in the file: put
  // back what the record held, so that it is never left torn.
  if (WriteRange(current.data() + first, end - first, at)) {
    while (ops_.Fdatasync(fd_) != 0 && errno == EINTR) {
    }
  }
  return false;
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

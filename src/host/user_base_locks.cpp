#include "host/user_base_file.h"

#include <sys/file.h>

#include <algorithm>
#include <cerrno>

#include "host/test_setting.h"
#include "host/user_base_problems.h"

// The locks of the user base: a record's byte range (open-file-description
// locks, which other descriptors of this process respect too) and the
// whole-file flock that some programs guard their writes with. Every wait
// for a lock is bounded.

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
  return LockRecords(index, 1, type, deadline);
}

struct flock FileUserBase::RecordsLock(short type, std::int32_t first, std::int32_t count) const {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = RecordOffset(first);
  lock.l_len = static_cast<off_t>(recordSize_) * count;
  lock.l_pid = 0;  // required for open-file-description locks
  return lock;
}

bool FileUserBase::LockRecords(std::int32_t first, std::int32_t count, short type, std::int64_t deadline) {
  return WaitForLock(deadline, [&] {
    struct flock lock = RecordsLock(type, first, count);
    return ops_.SetLock(fd_, lock);
  });
}

void FileUserBase::UnlockRecord(std::int32_t index) { UnlockRecords(index, 1); }

void FileUserBase::UnlockRecords(std::int32_t first, std::int32_t count) {
  struct flock lock = RecordsLock(F_UNLCK, first, count);
  // Unlocking a range that this description locked cannot fail for want of
  // the lock; should it fail otherwise, the lock goes with the descriptor.
  while (ops_.SetLock(fd_, lock) != 0 && errno == EINTR) {
  }
}

bool FileUserBase::LockFile(int operation, std::int64_t deadline) {
  const auto attempt = [&] { return ops_.Flock(fd_, operation | LOCK_NB); };
  int result = 0;
  while ((result = attempt()) != 0 && errno == EINTR) {
  }
  if (result == 0) return true;
  bool locked = false;
  if (errno == EWOULDBLOCK) {
    // Held: say so while waiting, so that a batch lets this one in between
    // two of its groups.
    RaiseHand(true);
    locked = WaitForLock(deadline, attempt);
    const int saved = errno;
    RaiseHand(false);
    errno = saved;
  }
  if (locked) return true;
  // A file system without flock has no flock holders to keep out.
  return errno == EOPNOTSUPP;
}

std::string FileUserBase::FlockHeld() {
  // A shared flock lets a shared one in, an exclusive one none.
  if (ops_.Flock(fd_, LOCK_SH | LOCK_NB) == 0) {
    UnlockFile();
    return "a shared flock on the user base";
  }
  return "an exclusive flock on the user base";
}

std::string FileUserBase::RecordLockHeld(std::int32_t first, std::int32_t count) {
  struct flock lock = RecordsLock(F_WRLCK, first, count);
  const char* where = count == 1 ? " on the record" : " on the records";
  if (ops_.GetLock(fd_, lock) != 0 || lock.l_type == F_UNLCK) return std::string("a lock") + where;
  return std::string(lock.l_type == F_RDLCK ? "a read lock" : "a write lock") + where;
}

void FileUserBase::UnlockFile() {
  // As with the record's lock: should this fail, the lock goes with the
  // descriptor.
  while (ops_.Flock(fd_, LOCK_UN) != 0 && errno == EINTR) {
  }
}

std::int64_t FileUserBase::LockWaitMs() {
  static const std::int64_t wait = TestSetting("TARVIK_TEST_LOCK_WAIT_MS", 1, kLockWaitMs).value_or(kLockWaitMs);
  return wait;
}

bool FileUserBase::LockBoth(std::int32_t index, bool exclusive, std::string& why) {
  // One wait for both locks: the flock first, as the programs that use it
  // take it before they touch any record.
  const std::int64_t deadline = ops_.NowMs() + LockWaitMs();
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


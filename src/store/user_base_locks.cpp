#include "store/user_base_locks.h"

#include <sys/file.h>

#include <cerrno>

#include "os/file_io.h"
#include "os/test_setting.h"

struct flock BaseLocks::RecordsLock(short type, std::int32_t first, std::int32_t count) const {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = file_.RecordOffset(first);
  lock.l_len = static_cast<off_t>(file_.recordSize()) * count;
  lock.l_pid = 0;  // required for open-file-description locks
  return lock;
}

std::int64_t BaseLocks::LockWaitMs() {
  static const std::int64_t wait = TestSetting("TARVIK_TEST_LOCK_WAIT_MS", 1, kLockWaitMs).value_or(kLockWaitMs);
  return wait;
}

bool BaseLocks::LockRecords(std::int32_t first, std::int32_t count, short type, std::int64_t deadline) {
  return WaitWithBackOff(file_.calls(), deadline, [&] {
    struct flock lock = RecordsLock(type, first, count);
    return file_.calls().SetLock(file_.fd(), lock);
  });
}

void BaseLocks::UnlockRecords(std::int32_t first, std::int32_t count) {
  struct flock lock = RecordsLock(F_UNLCK, first, count);
  // Unlocking a range that this description locked cannot fail for want of
  // the lock; should it fail otherwise, the lock goes with the descriptor.
  while (file_.calls().SetLock(file_.fd(), lock) != 0 && errno == EINTR) {
  }
}

bool BaseLocks::LockFile(int operation, std::int64_t deadline) {
  SystemCalls& calls = file_.calls();
  const auto attempt = [&] { return calls.Flock(file_.fd(), operation | LOCK_NB); };
  int result = 0;
  while ((result = attempt()) != 0 && errno == EINTR) {
  }
  if (result == 0) return true;
  bool locked = false;
  if (errno == EWOULDBLOCK) {
    // Held: say so while waiting, so that a batch lets this one in between
    // two of its groups.
    turnstile_.RaiseHand(true);
    locked = WaitWithBackOff(calls, deadline, attempt);
    const int saved = errno;
    turnstile_.RaiseHand(false);
    errno = saved;
  }
  if (locked) return true;
  // A file system without flock has no flock holders to keep out.
  return errno == EOPNOTSUPP;
}

std::string BaseLocks::FlockHeld() {
  // A shared flock lets a shared one in, an exclusive one none.
  if (file_.calls().Flock(file_.fd(), LOCK_SH | LOCK_NB) == 0) {
    UnlockFile();
    return "a shared flock on the user base";
  }
  return "an exclusive flock on the user base";
}

std::string BaseLocks::RecordLockHeld(std::int32_t first, std::int32_t count) {
  struct flock lock = RecordsLock(F_WRLCK, first, count);
  const char* where = count == 1 ? " on the record" : " on the records";
  if (file_.calls().GetLock(file_.fd(), lock) != 0 || lock.l_type == F_UNLCK) return std::string("a lock") + where;
  return std::string(lock.l_type == F_RDLCK ? "a read lock" : "a write lock") + where;
}

void BaseLocks::UnlockFile() {
  // As with the record's lock: should this fail, the lock goes with the
  // descriptor.
  while (file_.calls().Flock(file_.fd(), LOCK_UN) != 0 && errno == EINTR) {
  }
}

bool BaseLocks::LockBoth(std::int32_t index, bool exclusive, WriteRefusal& problem) {
  // One wait for both locks: the flock first, as the programs that use it
  // take it before they touch any record.
  const std::int64_t deadline = Deadline();
  if (!LockFile(exclusive ? LOCK_EX : LOCK_SH, deadline)) {
    problem = LockRefusal(errno, "the user base");
    return false;
  }
  if (!LockRecords(index, 1, exclusive ? F_WRLCK : F_RDLCK, deadline)) {
    problem = LockRefusal(errno, "the record");
    UnlockFile();
    return false;
  }
  return true;
}

void BaseLocks::UnlockBoth(std::int32_t index) {
  UnlockRecords(index, 1);
  UnlockFile();
}

WriteRefusal LockRefusal(int error, const char* what) {
  if (error == EAGAIN || error == EACCES || error == EWOULDBLOCK) {
    return WriteRefusal::Detailed(WriteRefusal::Kind::locked, what);
  }
  return WriteRefusal::Of(WriteRefusal::Kind::io, error);
}

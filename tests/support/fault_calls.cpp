/*
 * Wraps the real system calls so that a test can make chosen ones fail. Each file call asks Next
 * for a fault: an error is returned as -1 with errno set, a short write passes on half the bytes,
 * and otherwise the real call is made and its result handed to Done. Faults are armed for the nth
 * counted call or for every call of a kind, and a decide hook can take the place of the count.
 * Pauses advance a counter instead of sleeping unless realClock is set.
 */
#include "support/fault_calls.h"

#include <sched.h>
#include <sys/file.h>

#include <cerrno>

namespace {

// Whether the fault can befall this kind of call; where it cannot, Next lets the call through.
// ENOSPC, for one, fits a pwrite but not a pread. Releasing a lock does not wait for another
// holder, so EWOULDBLOCK is kept to calls that take one.
bool Applies(Fault fault, FileOp op, bool unlocking) {
  switch (fault) {
    case Fault::none:
      return false;
    case Fault::eio:
    case Fault::eperm:
      return true;
    case Fault::enospc:
      return op == FileOp::pwrite || op == FileOp::write || op == FileOp::fdatasync || op == FileOp::fsync;
    case Fault::shortWrite:
      return op == FileOp::pwrite || op == FileOp::write;
    case Fault::eintr:
      // The calls that are tried again when a signal cuts them short.
      switch (op) {
        case FileOp::open:
        case FileOp::stat:
        case FileOp::pread:
        case FileOp::pwrite:
        case FileOp::write:
        case FileOp::fsync:
        case FileOp::fdatasync:
        case FileOp::ftruncate:
        case FileOp::lock:
        case FileOp::flock:
          return true;
        default:
          return false;
      }
    case Fault::ewouldblock:
      return (op == FileOp::flock || op == FileOp::lock) && !unlocking;
  }
  return false;
}

// Zero means no errno to report, so the wrappers can use the result directly as a condition. It
// covers shortWrite too, which the two write calls handle before they ask here.
int ErrorFor(Fault fault) {
  switch (fault) {
    case Fault::eio:
      return EIO;
    case Fault::enospc:
      return ENOSPC;
    case Fault::eintr:
      return EINTR;
    case Fault::eperm:
      return EPERM;
    case Fault::ewouldblock:
      return EWOULDBLOCK;
    default:
      return 0;
  }
}

int Fail(int error) {
  errno = error;
  return -1;
}

}  // namespace

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::none:
      return "none";
    case Fault::eio:
      return "EIO";
    case Fault::enospc:
      return "ENOSPC";
    case Fault::shortWrite:
      return "short write";
    case Fault::eintr:
      return "EINTR";
    case Fault::eperm:
      return "EPERM";
    case Fault::ewouldblock:
      return "EWOULDBLOCK";
  }
  return "?";
}

// The enumerator's value is the index, so the names must stay in the order of FileOp, and a new
// kind needs its name at the same position.
const char* FileOpName(FileOp op) {
  static constexpr const char* kNames[] = {"open",   "close",  "write", "pread",  "pwrite", "fsync",   "fdatasync",
                                           "ftruncate", "fstat", "stat", "lstat", "fchmod", "fchown", "access",
                                           "rename", "unlink", "flock", "lock",   "getLock"};
  return kNames[static_cast<int>(op)];
}

// Arms one fault for the nth call counted from here, the first being 1. Faults set by FailEvery
// stay in force.
void FaultCalls::FailNth(Fault fault, int n) {
  fault_ = fault;
  failAt_ = n;
  ofKind_ = false;
  calls = 0;
  fired = false;
}

void FaultCalls::FailNth(Fault fault, int n, FileOp kind) {
  // Comes first because the plain form clears ofKind_.
  FailNth(fault, n);
  ofKind_ = true;
  kind_ = kind;
}

void FaultCalls::FailEvery(FileOp kind, Fault fault) {
  if (fault == Fault::none) {
    every_.erase(kind);
  } else {
    every_[kind] = fault;
  }
}

// Settles the fault for one call, in a fixed order. A standing fault of the kind wins and returns
// before the count, so it moves neither calls nor fired. Calls of other kinds are then left
// uncounted if a kind was named. With FailNth(Fault::eio, 2, FileOp::pwrite), the sequence open,
// pwrite, pread, pwrite counts 1 at the first pwrite and 2 at the last, which fails.
Fault FaultCalls::Next(FileOp op, off_t offset, bool unlocking) {
  if (const auto every = every_.find(op); every != every_.end() && Applies(every->second, op, unlocking)) {
    return every->second;
  }
  if (ofKind_ && op != kind_) return Fault::none;
  ++calls;
  // The hook's answer is used as it is, without the Applies test and without setting fired.
  if (decide) return decide(op, offset);
  // If the nth call is one the fault does not fit, it goes through and the fault is not carried to
  // a later call; fired stays false, which shows that nothing was injected.
  if (calls != failAt_ || !Applies(fault_, op, unlocking)) return Fault::none;
  fired = true;
  firedOp = op;
  firedOnUnlock = unlocking;
  return fault_;
}

int FaultCalls::Open(const char* path, int flags, mode_t mode) {
  if (const int error = ErrorFor(Next(FileOp::open, 0))) return Fail(error);
  return Done(FileOp::open, SystemCalls::Open(path, flags, mode));
}

int FaultCalls::Close(int fd) {
  // A descriptor is let go whatever close says.
  const int error = ErrorFor(Next(FileOp::close, 0));
  const int result = SystemCalls::Close(fd);
  // Reported after the real close, so that the injected errno is the one the caller sees.
  if (error != 0) return Fail(error);
  return Done(FileOp::close, result);
}

ssize_t FaultCalls::Write(int fd, const void* buffer, std::size_t count) {
  const Fault fault = Next(FileOp::write, 0);
  // Half is rounded down: 7 bytes become 3. A single byte cannot be cut to a shorter nonzero
  // write, so it goes through whole.
  if (fault == Fault::shortWrite && count > 1) return Done(FileOp::write, SystemCalls::Write(fd, buffer, count / 2));
  if (const int error = ErrorFor(fault)) return Fail(error);
  return Done(FileOp::write, SystemCalls::Write(fd, buffer, count));
}

ssize_t FaultCalls::Pread(int fd, void* buffer, std::size_t count, off_t offset) {
  if (const int error = ErrorFor(Next(FileOp::pread, offset))) return Fail(error);
  return Done(FileOp::pread, SystemCalls::Pread(fd, buffer, count, offset));
}

ssize_t FaultCalls::Pwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
  const Fault fault = Next(FileOp::pwrite, offset);
  if (fault == Fault::shortWrite && count > 1) {
    return Done(FileOp::pwrite, SystemCalls::Pwrite(fd, buffer, count / 2, offset));
  }
  if (const int error = ErrorFor(fault)) return Fail(error);
  // Reached just before a full write; a call that was failed or shortened has already returned.
  if (beforePwrite) beforePwrite(fd, buffer, count, offset);
  return Done(FileOp::pwrite, SystemCalls::Pwrite(fd, buffer, count, offset));
}

int FaultCalls::Fsync(int fd) {
  if (const int error = ErrorFor(Next(FileOp::fsync, 0))) return Fail(error);
  return Done(FileOp::fsync, SystemCalls::Fsync(fd));
}

int FaultCalls::Fdatasync(int fd) {
  if (const int error = ErrorFor(Next(FileOp::fdatasync, 0))) return Fail(error);
  return Done(FileOp::fdatasync, SystemCalls::Fdatasync(fd));
}

int FaultCalls::Ftruncate(int fd, off_t length) {
  // The new length travels as the offset, so a decide hook can tell truncations apart.
  if (const int error = ErrorFor(Next(FileOp::ftruncate, length))) return Fail(error);
  return Done(FileOp::ftruncate, SystemCalls::Ftruncate(fd, length));
}

int FaultCalls::Fstat(int fd, struct stat& st) {
  if (const int error = ErrorFor(Next(FileOp::fstat, 0))) return Fail(error);
  return Done(FileOp::fstat, SystemCalls::Fstat(fd, st));
}

int FaultCalls::Stat(const char* path, struct stat& st) {
  if (const int error = ErrorFor(Next(FileOp::stat, 0))) return Fail(error);
  return Done(FileOp::stat, SystemCalls::Stat(path, st));
}

int FaultCalls::Lstat(const char* path, struct stat& st) {
  if (const int error = ErrorFor(Next(FileOp::lstat, 0))) return Fail(error);
  return Done(FileOp::lstat, SystemCalls::Lstat(path, st));
}

int FaultCalls::Fchmod(int fd, mode_t mode) {
  if (const int error = ErrorFor(Next(FileOp::fchmod, 0))) return Fail(error);
  return Done(FileOp::fchmod, SystemCalls::Fchmod(fd, mode));
}

int FaultCalls::Fchown(int fd, uid_t owner) {
  if (const int error = ErrorFor(Next(FileOp::fchown, 0))) return Fail(error);
  return Done(FileOp::fchown, SystemCalls::Fchown(fd, owner));
}

int FaultCalls::Access(const char* path, int mode) {
  if (const int error = ErrorFor(Next(FileOp::access, 0))) return Fail(error);
  return Done(FileOp::access, SystemCalls::Access(path, mode));
}

int FaultCalls::Rename(const char* from, const char* to) {
  if (const int error = ErrorFor(Next(FileOp::rename, 0))) return Fail(error);
  return Done(FileOp::rename, SystemCalls::Rename(from, to));
}

int FaultCalls::Unlink(const char* path) {
  if (const int error = ErrorFor(Next(FileOp::unlink, 0))) return Fail(error);
  return Done(FileOp::unlink, SystemCalls::Unlink(path));
}

int FaultCalls::Flock(int fd, int operation) {
  // Runs ahead of the fault decision, so it also sees unlocks and calls about to fail.
  if (beforeFlock) beforeFlock(operation);
  if (const int error = ErrorFor(Next(FileOp::flock, 0, (operation & LOCK_UN) != 0))) return Fail(error);
  // Without LOCK_NB the real call waits for the holder to let go instead of returning EWOULDBLOCK.
  return Done(FileOp::flock, SystemCalls::Flock(fd, blockingFlocks ? operation & ~LOCK_NB : operation));
}

int FaultCalls::SetLock(int fd, struct flock& lock) {
  if (lock.l_type == F_WRLCK && beforeWriteLock) beforeWriteLock();
  // The start of the locked range is passed as the offset, and F_UNLCK marks the call as a
  // release.
  if (const int error = ErrorFor(Next(FileOp::lock, lock.l_start, lock.l_type == F_UNLCK))) return Fail(error);
  return Done(FileOp::lock, SystemCalls::SetLock(fd, lock));
}

int FaultCalls::GetLock(int fd, struct flock& lock) {
  if (const int error = ErrorFor(Next(FileOp::getLock, lock.l_start))) return Fail(error);
  return Done(FileOp::getLock, SystemCalls::GetLock(fd, lock));
}

// Simulated time jumps by the whole pause at once: two pauses of 50 add 100 to nowMs. The hook
// runs after that, so it sees the new time. With realClock set, the counters and the hook are left
// alone.
void FaultCalls::PauseMs(int milliseconds) {
  if (realClock) return SystemCalls::PauseMs(milliseconds);
  ++pauses;
  nowMs += milliseconds;
  if (onPause) onPause();
  if (yieldOnPause) ::sched_yield();
}

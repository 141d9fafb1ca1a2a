// The tests' one seam of faults over the system calls: every call goes to
// the system but the one a test picks to fail, as SQLite's tests fail the
// n-th call of any kind. It keeps its own clock, which moves only when the
// code under test pauses, so that nothing waits for real.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>

#include "os/system_calls.h"

// The kinds of call the seam has.
enum class FileOp {
  open,
  close,
  write,
  pread,
  pwrite,
  fsync,
  fdatasync,
  ftruncate,
  fstat,
  stat,
  lstat,
  fchmod,
  fchown,
  access,
  rename,
  unlink,
  flock,
  lock,     // a byte range's lock taken or let go (F_OFD_SETLK)
  getLock,  // who holds one (F_OFD_GETLK)
};

enum class Fault {
  none,
  eio,          // the call fails with EIO and does nothing
  enospc,       // a write or flush fails with ENOSPC and does nothing
  shortWrite,   // a write stores only the first half of its bytes
  eintr,        // an interruptible call fails with EINTR and does nothing
  eperm,        // the call fails with EPERM and does nothing
  ewouldblock,  // a lock is held by another: the try fails with EWOULDBLOCK
};

const char* FaultName(Fault fault);
const char* FileOpName(FileOp op);

class FaultCalls : public SystemCalls {
 public:
  // Makes the n-th call from now (1-based) fail with fault, when the fault
  // can happen to that call; every other call goes through. With kind, the
  // n-th call of that kind.
  void FailNth(Fault fault, int n);
  void FailNth(Fault fault, int n, FileOp kind);
  // Makes every call of kind from now on fail with fault (none: none).
  void FailEvery(FileOp kind, Fault fault);

  // Calls since the last FailNth (of its kind, if it named one), and
  // whether its fault was injected.
  int calls = 0;
  bool fired = false;
  // When set, decides the fault of every call instead of FailNth.
  std::function<Fault(FileOp, off_t offset)> decide;
  // The kind of call the fault was injected into; for a lock call, whether
  // it was an unlock.
  FileOp firedOp = FileOp::open;
  bool firedOnUnlock = false;
  // Called before every try for an exclusive lock of a byte range.
  std::function<void()> beforeWriteLock;
  // Called before every flock call with its operation.
  std::function<void(int operation)> beforeFlock;
  // Called before every pwrite, with its arguments; the write is made when
  // it returns.
  std::function<void(int fd, const void* buffer, std::size_t count, off_t offset)> beforePwrite;
  // Called after every call that went through, with its kind.
  std::function<void(FileOp)> afterCall;
  // Flocks that wait as the system's do, LOCK_NB or not: another thread's
  // lock is waited for without the clock.
  bool blockingFlocks = false;

  // The virtual clock: it moves only when the code under test pauses, and
  // a pause lets other threads run if yieldOnPause. With realClock, the
  // system's clock and its pauses instead (for the crash and race loops,
  // whose processes wait for each other for real).
  std::int64_t nowMs = 0;
  int pauses = 0;
  std::function<void()> onPause;
  bool yieldOnPause = false;
  bool realClock = false;

  int Open(const char* path, int flags, mode_t mode) override;
  int Close(int fd) override;
  ssize_t Write(int fd, const void* buffer, std::size_t count) override;
  ssize_t Pread(int fd, void* buffer, std::size_t count, off_t offset) override;
  ssize_t Pwrite(int fd, const void* buffer, std::size_t count, off_t offset) override;
  int Fsync(int fd) override;
  int Fdatasync(int fd) override;
  int Ftruncate(int fd, off_t length) override;
  int Fstat(int fd, struct stat& st) override;
  int Stat(const char* path, struct stat& st) override;
  int Lstat(const char* path, struct stat& st) override;
  int Fchmod(int fd, mode_t mode) override;
  int Fchown(int fd, uid_t owner) override;
  int Access(const char* path, int mode) override;
  int Rename(const char* from, const char* to) override;
  int Unlink(const char* path) override;
  int Flock(int fd, int operation) override;
  int SetLock(int fd, struct flock& lock) override;
  int GetLock(int fd, struct flock& lock) override;
  std::int64_t NowMs() override { return realClock ? SystemCalls::NowMs() : nowMs; }
  void PauseMs(int milliseconds) override;

 private:
  // The fault of the next call of kind op (an unlock, when unlocking).
  Fault Next(FileOp op, off_t offset, bool unlocking = false);
  // The call's result once it went through.
  template <typename Result>
  Result Done(FileOp op, Result result) {
    if (afterCall) afterCall(op);
    return result;
  }

  Fault fault_ = Fault::none;
  int failAt_ = 0;
  bool ofKind_ = false;
  FileOp kind_ = FileOp::open;
  std::map<FileOp, Fault> every_;
};

// The one seam between the program's files and the system: every call the
// user base, the journal and the commands' output make goes through it, one
// virtual a call, so that a test can fail any of them (the n-th call of any
// kind, say) or run them on a clock of its own. The defaults are the plain
// POSIX calls; each returns what the call returns and leaves errno as the
// call left it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

class SystemCalls {
 public:
  virtual ~SystemCalls() = default;

  virtual int Open(const char* path, int flags, mode_t mode = 0);
  virtual int Close(int fd);
  virtual ssize_t Write(int fd, const void* buffer, std::size_t count);
  virtual ssize_t Pread(int fd, void* buffer, std::size_t count, off_t offset);
  virtual ssize_t Pwrite(int fd, const void* buffer, std::size_t count, off_t offset);
  virtual int Fsync(int fd);
  virtual int Fdatasync(int fd);
  virtual int Ftruncate(int fd, off_t length);
  virtual int Fstat(int fd, struct stat& st);
  virtual int Stat(const char* path, struct stat& st);
  virtual int Lstat(const char* path, struct stat& st);
  virtual int Fchmod(int fd, mode_t mode);
  virtual int Fchown(int fd, uid_t owner);
  // access(path, mode): whether this process may use path so.
  virtual int Access(const char* path, int mode);
  virtual int Rename(const char* from, const char* to);
  virtual int Unlink(const char* path);
  // flock(fd, operation), the whole-file lock; with LOCK_NB it never waits.
  virtual int Flock(int fd, int operation);
  // fcntl(fd, F_OFD_SETLK, &lock): a lock of a byte range; never waits.
  virtual int SetLock(int fd, struct flock& lock);
  // fcntl(fd, F_OFD_GETLK, &lock): who holds a lock that would conflict.
  virtual int GetLock(int fd, struct flock& lock);
  // The monotonic clock that bounds every wait, in milliseconds, and a
  // pause between two tries.
  virtual std::int64_t NowMs();
  virtual void PauseMs(int milliseconds);

  // The plain POSIX calls, for everyone who does not inject faults.
  static SystemCalls& Posix();
};

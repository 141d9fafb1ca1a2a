/*
 * Passes each virtual straight to its POSIX call or to the clock functions, with no retry and no
 * change to errno. Interrupted calls are therefore the business of the callers, such as the loops
 * in file_io. The class holds no state, so one shared object can serve everybody.
 */
#include "os/system_calls.h"

#include <sys/file.h>
#include <unistd.h>

#include <cstdio>

#include "os/clock.h"

int SystemCalls::Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int SystemCalls::Close(int fd) { return ::close(fd); }
ssize_t SystemCalls::Write(int fd, const void* buffer, std::size_t count) { return ::write(fd, buffer, count); }
ssize_t SystemCalls::Pread(int fd, void* buffer, std::size_t count, off_t offset) {
  return ::pread(fd, buffer, count, offset);
}
ssize_t SystemCalls::Pwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
  return ::pwrite(fd, buffer, count, offset);
}
int SystemCalls::Fsync(int fd) { return ::fsync(fd); }
int SystemCalls::Fdatasync(int fd) { return ::fdatasync(fd); }
int SystemCalls::Ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int SystemCalls::Fstat(int fd, struct stat& st) { return ::fstat(fd, &st); }
int SystemCalls::Stat(const char* path, struct stat& st) { return ::stat(path, &st); }
int SystemCalls::Lstat(const char* path, struct stat& st) { return ::lstat(path, &st); }
int SystemCalls::Fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
// A group of -1 tells fchown to leave the group as it is.
int SystemCalls::Fchown(int fd, uid_t owner) { return ::fchown(fd, owner, static_cast<gid_t>(-1)); }
int SystemCalls::Access(const char* path, int mode) { return ::access(path, mode); }
int SystemCalls::Rename(const char* from, const char* to) { return ::rename(from, to); }
int SystemCalls::Unlink(const char* path) { return ::unlink(path); }
int SystemCalls::Flock(int fd, int operation) { return ::flock(fd, operation); }
// The lock belongs to the open file description, not the process: closing another descriptor of
// the same file does not drop it.
int SystemCalls::SetLock(int fd, struct flock& lock) { return ::fcntl(fd, F_OFD_SETLK, &lock); }
// When nothing conflicts, l_type comes back as F_UNLCK.
int SystemCalls::GetLock(int fd, struct flock& lock) { return ::fcntl(fd, F_OFD_GETLK, &lock); }

std::int64_t SystemCalls::NowMs() { return SteadyMs(); }
void SystemCalls::PauseMs(int milliseconds) { PauseFor(milliseconds); }

SystemCalls& SystemCalls::Posix() {
  // Made at the first call, so it is ready even for other static initialisers.
  static SystemCalls posix;
  return posix;
}

/*
 * Turns single system calls, which may be interrupted or do part of the work, into whole
 * operations. The read and write loops go on from what is done until the span is complete, the
 * file ends or a call fails. Callers tell the failures apart by errno, so nothing may disturb it
 * between the failing call and the return. WaitWithBackOff does the same for a lock attempt,
 * bounded by the clock of calls.
 */
#include "os/file_io.h"

#include <algorithm>
#include <cerrno>

int OpenRetrying(SystemCalls& calls, const char* path, int flags, mode_t mode) {
  int fd = -1;
  do {
    fd = calls.Open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t ReadUpTo(SystemCalls& calls, int fd, void* buffer, std::size_t count, off_t offset) {
  auto* bytes = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    // After 60 of 100 bytes, the next call asks for 40 at offset + 60.
    const ssize_t n = calls.Pread(fd, bytes + done, count - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool ReadWhole(SystemCalls& calls, int fd, void* buffer, std::size_t count, off_t offset) {
  const ssize_t n = ReadUpTo(calls, fd, buffer, count, offset);
  if (n < 0) return false;
  if (static_cast<std::size_t>(n) == count) return true;
  errno = 0;  // the file ends inside the range
  return false;
}

bool WriteWhole(SystemCalls& calls, int fd, const void* buffer, std::size_t count, off_t offset) {
  const auto* bytes = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = calls.Pwrite(fd, bytes + done, count - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // A write of nothing sets no errno, and trying again could loop forever.
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAll(SystemCalls& calls, int fd, std::string_view text, int noProgress) {
  while (!text.empty()) {
    const ssize_t n = calls.Write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = noProgress;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool SyncData(SystemCalls& calls, int fd) {
  for (;;) {
    if (calls.Fdatasync(fd) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool SyncAll(SystemCalls& calls, int fd) {
  for (;;) {
    if (calls.Fsync(fd) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// The result of the sync is dropped, so a caller never learns that it failed.
void SyncDirectory(SystemCalls& calls, const std::string& dir) {
  const int fd = OpenRetrying(calls, dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  SyncAll(calls, fd);
  calls.Close(fd);
}

bool WaitWithBackOff(SystemCalls& calls, std::int64_t deadline, const std::function<int()>& attempt) {
  int pause = kFirstPauseMs;
  for (;;) {
    if (attempt() == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EACCES && errno != EWOULDBLOCK) return false;
    // Checked after an attempt, so even a deadline already past allows one try.
    if (calls.NowMs() >= deadline) {
      errno = EAGAIN;
      return false;
    }
    calls.PauseMs(pause);
    // Pauses run 1, 2, 4, 8, 16, 32, then 50 ms.
    pause = std::min(pause * 2, kLongestPauseMs);
  }
}

#include "cli/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool IsClosed(int fd) { return ::fcntl(fd, F_GETFD) < 0 && errno == EBADF; }

// Puts /dev/null on fd, which is closed; false if that cannot be done.
bool OpenNullOn(int fd) {
  int null = -1;
  do {
    null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  } while (null < 0 && errno == EINTR);
  if (null < 0) return false;
  if (null == fd) return true;  // the lowest free number: it is fd itself
  const bool moved = ::dup2(null, fd) == fd;
  ::close(null);
  return moved;
}

}  // namespace

StandardDescriptors OpenStandardDescriptors() {
  StandardDescriptors found;
  bool* closed[] = {&found.inputClosed, &found.outputClosed, &found.errorClosed};
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (!IsClosed(fd)) continue;
    *closed[fd] = true;
    if (!OpenNullOn(fd)) found.ok = false;
  }
  return found;
}

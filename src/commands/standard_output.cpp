#include "commands/standard_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kFlushAt = 1U << 16;

std::string outBuffer;
bool outClosedAtStart = false;
int outErrno = 0;  // the first write's failure, or 0

void WriteAll(std::string_view text) {
  if (outErrno != 0) return;
  if (outClosedAtStart) {
    if (!text.empty()) outErrno = EBADF;
    return;
  }
  while (!text.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      outErrno = n < 0 ? errno : EIO;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void StandardOutputWasClosed() { outClosedAtStart = true; }

void Out(std::string_view text) {
  if (outBuffer.empty() && text.size() >= kFlushAt / 2) {
    WriteAll(text);  // large enough to go as it is
    return;
  }
  outBuffer.append(text);
  if (outBuffer.size() >= kFlushAt) FlushOut();
}

void FlushOut() {
  WriteAll(outBuffer);
  outBuffer.clear();
}

bool OutputFailed() { return outErrno != 0; }

int FinishOutput(int status) {
  FlushOut();
  // A file system may report a failed write only when the file is closed.
  // The descriptor is taken again at once, so that nothing opened later
  // can become standard output.
  if (!outClosedAtStart) {
    if (::close(STDOUT_FILENO) != 0 && errno != EINTR && outErrno == 0) outErrno = errno;
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0 && null != STDOUT_FILENO) ::close(null);
  }
  if (outErrno == 0) return status;
  std::fprintf(stderr, "tarvik: standard output: %s\n", std::strerror(outErrno));
  return 2;
}

#include "commands/standard_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "os/file_io.h"

namespace {

constexpr std::size_t kFlushAt = 1U << 16;

std::string outBuffer;
bool outClosedAtStart = false;
int outErrno = 0;  // the first write's failure, or 0
SystemCalls* outCalls = &SystemCalls::Posix();

void WriteOut(std::string_view text) {
  if (outErrno != 0) return;
  if (outClosedAtStart) {
    if (!text.empty()) outErrno = EBADF;
    return;
  }
  if (!WriteAll(*outCalls, STDOUT_FILENO, text, EIO)) outErrno = errno;
}

}  // namespace

void StandardOutputWasClosed() { outClosedAtStart = true; }

void WriteOutputThrough(SystemCalls& calls) { outCalls = &calls; }

void Out(std::string_view text) {
  if (outBuffer.empty() && text.size() >= kFlushAt / 2) {
    WriteOut(text);  // large enough to go as it is
    return;
  }
  outBuffer.append(text);
  if (outBuffer.size() >= kFlushAt) FlushOut();
}

void FlushOut() {
  WriteOut(outBuffer);
  outBuffer.clear();
}

bool OutputFailed() { return outErrno != 0; }

int FinishOutput(int status) {
  FlushOut();
  // A file system may report a failed write only when the file is closed.
  // The descriptor is taken again at once, so that nothing opened later
  // can become standard output.
  if (!outClosedAtStart) {
    if (outCalls->Close(STDOUT_FILENO) != 0 && errno != EINTR && outErrno == 0) outErrno = errno;
    const int null = outCalls->Open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0 && null != STDOUT_FILENO) outCalls->Close(null);
  }
  if (outErrno == 0) return status;
  std::fprintf(stderr, "tarvik: standard output: %s\n", std::strerror(outErrno));
  return 2;
}

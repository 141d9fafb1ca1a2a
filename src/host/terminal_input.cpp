#include "host/terminal_input.h"

#include <unistd.h>

#include <cerrno>

#include "host/deadline.h"
#include "host/signal_pipe.h"

int TerminalInput::Read(int timeoutMs) {
  const Deadline deadline(timeoutMs);
  for (;;) {
    while (next_ < end_) {
      const int byte = buffer_[next_++];
      // Keys typed while the terminal is too small to show the screen
      // would act unseen: they are dropped.
      if (!terminal_.tooSmall()) return byte;
    }
    if (!terminal_.Wait(deadline)) return kNoByte;
    const ssize_t n = ::read(terminal_.inFd(), buffer_, sizeof buffer_);
    if (n > 0) {
      next_ = 0;
      end_ = static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    // End of file or an I/O error: the terminal hung up.
    throw Hangup{kHangupStatus};
  }
}

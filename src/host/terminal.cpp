#include "host/terminal.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/signal_pipe.h"

namespace {

// Opens the alternate screen; the renderer paints every cell after it.
constexpr std::string_view kEnterScreen = "\x1b[?1049h\x1b[H\x1b[2J";
// Colours and cursor back to the terminal's own, the alternate screen shut.
constexpr std::string_view kLeaveScreen = "\x1b[0m\x1b[?25h\x1b[?1049l";
// A door's caller has no alternate screen: colours and cursor back, and a
// clear screen for whatever the board shows next.
constexpr std::string_view kLeaveDoor = "\x1b[0m\x1b[?25h\x1b[2J\x1b[H";

}  // namespace

Terminal::Terminal(int inFd, int outFd, TerminalLink link) : inFd_(inFd), outFd_(outFd), link_(link) {}

Terminal::~Terminal() { Restore(); }

bool Terminal::Start(std::string& error) {
  if (link_ == TerminalLink::tty && ::tcgetattr(inFd_, &saved_) != 0) {
    error = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
    return false;
  }
  if (!InstallSignalHandlers(error)) return false;
  if (link_ == TerminalLink::tty && !EnterRawMode()) {
    error = std::string("cannot set the terminal's modes: ") + std::strerror(errno);
    SetModes(inFd_, saved_);
    RemoveSignalHandlers();
    return false;
  }
  started_ = true;
  return true;
}

void Terminal::Restore() noexcept {
  if (!started_) return;
  started_ = false;
  if (link_ == TerminalLink::tty) {
    LeaveRawMode();
  } else {
    WriteQuietly(leaveFirst_);
    WriteQuietly(kLeaveDoor);
  }
  RemoveSignalHandlers();
}

void Terminal::Attach(Display& display, const Screen& screen) {
  display_ = &display;
  screen_ = &screen;
}

bool Terminal::EnterRawMode() {
  if (!SetModes(inFd_, RawModes(saved_))) return false;
  raw_ = true;
  WriteQuietly(kEnterScreen);
  return true;
}

void Terminal::LeaveRawMode() noexcept {
  if (!raw_) return;
  WriteQuietly(leaveFirst_);
  WriteQuietly(kLeaveScreen);
  // Waits for the output to be sent and drops keys typed ahead, so that
  // they do not reach the shell.
  SetModes(inFd_, saved_);
  raw_ = false;
}

void Terminal::Suspend() {
  const bool wasRaw = raw_;
  LeaveRawMode();
  StopProcess();
  if (wasRaw) EnterRawMode();
}

void Terminal::HandleSignals() {
  if (!TakeAnySignal()) return;
  ThrowIfEndingSignal();
  bool repaint = false;
  if (TakeSignal(SIGTSTP)) {
    Suspend();
    repaint = true;
  }
  if (TakeSignal(SIGCONT)) {
    // Continued after a stop we did not see coming (SIGSTOP): the shell
    // may have set its own modes meanwhile.
    if (raw_) EnterRawMode();
    repaint = true;
  }
  if (TakeSignal(SIGWINCH)) repaint = true;
  if (repaint) CheckSize();
}

void Terminal::CheckSize() {
  int columns = kScreenColumns;
  int rows = kScreenRows;
  if (link_ == TerminalLink::tty && TerminalSize(outFd_, columns, rows) &&
      (columns < kMinimumColumns || rows < kMinimumRows)) {
    tooSmall_ = true;
    char notice[160];
    std::snprintf(notice, sizeof notice,
                  "\x1b[0m\x1b[2J\x1b[H\x1b[?25hTarvik needs a terminal of at least %dx%d; this one is %dx%d.",
                  kMinimumColumns, kMinimumRows, columns, rows);
    WriteAll(notice);
    return;
  }
  if (tooSmall_) {
    // Keys typed while the screen was hidden may still be on their way
    // through the terminal driver, behind the resize that shows it again:
    // they were typed unseen and are dropped with the rest.
    ::tcflush(inFd_, TCIFLUSH);
    tooSmall_ = false;
  }
  Repaint();
}

void Terminal::Repaint() {
  if (display_ == nullptr || screen_ == nullptr) return;
  // Whatever the terminal shows beyond our 80x25 goes as well.
  WriteAll("\x1b[0m\x1b[2J");
  display_->Invalidate();
  display_->Flush(*screen_);
}

bool Terminal::Wait(const Deadline& deadline, bool waitForInput) {
  for (;;) {
    HandleSignals();
    pollfd fds[2] = {{SignalWakeFd(), POLLIN, 0}, {waitForInput ? inFd_ : -1, POLLIN, 0}};
    const int ready = ::poll(fds, 2, deadline.PollTimeout());
    if (ready < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw Hangup{kHangupStatus};
    }
    if (fds[0].revents != 0) continue;  // a signal: acted on at the top
    if (fds[1].revents != 0) return true;
    // poll may wake a little before the time asked: only the steady clock
    // says the deadline has passed.
    if (deadline.Passed()) return false;
  }
}

void Terminal::Write(std::string_view bytes) {
  if (tooSmall_) return;
  WriteAll(bytes);
}

void Terminal::WriteAll(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(outFd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      ThrowIfEndingSignal();
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A non-blocking socket that is full: wait until it takes more. A
      // signal wakes the wait: an ending one ends the run; the others stay
      // noted for the next wait for a key, and their wake-up bytes are
      // taken out of the pipe so that this wait does not spin on them.
      pollfd fds[2] = {{outFd_, POLLOUT, 0}, {SignalWakeFd(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) throw Hangup{kHangupStatus};
      if (fds[1].revents != 0) DrainSignalPipe();
      ThrowIfEndingSignal();
      continue;
    }
    throw Hangup{kHangupStatus};
  }
}

bool Terminal::WriteQuietly(std::string_view bytes) noexcept {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(outFd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd fd = {outFd_, POLLOUT, 0};
      if (::poll(&fd, 1, 1000) > 0) continue;
    }
    return false;
  }
  return true;
}

#include "host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// Opens the alternate screen; the renderer paints every cell after it.
constexpr std::string_view kEnterScreen = "\x1b[?1049h\x1b[H\x1b[2J";
// Colours and cursor back to the terminal's own, the alternate screen shut.
constexpr std::string_view kLeaveScreen = "\x1b[0m\x1b[?25h\x1b[?1049l";
// A door's caller has no alternate screen: colours and cursor back, and a
// clear screen for whatever the board shows next.
constexpr std::string_view kLeaveDoor = "\x1b[0m\x1b[?25h\x1b[2J\x1b[H";

constexpr int kHangupStatus = 128 + SIGHUP;

constexpr int kEndingSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};
constexpr int kWatchedSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};
constexpr std::size_t kWatchedCount = sizeof kWatchedSignals / sizeof kWatchedSignals[0];

// What the handlers leave for the program. They touch nothing else.
int signalPipe[2] = {-1, -1};
volatile sig_atomic_t pendingAny = 0;
volatile sig_atomic_t pending[NSIG] = {};
struct sigaction previousActions[kWatchedCount];
struct sigaction previousPipeAction;

extern "C" void NoteSignal(int signo) {
  const int savedErrno = errno;
  if (signo > 0 && signo < NSIG) pending[signo] = 1;
  pendingAny = 1;
  const char byte = static_cast<char>(signo);
  if (::write(signalPipe[1], &byte, 1) < 0) {
    // The pipe is full: a wake-up is waiting already.
  }
  errno = savedErrno;
}

bool InstallHandlers() {
  if (::pipe2(signalPipe, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  pendingAny = 0;
  for (int signo : kWatchedSignals) pending[signo] = 0;
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked write returns EINTR
  for (std::size_t i = 0; i < kWatchedCount; ++i) ::sigaction(kWatchedSignals[i], &action, &previousActions[i]);
  // A peer that went away shows as EPIPE, not as a signal that kills.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &previousPipeAction);
  return true;
}

void RemoveHandlers() noexcept {
  for (std::size_t i = 0; i < kWatchedCount; ++i) ::sigaction(kWatchedSignals[i], &previousActions[i], nullptr);
  ::sigaction(SIGPIPE, &previousPipeAction, nullptr);
  ::close(signalPipe[0]);
  ::close(signalPipe[1]);
  signalPipe[0] = signalPipe[1] = -1;
}

// Throws Hangup for an ending signal that has arrived.
void ThrowIfEnding() {
  for (int signo : kEndingSignals) {
    if (pending[signo] != 0) {
      pending[signo] = 0;
      throw Hangup{128 + signo};
    }
  }
}

bool Take(int signo) {
  if (pending[signo] == 0) return false;
  pending[signo] = 0;
  return true;
}

using SteadyClock = std::chrono::steady_clock;

// Milliseconds left until deadline, for poll: -1 without a deadline.
int Remaining(bool forever, SteadyClock::time_point deadline) {
  if (forever) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

bool TerminalSize(int fd, int& columns, int& rows) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

Terminal::Terminal(int inFd, int outFd, TerminalLink link) : inFd_(inFd), outFd_(outFd), link_(link) {}

Terminal::~Terminal() { Restore(); }

bool Terminal::Start(std::string& error) {
  if (link_ == TerminalLink::tty && ::tcgetattr(inFd_, &saved_) != 0) {
    error = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
    return false;
  }
  if (!InstallHandlers()) {
    error = std::string("cannot set up signal handling: ") + std::strerror(errno);
    return false;
  }
  started_ = true;
  if (link_ == TerminalLink::tty) EnterRawMode();
  return true;
}

void Terminal::Restore() noexcept {
  if (!started_) return;
  started_ = false;
  if (link_ == TerminalLink::tty) {
    LeaveRawMode();
  } else {
    WriteQuietly(kLeaveDoor);
  }
  RemoveHandlers();
}

void Terminal::Attach(Display& display, const Screen& screen) {
  display_ = &display;
  screen_ = &screen;
}

void Terminal::EnterRawMode() {
  termios raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  // ISIG stays: Ctrl-C and Ctrl-\ end the run, Ctrl-Z suspends it.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(inFd_, TCSAFLUSH, &raw);
  raw_ = true;
  WriteQuietly(kEnterScreen);
}

void Terminal::LeaveRawMode() noexcept {
  if (!raw_) return;
  WriteQuietly(kLeaveScreen);
  // Waits for the output to be sent and drops keys typed ahead, so that
  // they do not reach the shell.
  while (::tcsetattr(inFd_, TCSAFLUSH, &saved_) != 0 && errno == EINTR) {
  }
  raw_ = false;
}

void Terminal::Suspend() {
  const bool wasRaw = raw_;
  LeaveRawMode();
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  struct sigaction ours {};
  ::sigaction(SIGTSTP, &standard, &ours);
  ::raise(SIGTSTP);  // stops here until SIGCONT
  ::sigaction(SIGTSTP, &ours, nullptr);
  if (wasRaw) EnterRawMode();
}

void Terminal::HandleSignals() {
  if (pendingAny == 0) return;
  pendingAny = 0;
  char drain[64];
  while (::read(signalPipe[0], drain, sizeof drain) > 0) {
  }
  ThrowIfEnding();
  bool repaint = false;
  if (Take(SIGTSTP)) {
    Suspend();
    repaint = true;
  }
  if (Take(SIGCONT)) {
    // Continued after a stop we did not see coming (SIGSTOP): the shell
    // may have set its own modes meanwhile.
    if (raw_) EnterRawMode();
    repaint = true;
  }
  if (Take(SIGWINCH)) repaint = true;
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
  tooSmall_ = false;
  Repaint();
}

void Terminal::Repaint() {
  if (display_ == nullptr || screen_ == nullptr) return;
  // Whatever the terminal shows beyond our 80x25 goes as well.
  WriteAll("\x1b[0m\x1b[2J");
  display_->Invalidate();
  display_->Flush(*screen_);
}

bool Terminal::Wait(int timeoutMs, bool waitForInput) {
  const bool forever = timeoutMs < 0;
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
  for (;;) {
    HandleSignals();
    pollfd fds[2] = {{signalPipe[0], POLLIN, 0}, {waitForInput ? inFd_ : -1, POLLIN, 0}};
    const int ready = ::poll(fds, 2, Remaining(forever, deadline));
    if (ready < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw Hangup{kHangupStatus};
    }
    if (fds[0].revents != 0) continue;  // a signal: acted on at the top
    if (fds[1].revents != 0) return true;
    if (ready == 0 && Remaining(forever, deadline) == 0) return false;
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
      ThrowIfEnding();
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A non-blocking socket that is full: wait until it takes more.
      pollfd fds[2] = {{outFd_, POLLOUT, 0}, {signalPipe[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) throw Hangup{kHangupStatus};
      ThrowIfEnding();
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

int TerminalInput::Read(int timeoutMs) {
  const bool forever = timeoutMs < 0;
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
  for (;;) {
    while (next_ < end_) {
      const int byte = buffer_[next_++];
      // Keys typed while the terminal is too small to show the screen
      // would act unseen: they are dropped.
      if (!terminal_.tooSmall()) return byte;
    }
    if (!terminal_.Wait(forever ? -1 : Remaining(false, deadline))) return kNoByte;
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

void TerminalClock::Sleep(std::uint32_t seconds) {
  const auto deadline = SteadyClock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const int left = Remaining(false, deadline);
    if (left <= 0) return;
    terminal_.Wait(left, false);
  }
}

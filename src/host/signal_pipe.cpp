/*
 * Turns asynchronous signals into notes that the program collects where it waits. NoteSignal marks
 * the signal and writes a byte that wakes a poll on SignalWakeFd; the Take functions and
 * ThrowIfEndingSignal then use up the notes in ordinary code. All of it is one process-wide state,
 * set up by InstallSignalHandlers and undone by RemoveSignalHandlers.
 */
#include "host/signal_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/keys.h"

namespace {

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
  // The write may change errno, which the interrupted code may be about to read.
  const int savedErrno = errno;
  // Noted before the byte is written, so that a woken program finds the note.
  if (signo > 0 && signo < NSIG) pending[signo] = 1;
  pendingAny = 1;
  const char byte = static_cast<char>(signo);
  if (::write(signalPipe[1], &byte, 1) < 0) {
    // The pipe is full: a wake-up is waiting already.
  }
  errno = savedErrno;
}

void ClosePipe() noexcept {
  ::close(signalPipe[0]);
  ::close(signalPipe[1]);
  signalPipe[0] = signalPipe[1] = -1;
}

// Puts back the first count watched signals' handlers.
void PutBack(std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i) ::sigaction(kWatchedSignals[i], &previousActions[i], nullptr);
}

}  // namespace

bool InstallSignalHandlers(std::string& error) {
  // Non-blocking, so a full pipe cannot hang the handler and DrainSignalPipe stops once the pipe
  // is empty.
  if (::pipe2(signalPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    error = std::string("cannot set up signal handling: ") + std::strerror(errno);
    return false;
  }
  pendingAny = 0;
  for (int signo : kWatchedSignals) pending[signo] = 0;
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked write returns EINTR
  for (std::size_t i = 0; i < kWatchedCount; ++i) {
    if (::sigaction(kWatchedSignals[i], &action, &previousActions[i]) != 0) {
      error = std::string("cannot set up signal handling: ") + std::strerror(errno);
      PutBack(i);
      ClosePipe();
      return false;
    }
  }
  // A peer that went away shows as EPIPE, not as a signal that kills.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (::sigaction(SIGPIPE, &ignore, &previousPipeAction) != 0) {
    error = std::string("cannot set up signal handling: ") + std::strerror(errno);
    PutBack(kWatchedCount);
    ClosePipe();
    return false;
  }
  return true;
}

void RemoveSignalHandlers() noexcept {
  // The handlers go first: NoteSignal must not write to a closed descriptor.
  PutBack(kWatchedCount);
  ::sigaction(SIGPIPE, &previousPipeAction, nullptr);
  ClosePipe();
}

int SignalWakeFd() { return signalPipe[0]; }

void DrainSignalPipe() noexcept {
  char drain[64];
  while (::read(signalPipe[0], drain, sizeof drain) > 0) {
  }
}

bool TakeAnySignal() noexcept {
  if (pendingAny == 0) return false;
  // Cleared before draining, so a signal landing in between sets it again and is seen by the next
  // call.
  pendingAny = 0;
  DrainSignalPipe();
  return true;
}

bool TakeSignal(int signo) noexcept {
  if (pending[signo] == 0) return false;
  pending[signo] = 0;
  return true;
}

void ThrowIfEndingSignal() {
  // Throws for the first one noted in list order and leaves the others noted; SIGTERM, 15, gives
  // status 143.
  for (int signo : kEndingSignals) {
    if (TakeSignal(signo)) throw Hangup{128 + signo};
  }
}

// With NoteSignal in place the raise would only be noted, so the default action is swapped in
// around it.
void StopProcess() {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  struct sigaction ours {};
  ::sigaction(SIGTSTP, &standard, &ours);
  ::raise(SIGTSTP);  // stops here until SIGCONT
  ::sigaction(SIGTSTP, &ours, nullptr);
}

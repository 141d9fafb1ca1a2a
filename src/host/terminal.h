// The terminal the program runs on, and what it does on the signals that
// end, stop and continue a run. A terminal is a tty (raw mode, the
// alternate screen, its size and resizes, suspend and continue), a door's
// pipe (80x25, no modes) or a door's telnet socket (80x25, no modes,
// telnet's escape on output).
//
// The signal handlers (host/signal_pipe.h) only note the signal and wake
// the program; the terminal acts on it where it waits (for a key or the
// clock):
//   SIGHUP, SIGTERM, SIGINT, SIGQUIT  the run ends with status 128 + signo
//                                     (Hangup is thrown, the module unwinds)
//   SIGTSTP                           the terminal is given back, we stop
//   SIGCONT                           raw mode again, the screen in full
//   SIGWINCH                          the screen in full, or a notice while
//                                     the terminal is smaller than 80x24
// A hangup (end of file or an I/O error on the terminal) ends the run as
// SIGHUP does.
#pragma once

#include <termios.h>

#include <string>
#include <string_view>
#include <utility>

#include "host/deadline.h"
#include "host/host.h"
#include "host/screen.h"
#include "host/tty_modes.h"

inline constexpr int kMinimumColumns = 80;
inline constexpr int kMinimumRows = 24;

enum class TerminalLink { tty, pipe, telnet };

class Terminal {
 public:
  // inFd and outFd stay open and are not closed here.
  Terminal(int inFd, int outFd, TerminalLink link);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Installs the signal handlers and, on a tty, saves its modes, sets raw
  // mode and opens the alternate screen. False with error set on failure;
  // nothing is left changed then.
  bool Start(std::string& error);
  // Gives the terminal back exactly as Start found it: modes, screen,
  // cursor, colours; the signal handlers as they were. Never throws; safe
  // to call more than once.
  void Restore() noexcept;

  // What to repaint after a resize or a continue.
  void Attach(Display& display, const Screen& screen);
  // Bytes sent first whenever the terminal is given back (the switch out
  // of its alternate character set, should a write have been cut short
  // inside it).
  void SendFirstOnLeave(std::string bytes) { leaveFirst_ = std::move(bytes); }

  // Sends the renderer's bytes, all of them (dropped while the terminal is
  // too small: the notice stays up). Throws Hangup if the peer is gone or
  // an ending signal arrives while the write is blocked.
  void Write(std::string_view bytes);

  // Waits until input can be read or the deadline has passed
  // (waitForInput false waits for the time only), acting on signals
  // meanwhile. True when input is there.
  bool Wait(const Deadline& deadline, bool waitForInput = true);

  int inFd() const { return inFd_; }
  // Below 80x24 since the last resize: keys are dropped, output held back.
  bool tooSmall() const { return tooSmall_; }

 private:
  void HandleSignals();
  bool EnterRawMode();
  void LeaveRawMode() noexcept;
  void Suspend();
  void CheckSize();
  void Repaint();
  void WriteAll(std::string_view bytes);
  bool WriteQuietly(std::string_view bytes) noexcept;

  int inFd_;
  int outFd_;
  TerminalLink link_;
  bool started_ = false;
  bool raw_ = false;
  bool tooSmall_ = false;
  termios saved_{};
  Display* display_ = nullptr;
  const Screen* screen_ = nullptr;
  std::string leaveFirst_;
};

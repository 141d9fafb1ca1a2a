// The signals that end, stop, continue and resize a run. The handlers only
// note the signal and write a byte to a pipe that wakes the program's poll;
// the program acts on what was noted where it waits.
#pragma once

#include <csignal>
#include <string>

// The exit status of a run ended by a hangup.
inline constexpr int kHangupStatus = 128 + SIGHUP;

// Installs the handlers for SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGTSTP,
// SIGCONT and SIGWINCH, and ignores SIGPIPE. False with error set if any
// of it fails; everything is put back as it was then.
bool InstallSignalHandlers(std::string& error);
// Puts back the handlers found at install and closes the pipe.
void RemoveSignalHandlers() noexcept;

// The pipe's read end: readable once a signal has been noted.
int SignalWakeFd();
// Empties the pipe; what was noted stays noted.
void DrainSignalPipe() noexcept;
// True once if any signal was noted since the last call (the pipe emptied).
bool TakeAnySignal() noexcept;
// True once if signo was noted since it was last taken.
bool TakeSignal(int signo) noexcept;
// Throws Hangup{128 + signo} for a noted ending signal.
void ThrowIfEndingSignal();

// Stops the process as SIGTSTP by default does, until SIGCONT; our handler
// is put back afterwards.
void StopProcess();

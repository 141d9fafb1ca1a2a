// The modes of a tty: its size, and raw mode set and taken back.
#pragma once

#include <termios.h>

// The size of the tty on fd; false if it is not a tty or gives no size.
bool TerminalSize(int fd, int& columns, int& rows);

// saved with raw mode's flags: bytes one by one, no echo, no translation;
// ISIG stays, so Ctrl-C, Ctrl-\ and Ctrl-Z still signal.
termios RawModes(const termios& saved);

// Sets modes on fd once the output is sent, dropping typed-ahead input;
// retried when a signal cuts it short. False on failure (errno set).
bool SetModes(int fd, const termios& modes) noexcept;

// The modes of a tty: raw mode set and taken back (its size is in
// os/terminal_size.h).
#pragma once

#include <termios.h>

#include "os/terminal_size.h"

// saved with raw mode's flags: bytes one by one, no echo, no translation;
// ISIG stays, so Ctrl-C, Ctrl-\ and Ctrl-Z still signal.
termios RawModes(const termios& saved);

// Sets modes on fd once the output is sent, dropping typed-ahead input;
// retried when a signal cuts it short. False on failure (errno set).
bool SetModes(int fd, const termios& modes) noexcept;

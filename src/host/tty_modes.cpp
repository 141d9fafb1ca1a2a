/*
 * Derives a tty's raw modes from its saved ones and applies either set.
 */
#include "host/tty_modes.h"

#include <cerrno>

termios RawModes(const termios& saved) {
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // CSIZE is a mask, so it is cleared before CS8 goes in.
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  // ISIG stays: Ctrl-C and Ctrl-\ end the run, Ctrl-Z suspends it.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
  // A read returns once one byte is there, with no timer.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

bool SetModes(int fd, const termios& modes) noexcept {
  for (;;) {
    if (::tcsetattr(fd, TCSAFLUSH, &modes) == 0) return true;
    if (errno != EINTR) return false;
  }
}

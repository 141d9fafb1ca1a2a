/*
 * Answers from isatty and the TIOCGWINSZ ioctl.
 */
#include "os/terminal_size.h"

#include <sys/ioctl.h>
#include <unistd.h>

bool IsTerminal(int fd) { return ::isatty(fd) != 0; }

bool TerminalSize(int fd, int& columns, int& rows) {
  winsize size{};
  // A zero side counts as no size; columns and rows then stay untouched.
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

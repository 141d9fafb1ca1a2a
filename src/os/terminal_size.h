// Whether a descriptor is a terminal, and how large it is.
#pragma once

bool IsTerminal(int fd);
// The size of the tty on fd; false if it is not a tty or gives no size.
bool TerminalSize(int fd, int& columns, int& rows);

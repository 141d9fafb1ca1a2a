// A run of the module on a real terminal: the terminal taken, the screen,
// renderer, key input and clock wired to a host, the terminal given back.
#pragma once

#include "cli/connection.h"
#include "host/host.h"

// Runs the module on connection with settings and users; with askCharset
// the terminal is asked its charset once it is in raw mode, and its answer
// takes the place of settings.charset. The exit status:
// the module's, 128 + signal for a run a signal ended, 2 when the terminal
// cannot be taken (one line on stderr), 1 after an unexpected failure.
int RunSession(const Connection& connection, HostSettings settings, UserBase& users, bool askCharset);

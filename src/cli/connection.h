// How the program reaches its sysop: the tty it was started on, or a
// door's pipe or telnet socket, checked before anything is changed.
#pragma once

#include <unistd.h>

#include <optional>
#include <string>

#include "cli/dropfile.h"
#include "host/terminal.h"

struct Connection {
  TerminalLink link = TerminalLink::tty;
  int inFd = STDIN_FILENO;
  int outFd = STDOUT_FILENO;
};

// The terminal to run on. False with error set when it cannot serve: a
// drop file's handle that is not a connected stream socket, standard input
// or output that is no terminal outside a door, a terminal below 80x24.
bool ChooseConnection(const std::optional<DropFile>& drop, Connection& connection, std::string& error);

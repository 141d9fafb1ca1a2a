#include "cli/connection.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

bool ChooseConnection(const std::optional<DropFile>& drop, Connection& connection, std::string& error) {
  if (drop && drop->connection == DropFile::Connection::telnetSocket) {
    struct stat st {};
    int type = 0;
    socklen_t length = sizeof type;
    if (::fstat(drop->socket, &st) != 0 || !S_ISSOCK(st.st_mode) ||
        ::getsockopt(drop->socket, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) {
      error = "the drop file's socket handle " + std::to_string(drop->socket) + " is not an open stream socket";
      return false;
    }
    // A listening socket would hand us callers of its own, not the one the
    // board connected.
    int listening = 0;
    length = sizeof listening;
    if (::getsockopt(drop->socket, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || listening != 0) {
      error = "the drop file's socket handle " + std::to_string(drop->socket) +
              " is a listening socket, not a caller's connection";
      return false;
    }
    // A socket that was never connected, or whose caller is gone, has no
    // peer: the board handed over no caller.
    struct sockaddr_storage peer {};
    socklen_t peerLength = sizeof peer;
    if (::getpeername(drop->socket, reinterpret_cast<struct sockaddr*>(&peer), &peerLength) != 0) {
      error = "the drop file's socket handle " + std::to_string(drop->socket) +
              " is not connected to a caller: " + std::strerror(errno);
      return false;
    }
    connection = Connection{TerminalLink::telnet, drop->socket, drop->socket};
    return true;
  }
  const bool inTty = ::isatty(STDIN_FILENO) != 0;
  const bool outTty = ::isatty(STDOUT_FILENO) != 0;
  if (drop && !(inTty && outTty)) {
    // A door on a pipe: the screen is 80x25 and there are no modes to set.
    connection = Connection{TerminalLink::pipe, STDIN_FILENO, STDOUT_FILENO};
    return true;
  }
  if (!inTty) {
    error = "standard input is not a terminal";
    return false;
  }
  if (!outTty) {
    error = "standard output is not a terminal";
    return false;
  }
  int columns = 0;
  int rows = 0;
  if (TerminalSize(STDOUT_FILENO, columns, rows) && (columns < kMinimumColumns || rows < kMinimumRows)) {
    error = "the terminal is " + std::to_string(columns) + "x" + std::to_string(rows) + "; tarvik needs at least " +
            std::to_string(kMinimumColumns) + "x" + std::to_string(kMinimumRows);
    return false;
  }
  connection = Connection{TerminalLink::tty, STDIN_FILENO, STDOUT_FILENO};
  return true;
}

// The drop file a BBS writes for a door: DOOR32.SYS or DOOR.SYS.
#pragma once

#include <optional>
#include <string>

struct DropFile {
  enum class Connection { standardIo, telnetSocket };
  Connection connection = Connection::standardIo;
  int socket = -1;  // the telnet socket's descriptor
  int node = 1;
};

// Reads the drop file at path. DOOR32.SYS: line 1 the comm type (0 local,
// on standard input and output; 2 a telnet socket, its descriptor on line
// 2), line 11 the node number. DOOR.SYS: line 1 the port ("COM0:" local),
// line 4 the node number; the door talks on standard input and output.
// Which of the two it is goes by the file's name, else by its first line.
// Nothing (error set) if the file cannot be read or does not make sense.
std::optional<DropFile> ReadDropFile(const std::string& path, std::string& error);

// The drop file a BBS writes for a door: DOOR32.SYS or DOOR.SYS.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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
// Only a regular file of at most kDropFileMaxBytes is read; a FIFO, a
// device or a directory is refused without waiting on it.
std::optional<DropFile> ReadDropFile(const std::string& path, std::string& error);

inline constexpr std::size_t kDropFileMaxBytes = 64 * 1024;

// The contents of the drop file at path, under the rules above.
std::optional<std::string> ReadDropFileBytes(const std::string& path, std::string& error);
// The contents of a drop file open on fd, read from where fd stands to its
// end: refused (error set, naming path) when it holds more than
// kDropFileMaxBytes by now, whatever its size was when looked at.
std::optional<std::string> ReadDropFileContent(int fd, const std::string& path, std::string& error);
// Makes sense of a drop file's bytes; path gives its name (which of the two
// kinds it is) and is named in the error.
std::optional<DropFile> ParseDropFile(const std::string& path, std::string_view bytes, std::string& error);

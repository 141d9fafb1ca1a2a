#include "cli/dropfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "records/quoted_input.h"

namespace {

// Also removes the carriage return that lines ending in CR LF keep after the split at the newline.
// Text of nothing but spaces becomes empty, which ParseDropFile treats as a missing line.
std::string Trim(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
  return text.substr(first, last - first);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A whole decimal number from 0 to limit.
std::optional<long> WholeNumber(const std::string& text, long limit) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > limit) return std::nullopt;
  return value;
}

// A line of the file as an error message quotes it: bytes that are not
// printable ASCII as \xNN, so the file cannot send codes to the terminal,
// and a long line cut short.
std::string Quoted(const std::string& text) {
  constexpr std::size_t kShown = 40;
  static const char kHex[] = "0123456789ABCDEF";
  std::string quoted;
  // The limit counts bytes of the input, so 40 unprintable ones become 160 characters. An escape
  // byte, 0x1B, is shown as \x1B.
  for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      quoted.push_back(static_cast<char>(byte));
    } else {
      quoted += "\\x";
      quoted.push_back(kHex[byte >> 4]);
      quoted.push_back(kHex[byte & 0x0F]);
    }
  }
  if (text.size() > kShown) quoted += "...";
  return quoted;
}

// Takes "COM1" and "com12:", but not "COM:", which has no digit, nor "COM1:x", which goes on after
// the colon.
bool IsComPort(const std::string& line) {
  const std::string lower = Lower(line);
  if (lower.size() < 4 || lower.compare(0, 3, "com") != 0) return false;
  std::size_t i = 3;
  while (i < lower.size() && std::isdigit(static_cast<unsigned char>(lower[i]))) ++i;
  return i > 3 && (i == lower.size() || (lower[i] == ':' && i + 1 == lower.size()));
}

std::string TooLarge(const std::string& path) {
  return "drop file " + QuotedInput(path) + " is larger than " + std::to_string(kDropFileMaxBytes) + " bytes";
}

// The first 64 lines of the file, each without the blanks around it.
std::vector<std::string> SplitLines(std::string_view bytes) {
  constexpr std::size_t kMostLines = 64;
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < bytes.size() && lines.size() < kMostLines;) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    lines.push_back(Trim(std::string(bytes.substr(start, end - start))));
    start = end + 1;
  }
  return lines;
}

// Whether the file is a DOOR32.SYS (true) or a DOOR.SYS (false): by its
// name, else by its first line; nothing when neither tells.
std::optional<bool> IsDoor32(const std::string& path, const std::vector<std::string>& lines) {
  const std::size_t slash = path.find_last_of('/');
  const std::string name = Lower(slash == std::string::npos ? path : path.substr(slash + 1));
  if (name == "door32.sys") return true;
  if (name == "door.sys") return false;
  if (!lines.empty() && IsComPort(lines[0])) return false;
  if (!lines.empty() && lines[0].size() == 1 && std::isdigit(static_cast<unsigned char>(lines[0][0]))) return true;
  return std::nullopt;
}

// The lines of a drop file, taken by their 1-based numbers; what is missing
// or malformed sets the error, naming the file and the line.
class DropLines {
 public:
  DropLines(const std::string& path, std::vector<std::string> lines, std::string& error)
      : path_(path), lines_(std::move(lines)), error_(error) {}

  const std::vector<std::string>& lines() const { return lines_; }

  std::optional<std::string> Line(std::size_t number, const char* what) const {
    if (lines_.size() < number || lines_[number - 1].empty()) {
      error_ = "drop file " + QuotedInput(path_) + " has no " + what + " on line " + std::to_string(number);
      return std::nullopt;
    }
    return lines_[number - 1];
  }

  std::optional<long> Number(std::size_t lineNumber, const char* what, long limit) const {
    const std::optional<std::string> text = Line(lineNumber, what);
    if (!text) return std::nullopt;
    const std::optional<long> value = WholeNumber(*text, limit);
    if (!value) {
      error_ = "drop file " + QuotedInput(path_) + ": line " + std::to_string(lineNumber) + " should be the " + what + ", not '" +
               Quoted(*text) + "'";
    }
    return value;
  }

  void Refuse(const std::string& why) const { error_ = "drop file " + QuotedInput(path_) + ": " + why; }

 private:
  const std::string& path_;
  std::vector<std::string> lines_;
  std::string& error_;
};

// DOOR32.SYS: line 1 the comm type, line 2 the socket for comm type 2,
// line 11 the node.
std::optional<DropFile> ParseDoor32(const DropLines& lines) {
  DropFile drop;
  const std::optional<long> comm = lines.Number(1, "comm type", 9);
  if (!comm) return std::nullopt;
  if (*comm == 2) {
    const std::optional<long> handle = lines.Number(2, "socket handle", 1L << 20);
    if (!handle) return std::nullopt;
    drop.connection = DropFile::Connection::telnetSocket;
    drop.socket = static_cast<int>(*handle);
  } else if (*comm != 0) {
    lines.Refuse("comm type " + std::to_string(*comm) + " is not supported (0 local and 2 telnet are)");
    return std::nullopt;
  }
  const std::optional<long> node = lines.Number(11, "node number", 65535);
  if (!node) return std::nullopt;
  drop.node = static_cast<int>(*node);
  return drop;
}

// DOOR.SYS: line 1 the port, line 4 the node.
std::optional<DropFile> ParseDoorSys(const DropLines& lines) {
  DropFile drop;
  if (!lines.Line(1, "port")) return std::nullopt;
  const std::optional<long> node = lines.Number(4, "node number", 65535);
  if (!node) return std::nullopt;
  drop.node = static_cast<int>(*node);
  return drop;
}

}  // namespace

std::optional<std::string> ReadDropFileBytes(const std::string& path, std::string& error) {
  // O_NONBLOCK: opening a FIFO without a writer returns at once instead of
  // waiting for one; what is not a regular file is refused before a read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = "cannot read drop file " + QuotedInput(path) + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = "cannot read drop file " + QuotedInput(path) + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    error = "drop file " + QuotedInput(path) + " is not a regular file";
    return std::nullopt;
  }
  if (info.st_size > static_cast<off_t>(kDropFileMaxBytes)) {
    error = TooLarge(path);
    return std::nullopt;
  }
  return ReadDropFileContent(fd, path, error);
}

std::optional<std::string> ReadDropFileContent(int fd, const std::string& path, std::string& error) {
  // One byte more than the limit is asked for, so that a file that grew
  // after its size was looked at is refused, not cut.
  std::string bytes(kDropFileMaxBytes + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = "cannot read drop file " + QuotedInput(path) + ": " + std::strerror(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kDropFileMaxBytes) {
    error = TooLarge(path);
    return std::nullopt;
  }
  bytes.resize(got);
  return bytes;
}

std::optional<DropFile> ReadDropFile(const std::string& path, std::string& error) {
  const std::optional<std::string> bytes = ReadDropFileBytes(path, error);
  if (!bytes) return std::nullopt;
  return ParseDropFile(path, *bytes, error);
}

std::optional<DropFile> ParseDropFile(const std::string& path, std::string_view bytes, std::string& error) {
  const DropLines lines(path, SplitLines(bytes), error);
  const std::optional<bool> door32 = IsDoor32(path, lines.lines());
  if (!door32) {
    error = "drop file " + QuotedInput(path) + " is neither a DOOR32.SYS nor a DOOR.SYS";
    return std::nullopt;
  }
  return *door32 ? ParseDoor32(lines) : ParseDoorSys(lines);
}

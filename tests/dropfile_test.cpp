#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/dropfile.h"
#include "test_host.h"

namespace {

// A DOOR32.SYS as boards write it, CR LF line ends.
std::string Door32(const std::string& comm, const std::string& handle, const std::string& node) {
  return comm + "\r\n" + handle + "\r\n38400\r\nMystic 1.12\r\n17\r\nGreta Holmqvist\r\nNightowl\r\n50\r\n" +
         "45\r\n1\r\n" + node + "\r\n";
}

std::string DoorSys(const std::string& port, const std::string& node) {
  return port + "\r\n38400\r\n8\r\n" + node + "\r\n38400\r\nY\r\nY\r\nY\r\nY\r\nGreta Holmqvist\r\nUppsala\r\n";
}

// Writes content to a file of that name in dir (its path in path) and reads
// it as a drop file.
std::optional<DropFile> ReadWritten(const TempDir& dir, const std::string& name, const std::string& content,
                                    std::string& path, std::string& error) {
  path = dir.path() + name;
  std::ofstream(path, std::ios::binary) << content;
  return ReadDropFile(path, error);
}

}  // namespace

TEST(DropFile, ReadsDoor32AndDoorSys) {
  struct Case {
    const char* name;
    std::string content;
    DropFile::Connection connection;
    int socket;
    int node;
  };
  using C = DropFile::Connection;
  const std::vector<Case> cases = {
      {"DOOR32.SYS", Door32("0", "0", "3"), C::standardIo, -1, 3},
      {"door32.sys", Door32("2", "7", "12"), C::telnetSocket, 7, 12},
      {"DOOR.SYS", DoorSys("COM0:", "4"), C::standardIo, -1, 4},
      {"door.sys", DoorSys("COM1:", "65535"), C::standardIo, -1, 65535},
      // Other names go by the first line.
      {"node5.drop", Door32("2", "9", "5"), C::telnetSocket, 9, 5},
      {"node6.drop", DoorSys("COM2", "6"), C::standardIo, -1, 6},
      {"node7.drop", DoorSys("com12:", "7"), C::standardIo, -1, 7},
      {"DOOR32.SYS", "0\n0\n9600\nBBS\n1\nA\nB\n10\n60\n1\n2\n", C::standardIo, -1, 2},
      // Each number at its limits: ten digits at most, the node 0 to
      // 65535, the socket up to 2^20.
      {"DOOR32.SYS", Door32("2", "1048576", "0"), C::telnetSocket, 1048576, 0},
      {"DOOR32.SYS", Door32("2", "0", "0000065535"), C::telnetSocket, 0, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.content);
    TempDir dir;
    std::string path;
    std::string error;
    const std::optional<DropFile> drop = ReadWritten(dir, c.name, c.content, path, error);
    ASSERT_TRUE(drop) << error;
    EXPECT_EQ(drop->connection, c.connection);
    EXPECT_EQ(drop->socket, c.socket);
    EXPECT_EQ(drop->node, c.node);
  }
}

// A drop file that makes no sense is refused in one line naming the file
// and the line; a line quoted in it shows every byte that is not printable
// ASCII (control bytes, DEL, C1 codes such as the CSI 0x9B, the upper half)
// as \xNN, and only its first 40 characters.
TEST(DropFile, RefusesWhatMakesNoSenseAndQuotesNoCodes) {
  struct Case {
    const char* name;
    std::string content;
    std::string error;  // after "drop file <path>"
  };
  const std::string forty(40, 'a');
  const std::vector<Case> cases = {
      {"DOOR32.SYS", Door32("1", "3", "1"), ": comm type 1 is not supported (0 local and 2 telnet are)"},
      {"DOOR32.SYS", Door32("9", "3", "1"), ": comm type 9 is not supported (0 local and 2 telnet are)"},
      {"DOOR32.SYS", Door32("10", "3", "1"), ": line 1 should be the comm type, not '10'"},
      {"DOOR32.SYS", Door32("2", "sock", "1"), ": line 2 should be the socket handle, not 'sock'"},
      {"DOOR32.SYS", Door32("2", "1048577", "1"), ": line 2 should be the socket handle, not '1048577'"},
      {"DOOR32.SYS", Door32("0", "0", "65536"), ": line 11 should be the node number, not '65536'"},
      {"DOOR32.SYS", Door32("0", "0", "-1"), ": line 11 should be the node number, not '-1'"},
      {"DOOR32.SYS", Door32("0", "0", "00000000003"), ": line 11 should be the node number, not '00000000003'"},
      {"DOOR.SYS", DoorSys("COM0:", "x4"), ": line 4 should be the node number, not 'x4'"},
      {"DOOR32.SYS", Door32("2", "\x1B[2J\x07", "1"), ": line 2 should be the socket handle, not '\\x1B[2J\\x07'"},
      {"DOOR32.SYS", Door32("2", "\x9B" "2J\x85\x1F~\x7F\xFF", "1"),
       ": line 2 should be the socket handle, not '\\x9B2J\\x85\\x1F~\\x7F\\xFF'"},
      {"DOOR32.SYS", Door32("2", forty, "1"), ": line 2 should be the socket handle, not '" + forty + "'"},
      {"DOOR32.SYS", Door32("2", forty + "\x9B", "1"),
       ": line 2 should be the socket handle, not '" + forty + "...'"},
      {"DOOR32.SYS", "0\r\n0\r\n38400\r\n", " has no node number on line 11"},
      {"DOOR32.SYS", Door32("2", "", "1"), " has no socket handle on line 2"},
      {"DOOR.SYS", "COM0:\r\n38400\r\n", " has no node number on line 4"},
      {"DOOR.SYS", "\r\n38400\r\n8\r\n4\r\n", " has no port on line 1"},
      {"node.drop", "hello\nworld\n", " is neither a DOOR32.SYS nor a DOOR.SYS"},
      {"node.drop", DoorSys("COM", "4"), " is neither a DOOR32.SYS nor a DOOR.SYS"},
      {"node.drop", DoorSys("COM1:x", "4"), " is neither a DOOR32.SYS nor a DOOR.SYS"},
      {"node.drop", Door32("12", "0", "4"), " is neither a DOOR32.SYS nor a DOOR.SYS"},
      {"empty.drop", "", " is neither a DOOR32.SYS nor a DOOR.SYS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.content);
    TempDir dir;
    std::string path;
    std::string error;
    EXPECT_FALSE(ReadWritten(dir, c.name, c.content, path, error));
    EXPECT_EQ(error, "drop file " + path + c.error);
  }
  std::string error;
  EXPECT_FALSE(ReadDropFile("/nonexistent/DOOR32.SYS", error));
  EXPECT_EQ(error, "cannot read drop file /nonexistent/DOOR32.SYS: No such file or directory");
}

// Only a regular file of at most 64 KiB is read. A device that never ends,
// a FIFO that nobody writes and a directory are refused at once, with the
// path and the reason on one line.
TEST(DropFile, RefusesWhatIsNotASmallRegularFile) {
  TempDir dir;
  const std::string fifo = dir.path() + "DOOR32.SYS";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string large = dir.path() + "large.drop";
  std::string content = Door32("0", "0", "3");
  content.append(kDropFileMaxBytes + 1 - content.size(), ' ');
  std::ofstream(large, std::ios::binary) << content;
  struct Case {
    std::string path;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"/dev/zero", "is not a regular file"},
      {fifo, "is not a regular file"},
      {dir.path(), "is not a regular file"},
      {large, "is larger than 65536 bytes"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ReadDropFile(c.path, error)) << c.path;
    EXPECT_EQ(error, "drop file " + c.path + " " + c.reason);
  }
}

// A drop file of exactly 64 KiB is read whole: its lines count, however
// long the padding after them.
TEST(DropFile, ReadsAFileOfExactlyTheLimit) {
  TempDir dir;
  const std::string path = dir.path() + "DOOR32.SYS";
  std::string content = Door32("2", "5", "9");
  content.append(kDropFileMaxBytes - content.size(), 'x');
  std::ofstream(path, std::ios::binary) << content;
  ASSERT_EQ(std::filesystem::file_size(path), kDropFileMaxBytes);
  std::string error;
  const std::optional<DropFile> drop = ReadDropFile(path, error);
  ASSERT_TRUE(drop) << error;
  EXPECT_EQ(drop->socket, 5);
  EXPECT_EQ(drop->node, 9);
  const std::optional<std::string> bytes = ReadDropFileBytes(path, error);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, content);
}

// A file that grows past the limit after its size was looked at is refused
// as a larger one is, never read cut at the limit; one that grows up to the
// limit is read whole.
TEST(DropFile, AFileThatGrowsAfterTheSizeCheckIsRefused) {
  for (const std::size_t size : {kDropFileMaxBytes, kDropFileMaxBytes + 1}) {
    SCOPED_TRACE(size);
    TempDir dir;
    const std::string path = dir.path() + "DOOR32.SYS";
    std::string content = Door32("0", "0", "3");
    std::ofstream(path, std::ios::binary) << content;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The board appends after the size was checked.
    content.append(size - content.size(), ' ');
    std::ofstream(path, std::ios::binary) << content;
    ASSERT_EQ(std::filesystem::file_size(path), size);
    std::string error;
    const std::optional<std::string> bytes = ReadDropFileContent(fd, path, error);
    ::close(fd);
    if (size <= kDropFileMaxBytes) {
      ASSERT_TRUE(bytes) << error;
      EXPECT_EQ(*bytes, content);
    } else {
      EXPECT_FALSE(bytes);
      EXPECT_EQ(error, "drop file " + path + " is larger than 65536 bytes");
    }
  }
}

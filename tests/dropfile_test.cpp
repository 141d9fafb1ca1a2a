#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace

TEST(DropFile, ReadsDoor32AndDoorSys) {
  struct Case {
    const char* name;
    std::string content;
    bool ok;
    DropFile::Connection connection;
    int socket;
    int node;
    const char* error;  // a part of the message when !ok
  };
  using C = DropFile::Connection;
  const std::vector<Case> cases = {
      {"DOOR32.SYS", Door32("0", "0", "3"), true, C::standardIo, -1, 3, ""},
      {"door32.sys", Door32("2", "7", "12"), true, C::telnetSocket, 7, 12, ""},
      {"DOOR.SYS", DoorSys("COM0:", "4"), true, C::standardIo, -1, 4, ""},
      {"door.sys", DoorSys("COM1:", "65535"), true, C::standardIo, -1, 65535, ""},
      // Other names go by the first line.
      {"node5.drop", Door32("2", "9", "5"), true, C::telnetSocket, 9, 5, ""},
      {"node6.drop", DoorSys("COM2", "6"), true, C::standardIo, -1, 6, ""},
      {"DOOR32.SYS", "0\n0\n9600\nBBS\n1\nA\nB\n10\n60\n1\n2\n", true, C::standardIo, -1, 2, ""},
      {"DOOR32.SYS", Door32("1", "3", "1"), false, C::standardIo, -1, 0, "comm type 1"},
      {"DOOR32.SYS", Door32("2", "sock", "1"), false, C::standardIo, -1, 0, "socket handle"},
      {"DOOR32.SYS", Door32("0", "0", "65536"), false, C::standardIo, -1, 0, "node number"},
      // A line quoted in the message shows its control bytes as text.
      {"DOOR32.SYS", Door32("2", "\x1B[2J\x07", "1"), false, C::standardIo, -1, 0, "not '\\x1B[2J\\x07'"},
      {"DOOR32.SYS", Door32("0", "0", "-1"), false, C::standardIo, -1, 0, "node number"},
      {"DOOR32.SYS", "0\r\n0\r\n38400\r\n", false, C::standardIo, -1, 0, "line 11"},
      {"DOOR.SYS", "COM0:\r\n38400\r\n", false, C::standardIo, -1, 0, "line 4"},
      {"node.drop", "hello\nworld\n", false, C::standardIo, -1, 0, "neither"},
      {"empty.drop", "", false, C::standardIo, -1, 0, "neither"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.path() + c.name;
    std::ofstream(path, std::ios::binary) << c.content;
    std::string error;
    const std::optional<DropFile> drop = ReadDropFile(path, error);
    ASSERT_EQ(drop.has_value(), c.ok) << c.name << " " << c.content << " " << error;
    if (c.ok) {
      EXPECT_EQ(drop->connection, c.connection) << c.name;
      EXPECT_EQ(drop->socket, c.socket) << c.name;
      EXPECT_EQ(drop->node, c.node) << c.name;
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
      EXPECT_NE(error.find(path), std::string::npos) << error;
    }
  }
  std::string error;
  EXPECT_FALSE(ReadDropFile("/nonexistent/DOOR32.SYS", error));
  EXPECT_NE(error.find("/nonexistent/DOOR32.SYS"), std::string::npos);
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

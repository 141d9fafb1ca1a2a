// The binary as a BBS door: over a telnet socket named by a DOOR32.SYS,
// and on pipes with a DOOR.SYS.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "cli/connection.h"
#include "support/base_dir.h"
#include "journal/journal.h"
#include "pty_harness.h"
#include "test_host.h"
#include "vterm_screen.h"

namespace {

const std::string kBinary = TARVIK_BINARY;

// What a telnet client makes of the door's bytes: IAC IAC is 0xFF, CR NUL
// a CR. Counts any other IAC in `strays`.
struct TelnetClient {
  std::string Decode(std::string_view bytes) {
    std::string data;
    for (char c : bytes) {
      const auto b = static_cast<unsigned char>(c);
      if (iac) {
        iac = false;
        if (b == 0xFF) {
          data.push_back(c);
        } else {
          ++strays;
        }
        continue;
      }
      if (b == 0xFF) {
        iac = true;
        continue;
      }
      if (afterCr && b == 0) {
        afterCr = false;
        continue;
      }
      afterCr = b == '\r';
      data.push_back(c);
    }
    return data;
  }
  bool iac = false;
  bool afterCr = false;
  int strays = 0;
};

// The door on one end of a socket pair, the handle in a DOOR32.SYS of comm
// type 2 for node 7 in dir; the test is the caller on the other end. The
// caller's terminal decodes UTF-8 or takes single bytes as glyphs.
ChildProgram DoorOnSocket(const TempDir& dir, const std::string& users, bool utf8,
                          const std::vector<std::string>& env = {}) {
  int sockets[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
  const int doorEnd = sockets[1];
  WriteText(dir.path() + "DOOR32.SYS", "2\r\n" + std::to_string(doorEnd) +
                                           "\r\n38400\r\nMystic 1.12\r\n2\r\nMara Lindqvist\r\nNightowl\r\n"
                                           "255\r\n60\r\n1\r\n7\r\n");
  return ChildProgram::WithFds({kBinary, "--users", users, "--dropfile", dir.path() + "DOOR32.SYS"}, -1, -1, doorEnd,
                               sockets[0], sockets[0], utf8, env);
}

}  // namespace

TEST(Door, TelnetSocketFromDoor32BrowseEditSave) {
  using namespace std::string_literals;
  TempDir dir;
  const std::string users = dir.path() + "users.bin";
  std::vector<UserRecord> records = ThreeRecords();
  // A glyph whose code page 437 byte is telnet's IAC.
  SetText(records[1].alias, "Night\xFFowl");
  WriteFileBytes(users, UserBaseBytes(records));

  ChildProgram door = DoorOnSocket(dir, users, /*utf8=*/false, {kShortPauses});
  TelnetClient client;
  door.filter = [&client](std::string_view bytes) { return client.Decode(bytes); };

  // What a client says first: its window size and terminal type offers.
  door.Send("\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0\xff\xfb\x18"s);
  ASSERT_TRUE(door.WaitForText("Back to BBS")) << door.screen().Dump() << door.errors();
  EXPECT_NE(door.screen().Row(1).find("Record 0001"), std::string::npos) << door.screen().Dump();

  // Down, with a subnegotiation in the middle of its escape sequence.
  door.Send("\x1b[\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0" "B"s);
  ASSERT_TRUE(door.WaitForText("Record 0002")) << door.screen().Dump();
  EXPECT_NE(door.output().find("\xff\xff" "owl"), std::string::npos) << "IAC not doubled";

  door.Send("\r\n");  // Enter, as CR LF
  ASSERT_TRUE(door.WaitForText("Some options require numeric input")) << door.screen().Dump();
  door.Send("a");
  door.Send("Quinn \xff\xf1Harlow");  // a NOP among the letters
  ASSERT_TRUE(door.WaitForText("Quinn Harlow")) << door.screen().Dump();
  door.Send("\r\0"s);  // Enter, as CR NUL
  door.Send("\x1b");
  ASSERT_TRUE(door.WaitForText("save now ??")) << door.screen().Dump();
  door.Send("\r\n");  // the default: yes
  ASSERT_TRUE(door.WaitFor([&] { return !door.screen().Contains("save now ??"); })) << door.screen().Dump();
  door.Send("\x1b");
  ASSERT_TRUE(door.WaitFor([&] { return door.output().find("seconds to overthink") != std::string::npos; }))
      << door.screen().Dump();
  EXPECT_EQ(door.WaitExit(), 0) << door.errors();
  EXPECT_EQ(door.errors(), "");
  EXPECT_EQ(client.strays, 0);

  // Record 1's name changed, and not one other byte of the file.
  std::vector<std::uint8_t> expected = UserBaseBytes(records);
  const char name[] = "Quinn Harlow";
  std::memcpy(expected.data() + kUserRecordSize + offsetof(UserRecord, name), name, sizeof name);
  EXPECT_EQ(ReadFileBytes(users), expected);
  EXPECT_TRUE(FileExists(dir.path() + "USERDOES.7"));

  // The save went into the journal first, as the screen's on node 7.
  std::string error;
  auto journal = Journal::Open(dir.path() + Journal::kFileName, error);
  ASSERT_TRUE(journal) << error;
  const JournalContents contents = journal->Read();
  ASSERT_EQ(contents.entries.size(), 1u);
  const JournalEntry& entry = contents.entries[0];
  EXPECT_EQ(entry.source, "screen");
  EXPECT_EQ(entry.node, 7);
  EXPECT_EQ(entry.record, 2);
  ASSERT_EQ(entry.changes.size(), 1u);
  EXPECT_EQ(entry.changes[0].field, "name");
  EXPECT_EQ(entry.changes[0].after, "Quinn Harlow");
  EXPECT_EQ(entry.outcome, JournalOutcome::finished);
}

// The caller's terminal on a door's telnet socket is asked what it speaks,
// as a local one is, with telnet commands taken out of its answer: UTF-8
// gives utf8, an answer of single-byte glyphs or none gives cp437 (the
// board's locale and terminal type are not the caller's), and never the
// line drawing of acs. A key typed while it is asked is kept.
TEST(Door, TelnetCallersTerminalIsAskedItsCharset) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string answer;  // sent after the question, with a key typed before it
    bool utf8;
  };
  const Case cases[] = {
      {"a UTF-8 terminal, a telnet command inside its answer", "\x1b[1;\xff\xfb\x01" "2R"s, true},
      {"a terminal of single-byte glyphs", "\x1b[24;3R", false},
      {"a terminal that does not answer", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string users = dir.path() + "users.bin";
    const std::vector<UserRecord> records = ThreeRecords();
    WriteFileBytes(users, UserBaseBytes(records));
    ChildProgram door = DoorOnSocket(dir, users, c.utf8);
    TelnetClient client;
    door.filter = [&client](std::string_view bytes) { return client.Decode(bytes); };
    // The question, as telnet sends it: CR NUL, the e-acute, the report
    // asked for.
    ASSERT_TRUE(door.WaitFor([&] { return door.output().find("\r\0\xc3\xa9\x1b[6n"s) != std::string::npos; }))
        << Escaped(door.output()) << door.errors();
    door.Send("2" + c.answer);
    ASSERT_TRUE(door.WaitForText("Record 0002")) << door.screen().Dump() << door.errors();
    EXPECT_TRUE(door.screen().Contains("Back to BBS")) << door.screen().Dump();
    const std::string& out = door.output();
    const std::string utf8Frame = "\u2554\u2550\u2550", cp437Frame = "\xc9\xcd\xcd";
    EXPECT_EQ(out.find(c.utf8 ? utf8Frame : cp437Frame) != std::string::npos, true) << Escaped(out);
    EXPECT_EQ(out.find(c.utf8 ? cp437Frame : utf8Frame), std::string::npos) << Escaped(out);
    EXPECT_EQ(out.find("\x1b(0"), std::string::npos);
    EXPECT_EQ(out.find("lqqq"), std::string::npos);
    if (c.utf8) {
      EXPECT_EQ(door.screen().Row(1).rfind("\u2554\u2550", 0), 0U) << door.screen().Dump();
    }
    door.CloseTerminal();
    EXPECT_EQ(door.WaitExit(), 129);
    EXPECT_EQ(door.errors(), "");
    EXPECT_EQ(client.strays, 0);
    EXPECT_EQ(ReadFileBytes(users), UserBaseBytes(records));
  }
}

// A door on pipes: the screen taken as 80x25, no terminal modes, --node
// over the drop file's node, and the end of input a hangup.
TEST(Door, PipesFromDoorSysWithNodeGiven) {
  TempDir dir;
  const std::string users = dir.path() + "users.bin";
  const std::vector<UserRecord> records = {SampleRecord(0), SampleRecord(1)};
  WriteFileBytes(users, UserBaseBytes(records));
  WriteText(dir.path() + "DOOR.SYS", "COM0:\r\n38400\r\n8\r\n4\r\n38400\r\nY\r\nY\r\nY\r\nY\r\nMara\r\nUppsala\r\n");
  int in[2];
  int out[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ChildProgram door = ChildProgram::WithFds(
      {kBinary, "--users", users, "--dropfile", dir.path() + "DOOR.SYS", "--node", "9"}, in[0], out[1], -1, out[0],
      in[1]);
  ASSERT_TRUE(door.WaitForText("Back to BBS")) << door.screen().Dump() << door.errors();
  EXPECT_EQ(door.output().find("\x1b[?1049h"), std::string::npos);
  door.Send("\x1b[B");
  ASSERT_TRUE(door.WaitForText("Record 0002")) << door.screen().Dump();
  door.CloseTerminal();
  EXPECT_EQ(door.WaitExit(), 129);
  EXPECT_EQ(door.errors(), "");
  EXPECT_TRUE(FileExists(dir.path() + "USERDOES.9"));
  EXPECT_FALSE(FileExists(dir.path() + "USERDOES.4"));
  EXPECT_EQ(ReadFileBytes(users), UserBaseBytes(records));
}

// On a slow link the bytes of a cursor key come apart: a door waits long
// enough for the rest of the sequence that Down, split 150 ms apart, is
// still Down and not Escape. The one real wait of the tests: it is the
// link's delay the program has to bridge.
TEST(Door, CursorKeySplitBySlowLinkIsStillTheKey) {
  TempDir dir;
  const std::string users = dir.path() + "users.bin";
  WriteFileBytes(users, UserBaseBytes({SampleRecord(0), SampleRecord(1)}));
  WriteText(dir.path() + "DOOR.SYS", "COM0:\r\n38400\r\n8\r\n4\r\n38400\r\nY\r\nY\r\nY\r\nY\r\nMara\r\nUppsala\r\n");
  int in[2];
  int out[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ChildProgram door = ChildProgram::WithFds({kBinary, "--users", users, "--dropfile", dir.path() + "DOOR.SYS"},
                                            in[0], out[1], -1, out[0], in[1]);
  ASSERT_TRUE(door.WaitForText("Back to BBS")) << door.screen().Dump() << door.errors();
  door.Send("\x1b");
  const timespec linkDelay{0, 150'000'000};
  ::nanosleep(&linkDelay, nullptr);
  door.Send("[B");
  ASSERT_TRUE(door.WaitForText("Record 0002")) << door.screen().Dump();
  EXPECT_FALSE(door.screen().Contains("overthink")) << door.screen().Dump();
  door.CloseTerminal();
  EXPECT_EQ(door.WaitExit(), 129);
  EXPECT_EQ(door.errors(), "");
}

// A DOOR32.SYS handle that is a listening socket, or a socket that was
// never connected, is no caller: refused with one line before anything is
// changed.
TEST(Door, ASocketHandleWithoutACallerIsRefused) {
  struct Case {
    const char* what;
    bool listens;
    const char* why;  // after "the drop file's socket handle N"
  };
  const Case cases[] = {
      {"a listening socket", true, " is a listening socket, not a caller's connection"},
      {"a socket never connected", false, " is not connected to a caller: Transport endpoint is not connected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string users = dir.path() + "users.bin";
    WriteFileBytes(users, UserBaseBytes({SampleRecord(0)}));
    const int handle = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(handle, 0);
    if (c.listens) {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const std::string socketPath = dir.path() + "board.sock";
      ASSERT_LT(socketPath.size(), sizeof address.sun_path);
      std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
      ASSERT_EQ(::bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
      ASSERT_EQ(::listen(handle, 1), 0);
    }
    WriteText(dir.path() + "DOOR32.SYS", "2\r\n" + std::to_string(handle) +
                                             "\r\n38400\r\nMystic 1.12\r\n2\r\nMara Lindqvist\r\nNightowl\r\n"
                                             "255\r\n60\r\n1\r\n7\r\n");
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ChildProgram door = ChildProgram::WithFds({kBinary, "--users", users, "--dropfile", dir.path() + "DOOR32.SYS"},
                                              -1, out[1], handle, out[0], -1);
    EXPECT_EQ(door.WaitExit(), 2);
    EXPECT_EQ(door.errors(), "tarvik: the drop file's socket handle " + std::to_string(handle) + c.why + "\n");
    EXPECT_EQ(door.output(), "");
    EXPECT_FALSE(FileExists(dir.path() + "USERDOES.7"));
  }
}

// Which terminal the program runs on, with standard input and output each
// a terminal or a pipe, in a door or not: a door on a pipe (either of the
// two) has the 80x25 screen of a pipe on both; outside a door each of the
// two must be a terminal, and the one that is not is named.
TEST(Door, EachStandardDescriptorIsJudgedOnItsOwn) {
  struct Case {
    bool door;
    bool inTerminal;
    bool outTerminal;
    const char* chosen;  // the link, or the error
  };
  const Case cases[] = {
      {true, false, true, "pipe"},
      {true, true, false, "pipe"},
      {true, false, false, "pipe"},
      {true, true, true, "tty"},
      {false, true, false, "standard output is not a terminal"},
      {false, false, true, "standard input is not a terminal"},
      {false, true, true, "tty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.door ? "a door, " : "") + (c.inTerminal ? "input a terminal, " : "input a pipe, ") +
                 (c.outTerminal ? "output a terminal" : "output a pipe"));
    int said[2];
    ASSERT_EQ(::pipe(said), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      // Standard input and output as the case has them, then the choice
      // told on the pipe: "LINK IN OUT" or the error.
      int master = -1;
      int slave = -1;
      struct winsize size {};
      size.ws_col = 80;
      size.ws_row = 25;
      int other[2];
      if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0 || ::pipe(other) != 0) ::_exit(99);
      ::dup2(c.inTerminal ? slave : other[0], STDIN_FILENO);
      ::dup2(c.outTerminal ? slave : other[1], STDOUT_FILENO);
      std::optional<DropFile> drop;
      if (c.door) drop = DropFile{};
      Connection connection;
      connection.inFd = connection.outFd = -1;
      std::string error;
      std::string text;
      if (ChooseConnection(drop, connection, error)) {
        text = std::string(connection.link == TerminalLink::pipe ? "pipe" : connection.link == TerminalLink::tty ? "tty" : "?") +
               " " + std::to_string(connection.inFd) + " " + std::to_string(connection.outFd);
      } else {
        text = error;
      }
      const bool whole = ::write(said[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
      ::_exit(whole ? 0 : 98);
    }
    ::close(said[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(said[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(said[0]);
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string chosen = c.chosen;
    EXPECT_EQ(text, chosen == "pipe" || chosen == "tty" ? chosen + " 0 1" : chosen);
  }
}

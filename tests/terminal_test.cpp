// The real binary on a pseudo-terminal: the first screen, keys, the exit,
// signals, resizes, suspend and hangup, and the terminal given back as it
// was found every time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/demo_base.h"
#include "pty_harness.h"
#include "test_host.h"
#include "vterm_screen.h"

namespace {

const std::string kBinary = TARVIK_BINARY;

// The alternate screen shut after it was last opened, with the colours
// and the cursor given back on the way out.
void ExpectScreenGivenBack(const std::string& output) {
  const std::size_t opened = output.rfind("\x1b[?1049h");
  const std::size_t left = output.rfind("\x1b[0m\x1b[?25h\x1b[?1049l");
  ASSERT_NE(opened, std::string::npos);
  ASSERT_NE(left, std::string::npos);
  EXPECT_GT(left, opened);
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace

TEST(Terminal, DemoStartsBrowsesAndLeavesTheTerminalAsFound) {
  TempDir dir;
  const std::string demo = dir.path() + "demo";
  ChildProgram tarvik = ChildProgram::InPty({kBinary, "--demo", demo}, 80, 25, {kShortPauses});
  ASSERT_TRUE(tarvik.WaitForText("Back to BBS")) << tarvik.screen().Dump();
  EXPECT_NE(tarvik.screen().Row(1).find("Record 0001"), std::string::npos) << tarvik.screen().Dump();
  EXPECT_NE(tarvik.screen().Row(2).find(DemoUserBase()[0].name), std::string::npos) << tarvik.screen().Dump();
  // The frame's code page 437 lines as Unicode box drawing.
  EXPECT_EQ(tarvik.screen().Row(1).rfind("\u2554", 0), 0U) << tarvik.screen().Row(1);
  const termios running = tarvik.Modes();
  EXPECT_EQ(running.c_lflag & (ECHO | ICANON), 0U);
  EXPECT_NE(running.c_lflag & ISIG, 0U);

  tarvik.Send("\x1b[B");
  ASSERT_TRUE(tarvik.WaitForText("Record 0002")) << tarvik.screen().Dump();
  EXPECT_NE(tarvik.screen().Row(2).find(DemoUserBase()[1].name), std::string::npos);
  tarvik.Send("\x1b");
  ASSERT_TRUE(tarvik.WaitFor([&] { return tarvik.output().find("seconds to overthink") != std::string::npos; }))
      << tarvik.screen().Dump();
  EXPECT_EQ(tarvik.WaitExit(), 0);

  EXPECT_TRUE(SameModes(tarvik.Modes(), tarvik.startModes()));
  ExpectScreenGivenBack(tarvik.output());
  EXPECT_FALSE(tarvik.screen().Contains("overthink")) << "still on the alternate screen";
  EXPECT_EQ(ReadFileBytes(demo + "/users.bin"), UserBaseBytes(DemoUserBase()));
  EXPECT_TRUE(FileExists(demo + "/USERDOES.1"));
}

// Signals and hangups end the run at once: exit 128 + the signal, the
// terminal restored, the record being edited not written.
TEST(Terminal, SignalsAndHangupEndTheRunWithoutWriting) {
  struct Case {
    const char* what;
    int signo;             // sent with kill, or 0
    const char* keys;      // typed, or nullptr
    bool hangUp;           // our side of the pty closed
    int status;
  };
  const std::vector<Case> cases = {
      {"SIGTERM", SIGTERM, nullptr, false, 143}, {"SIGHUP", SIGHUP, nullptr, false, 129},
      {"SIGINT", SIGINT, nullptr, false, 130},   {"SIGQUIT", SIGQUIT, nullptr, false, 131},
      {"Ctrl-C", 0, "\x03", false, 130},         {"Ctrl-\\", 0, "\x1c", false, 131},
      {"hangup", 0, nullptr, true, 129},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string users = dir.path() + "users.bin";
    WriteFileBytes(users, UserBaseBytes(ThreeRecords()));
    ChildProgram tarvik = ChildProgram::InPty({kBinary, "--users", users, "--node", "4"});
    ASSERT_TRUE(tarvik.WaitForText("Back to BBS")) << c.what;
    // Half-way through an edit: a name typed, not yet entered.
    tarvik.Send("\r");
    ASSERT_TRUE(tarvik.WaitForText("Some options require numeric input")) << c.what;
    tarvik.Send("a");
    tarvik.Send("Zebulon");
    ASSERT_TRUE(tarvik.WaitForText("Zebulon")) << c.what << "\n" << tarvik.screen().Dump();
    if (c.signo != 0) tarvik.Signal(c.signo);
    if (c.keys != nullptr) tarvik.Send(c.keys);
    if (c.hangUp) tarvik.CloseTerminal();
    EXPECT_EQ(tarvik.WaitExit(), c.status) << c.what;
    if (!c.hangUp) {
      EXPECT_TRUE(SameModes(tarvik.Modes(), tarvik.startModes())) << c.what;
      ExpectScreenGivenBack(tarvik.output());
    }
    EXPECT_EQ(ReadFileBytes(users), UserBaseBytes(ThreeRecords())) << c.what;
    EXPECT_TRUE(FileExists(dir.path() + "USERDOES.4")) << c.what;
  }
}

TEST(Terminal, TooSmallAtStartIsRefusedBeforeRawMode) {
  struct Case {
    int columns;
    int rows;
  };
  for (const Case& c : {Case{70, 25}, Case{80, 23}, Case{40, 10}}) {
    TempDir dir;
    const std::string users = dir.path() + "users.bin";
    WriteFileBytes(users, UserBaseBytes(ThreeRecords()));
    ChildProgram tarvik = ChildProgram::InPty({kBinary, "--users", users}, c.columns, c.rows);
    EXPECT_EQ(tarvik.WaitExit(), 2);
    const std::string size = std::to_string(c.columns) + "x" + std::to_string(c.rows);
    EXPECT_NE(tarvik.output().find(size), std::string::npos) << tarvik.output();
    EXPECT_NE(tarvik.output().find("80x24"), std::string::npos) << tarvik.output();
    EXPECT_EQ(tarvik.output().find('\x1b'), std::string::npos) << "the terminal was touched";
    EXPECT_TRUE(SameModes(tarvik.Modes(), tarvik.startModes()));
    EXPECT_FALSE(FileExists(dir.path() + "USERDOES.1"));
  }
}

TEST(Terminal, StandardOutputNotATerminalIsRefused) {
  TempDir dir;
  const std::string users = dir.path() + "users.bin";
  WriteFileBytes(users, UserBaseBytes(ThreeRecords()));
  std::vector<std::string> args = {kBinary, "--users", users};
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  ChildProgram tarvik = ChildProgram::InPtyRunning([&] {
    ::dup2(::open("/dev/null", O_WRONLY), STDOUT_FILENO);
    ::execv(argp[0], argp.data());
    ::_exit(127);
  });
  EXPECT_EQ(tarvik.WaitExit(), 2);
  EXPECT_EQ(tarvik.output(), "tarvik: standard output is not a terminal\r\n");
  EXPECT_TRUE(SameModes(tarvik.Modes(), tarvik.startModes()));
  EXPECT_FALSE(FileExists(dir.path() + "USERDOES.1"));
}

// A terminal whose modes cannot be set is refused before anything is
// changed. A process group that lost its last parent in the session (an
// orphaned background group) may read the modes but gets EIO when it sets
// them: the binary runs in such a group and reports its status on the tty.
TEST(Terminal, ModesThatCannotBeSetAreRefused) {
  TempDir dir;
  const std::string users = dir.path() + "users.bin";
  WriteFileBytes(users, UserBaseBytes(ThreeRecords()));
  std::vector<std::string> args = {kBinary, "--users", users};
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  ChildProgram tarvik = ChildProgram::InPtyRunning([&] {
    int go[2];
    int done[2];
    if (::pipe2(go, O_CLOEXEC) != 0 || ::pipe2(done, O_CLOEXEC) != 0) ::_exit(125);
    const pid_t middle = ::fork();
    if (middle == 0) {
      ::setpgid(0, 0);
      if (::fork() == 0) {
        // The runner: once the middle process is reaped, its group is
        // orphaned; it runs the binary there and tells how it ended.
        char byte;
        if (::read(go[0], &byte, 1) != 1) ::_exit(125);
        const pid_t run = ::fork();
        if (run == 0) {
          ::execv(argp[0], argp.data());
          ::_exit(127);
        }
        int status = 0;
        ::waitpid(run, &status, 0);
        char line[32];
        const int length = std::snprintf(line, sizeof line, "[exit %d]", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        if (::write(STDOUT_FILENO, line, static_cast<std::size_t>(length)) < 0) ::_exit(125);
        ::_exit(0);
      }
      ::_exit(0);
    }
    ::close(done[1]);
    ::waitpid(middle, nullptr, 0);
    if (::write(go[1], "g", 1) != 1) ::_exit(125);
    // The runner holds done's write end until it ends.
    char byte;
    while (::read(done[0], &byte, 1) > 0) {
    }
    ::_exit(0);
  });
  ASSERT_TRUE(tarvik.WaitForText("[exit")) << tarvik.output();
  EXPECT_EQ(tarvik.WaitExit(), 0);
  EXPECT_EQ(tarvik.output(), "tarvik: cannot set the terminal's modes: Input/output error\r\n[exit 2]");
  EXPECT_TRUE(SameModes(tarvik.Modes(), tarvik.startModes()));
  EXPECT_FALSE(FileExists(dir.path() + "USERDOES.1"));
}

// utf8 sends the frame's glyphs as Unicode, cp437 as the bytes themselves,
// ascii as + and =, acs in the terminal's own line-drawing set. Unless an
// option or a BBS terminal type decides, the terminal is asked what it
// speaks; one of single-byte glyphs gets its own line drawing when its
// terminfo entry has one, and one that does not answer gets what the
// locale says.
TEST(Terminal, CharsetIsAskedOfTheTerminalUnlessGivenOrABbsTerminal) {
  const std::string utf8 = "\u2554\u2550\u2550", cp437 = "\xc9\xcd\xcd", ascii = "+==";
  const std::string xtermLines = "\x1b(0lqqq", linuxLines = "\x0elqqq";
  struct Case {
    std::vector<std::string> env;
    std::vector<std::string> options;
    std::string frame;
    bool utf8Terminal = true;
    bool answers = true;
  };
  const std::vector<Case> cases = {
      {{}, {}, utf8},
      {{"LC_ALL=C"}, {}, utf8},
      {{"LC_ALL=C"}, {}, xtermLines, true, false},
      {{}, {}, utf8, true, false},
      {{}, {}, xtermLines, false, true},
      {{"TERM=xterm-256color", "LANG=C", "LC_ALL=C"}, {}, xtermLines, false, true},
      {{"TERM=linux", "LC_ALL=C"}, {}, linuxLines, false, true},
      {{"TERM=dumb", "LC_ALL=C"}, {}, cp437, false, true},
      {{"TERM=", "LC_ALL=C"}, {}, cp437, false, true},
      {{"TERM=dumb", "LC_ALL=C"}, {}, cp437, true, false},
      {{"LC_ALL=C"}, {"--charset", "auto"}, utf8},
      {{"TERM=syncterm"}, {}, cp437},
      {{"TERM=ansi-bbs"}, {}, cp437},
      {{"TERM=pcansi"}, {}, cp437},
      {{"TERM=syncterm"}, {"--charset", "utf8"}, utf8},
      {{"LC_ALL=C"}, {"--charset", "utf8"}, utf8, false, true},
      {{}, {"--charset", "cp437"}, cp437},
      {{}, {"--charset", "ascii"}, ascii},
      {{}, {"--charset", "acs"}, xtermLines},
      {{"TERM=linux"}, {"--charset", "acs"}, linuxLines},
  };
  const std::string frames[] = {utf8, cp437, ascii, "lqqq"};
  for (const Case& c : cases) {
    TempDir dir;
    const std::string users = dir.path() + "users.bin";
    WriteFileBytes(users, UserBaseBytes(ThreeRecords()));
    std::vector<std::string> argv = {kBinary, "--users", users};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    ChildProgram tarvik = ChildProgram::InPty(argv, 80, 25, c.env);
    tarvik.EmulateTerminal(c.utf8Terminal, c.answers);
    std::string what;
    for (const std::string& e : c.env) what += e + " ";
    what += (c.options.empty() ? "" : c.options[1]) + (c.utf8Terminal ? "" : " single-byte terminal") +
            (c.answers ? "" : " silent terminal");
    EXPECT_TRUE(tarvik.WaitFor([&] { return tarvik.output().find(c.frame) != std::string::npos; })) << what;
    for (const std::string& other : frames) {
      if (c.frame.find(other) == std::string::npos) {
        EXPECT_EQ(tarvik.output().find(other), std::string::npos) << what << ": " << Escaped(other);
      }
    }
    // The question left nothing on the screen: row 1 is the frame's.
    if (c.frame == utf8 && c.utf8Terminal) {
      EXPECT_EQ(tarvik.screen().Row(1).rfind(utf8, 0), 0U) << what << "\n" << tarvik.screen().Dump();
    }
    tarvik.Signal(SIGTERM);
    EXPECT_EQ(tarvik.WaitExit(), 143) << what;
  }
}

// The acs form on xterm and on the Linux console in a C locale, each
// answering as a terminal of single-byte glyphs: after the question not
// one byte above 0x7F, the set switched on only for the lines and off at
// the end of every screen and on leaving; the frame shows as lines, the
// text as it is, the legend's Enter arrow as "<" and the set's lines.
TEST(Terminal, AcsDrawsTheFrameInTheTerminalsOwnLines) {
  struct Case {
    const char* term;
    std::string enable, enter, leave;
  };
  const Case cases[] = {
      {"xterm", "", "\x1b(0", "\x1b(B"},
      {"linux", "\x1b)0", "\x0e", "\x0f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    TempDir dir;
    const std::string users = dir.path() + "users.bin";
    WriteFileBytes(users, UserBaseBytes(ThreeRecords()));
    ChildProgram tarvik =
        ChildProgram::InPty({kBinary, "--users", users}, 80, 25, {std::string("TERM=") + c.term, "LC_ALL=C"});
    tarvik.EmulateTerminal(/*utf8=*/false, /*answers=*/true);
    ASSERT_TRUE(tarvik.WaitForText("Back to BBS")) << tarvik.screen().Dump();
    tarvik.Send("2");
    ASSERT_TRUE(tarvik.WaitForText("Record 0002")) << tarvik.screen().Dump();
    EXPECT_EQ(tarvik.screen().Row(1).rfind("\u250c\u2500\u2500\u2500", 0), 0U) << tarvik.screen().Dump();
    EXPECT_EQ(tarvik.screen().Row(18).rfind("\u2514\u2500", 0), 0U) << tarvik.screen().Dump();
    EXPECT_EQ(tarvik.screen().Row(20).find("[<\u2500\u2518] Edit Record"), 3U + 59) << tarvik.screen().Dump();
    tarvik.Signal(SIGTERM);
    EXPECT_EQ(tarvik.WaitExit(), 143);

    const std::string& out = tarvik.output();
    const std::string erase = "\r\x1b[K";
    const std::size_t probed = out.find(erase);
    ASSERT_NE(probed, std::string::npos) << Escaped(out);
    const std::string after = out.substr(probed + erase.size());
    for (const char byte : after) {
      ASSERT_LT(static_cast<unsigned char>(byte), 0x80) << Escaped(after);
    }
    // Made ready once per full screen, switched on and off in pairs, off
    // before the terminal is given back.
    if (!c.enable.empty()) {
      EXPECT_NE(after.find(c.enable), std::string::npos) << Escaped(after);
    }
    std::size_t ons = 0, offs = 0;
    bool on = false;
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (after.compare(i, c.enter.size(), c.enter) == 0) {
        EXPECT_FALSE(on) << "on twice at " << i;
        on = true;
        ++ons;
      } else if (after.compare(i, c.leave.size(), c.leave) == 0) {
        on = false;
        ++offs;
      }
    }
    EXPECT_FALSE(on);
    EXPECT_GT(ons, 2U);
    EXPECT_GE(offs, ons);
    const std::string givenBack = c.leave + "\x1b[0m\x1b[?25h\x1b[?1049l";
    ASSERT_GE(after.size(), givenBack.size());
    EXPECT_EQ(Escaped(after.substr(after.size() - givenBack.size())), Escaped(givenBack));
  }
}

// --charset acs on a terminal whose terminfo entry draws no lines of its
// own, or with no TERM, is refused before anything is touched.
TEST(Terminal, AcsWithoutLineDrawingIsRefused) {
  struct Case {
    const char* term;
    const char* error;
  };
  const Case cases[] = {
      {"TERM=dumb",
       "tarvik: --charset acs needs a terminal whose terminfo entry draws lines (smacs, rmacs, acsc); TERM dumb "
       "has none\r\n"},
      {"TERM=", "tarvik: --charset acs needs TERM to name the terminal, and it names none\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    TempDir dir;
    const std::string users = dir.path() + "users.bin";
    WriteFileBytes(users, UserBaseBytes(ThreeRecords()));
    ChildProgram tarvik = ChildProgram::InPty({kBinary, "--users", users, "--charset", "acs"}, 80, 25, {c.term});
    EXPECT_EQ(tarvik.WaitExit(), 2);
    EXPECT_EQ(tarvik.output(), c.error);
    EXPECT_TRUE(SameModes(tarvik.Modes(), tarvik.startModes()));
    EXPECT_FALSE(FileExists(dir.path() + "USERDOES.1"));
  }
}

// Below 80x24 a notice names the size needed and keys are held off; at
// 80x24 or more, and after a continue, the screen comes back in full.
TEST(Terminal, ResizeAndContinueRepaintInFull) {
  TempDir dir;
  const std::string users = dir.path() + "users.bin";
  WriteFileBytes(users, UserBaseBytes(ThreeRecords()));
  ChildProgram tarvik = ChildProgram::InPty({kBinary, "--users", users});
  ASSERT_TRUE(tarvik.WaitForText("Back to BBS"));

  tarvik.Resize(60, 20);
  ASSERT_TRUE(tarvik.WaitForText("80x24")) << tarvik.screen().Dump();
  EXPECT_TRUE(tarvik.screen().Contains("60x20")) << tarvik.screen().Dump();
  tarvik.Send("\x1b[B");  // unseen: not acted on
  tarvik.Resize(70, 30);
  ASSERT_TRUE(tarvik.WaitForText("70x30")) << tarvik.screen().Dump();

  tarvik.Resize(100, 30);
  ASSERT_TRUE(tarvik.WaitForText("Back to BBS")) << tarvik.screen().Dump();
  EXPECT_FALSE(tarvik.screen().Contains("80x24"));
  EXPECT_NE(tarvik.screen().Row(1).find("Record 0001"), std::string::npos) << tarvik.screen().Dump();

  const std::size_t painted = Count(tarvik.output(), "Back to BBS");
  tarvik.Signal(SIGCONT);
  ASSERT_TRUE(tarvik.WaitFor([&] { return Count(tarvik.output(), "Back to BBS") > painted; }));
  EXPECT_EQ(tarvik.Modes().c_lflag & (ECHO | ICANON), 0U);

  tarvik.Send("\x1b[B");
  ASSERT_TRUE(tarvik.WaitForText("Record 0002")) << tarvik.screen().Dump();
  tarvik.Signal(SIGTERM);
  EXPECT_EQ(tarvik.WaitExit(), 143);
  EXPECT_TRUE(SameModes(tarvik.Modes(), tarvik.startModes()));
}

namespace {

// A job-control shell in miniature: runs tarvik as a job of its own
// process group in the foreground, and when it stops says "[stopped]",
// takes the terminal back, waits for a line and continues the job.
[[noreturn]] void RunAsJob(const std::vector<std::string>& argv) {
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  ::signal(SIGTTOU, SIG_IGN);
  const pid_t job = ::fork();
  if (job == 0) {
    ::setpgid(0, 0);
    ::signal(SIGTTOU, SIG_DFL);
    ::putenv(const_cast<char*>(kShortPauses.c_str()));
    ::execv(argp[0], argp.data());
    ::_exit(127);
  }
  ::setpgid(job, job);
  ::tcsetpgrp(STDIN_FILENO, job);
  for (;;) {
    int status = 0;
    if (::waitpid(job, &status, WUNTRACED) != job) ::_exit(125);
    if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) ::_exit(128 + WTERMSIG(status));
    if (WIFSTOPPED(status)) {
      ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
      constexpr char kStopped[] = "[stopped]\r\n";
      if (::write(STDOUT_FILENO, kStopped, sizeof kStopped - 1) < 0) ::_exit(124);
      char line[64];
      if (::read(STDIN_FILENO, line, sizeof line) <= 0) ::_exit(123);
      ::tcsetpgrp(STDIN_FILENO, job);
      ::kill(-job, SIGCONT);
    }
  }
}

}  // namespace

TEST(Terminal, SuspendGivesTheTerminalBackAndContinueTakesItAgain) {
  TempDir dir;
  const std::string users = dir.path() + "users.bin";
  WriteFileBytes(users, UserBaseBytes(ThreeRecords()));
  ChildProgram shell = ChildProgram::InPtyRunning([&] { RunAsJob({kBinary, "--users", users}); });
  ASSERT_TRUE(shell.WaitForText("Back to BBS")) << shell.screen().Dump();
  shell.Send("\x1b[B");
  ASSERT_TRUE(shell.WaitForText("Record 0002"));

  shell.Send("\x1a");  // Ctrl-Z
  ASSERT_TRUE(shell.WaitForText("[stopped]")) << shell.screen().Dump();
  EXPECT_TRUE(SameModes(shell.Modes(), shell.startModes()));
  ExpectScreenGivenBack(shell.output());
  EXPECT_FALSE(shell.screen().Contains("Back to BBS"));

  const std::size_t painted = Count(shell.output(), "Back to BBS");
  shell.Send("\n");
  ASSERT_TRUE(shell.WaitFor([&] { return Count(shell.output(), "Back to BBS") > painted; }));
  ASSERT_TRUE(shell.WaitForText("Record 0002")) << shell.screen().Dump();
  EXPECT_EQ(shell.Modes().c_lflag & (ECHO | ICANON), 0U);

  shell.Send("\x1b");
  EXPECT_EQ(shell.WaitExit(), 0);
  EXPECT_TRUE(SameModes(shell.Modes(), shell.startModes()));
  EXPECT_EQ(ReadFileBytes(users), UserBaseBytes(ThreeRecords()));
}

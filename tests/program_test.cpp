// The tarvik binary: bad input refused before anything is touched, runs in
// a pseudo-terminal (start, keys, exit, signals, resize, suspend, hangup).
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "support/base_dir.h"
#include "support/binary_run.h"
#include "cli/demo_base.h"
#include "pty_harness.h"
#include "test_host.h"

namespace {

const std::string kBinary = TARVIK_BINARY;

// The names in dir, and each file's bytes, to see that nothing changed.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> Contents(const std::string& dir) {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> contents;
  // dir must end in a slash, as names are appended to it directly. A directory that cannot be
  // opened gives an empty list, the same as an empty one.
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* entry = ::readdir(d)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat st {};
      // lstat does not follow links, so a link to a directory is not descended into and the
      // recursion cannot loop.
      if (::lstat((dir + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        // A directory gets an entry of its own, with a trailing slash and no bytes, so that making
        // or removing even an empty one shows.
        contents.emplace_back(name + "/", std::vector<std::uint8_t>());
        for (auto& inner : Contents(dir + name + "/")) contents.emplace_back(name + "/" + inner.first, inner.second);
      } else {
        contents.emplace_back(name, ReadFileBytes(dir + name));
      }
    }
    ::closedir(d);
  }
  // readdir gives names in no set order; sorting lets two lists be compared with ==.
  std::sort(contents.begin(), contents.end());
  return contents;
}

// "{dir}" in an argument stands for the temporary directory.
std::vector<std::string> Expand(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> out = {kBinary};
  for (std::string arg : args) {
    // Replaces every occurrence, 5 being the length of "{dir}". The search starts over each time,
    // so it ends only because the directory's path does not itself hold "{dir}".
    for (std::size_t at; (at = arg.find("{dir}")) != std::string::npos;) arg.replace(at, 5, dir);
    out.push_back(arg);
  }
  return out;
}

// Runs the binary (argv[0]) with nothing on its standard input.
Outcome RunQuietly(const std::vector<std::string>& argv) {
  return RunBinary(std::vector<std::string>(argv.begin() + 1, argv.end()));
}

}  // namespace

// Each case gets a fresh directory with the same files, runs the binary once and compares the
// directory before and after. A refusal means status 2, nothing on stdout and a single line on
// stderr.
TEST(Program, BadInputIsRefusedWithOneLineAndNothingWritten) {
  struct Case {
    std::vector<std::string> args;
    // Looked for after its own "{dir}" has been replaced, so a message can be checked with the
    // full path.
    const char* names;  // a part of the one line on stderr
  };
  // Bounds are tried just outside: 891 and 1332 against 892..1331, 0 and 5001 against 1..5000. The
  // cases that expect "standard input is not a terminal" have acceptable arguments and get as far
  // as the terminal check.
  const std::vector<Case> cases = {
      {{}, "no user base"},
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"users.bin"}, "unexpected argument 'users.bin'"},
      {{"--users"}, "--users needs a value"},
      {{"--users", "{dir}users.bin", "--users", "{dir}users.bin"}, "given twice"},
      {{"--users", "{dir}missing.bin"}, "missing.bin"},
      {{"--users", "{dir}sub"}, "sub"},
      {{"--users", "{dir}odd.bin"}, "not a whole number"},
      {{"--users", "{dir}users.bin", "--record-size", "891"}, "record size 891 is out of range 892..1331"},
      {{"--users", "{dir}users.bin", "--record-size", "1332"}, "record size 1332 is out of range"},
      {{"--users", "{dir}users.bin", "--record-size", "big"}, "--record-size needs a whole number, not 'big'"},
      {{"--users", "{dir}users.bin", "--record-size=1000"}, "not a whole number of 1000-byte records"},
      {{"--users", "{dir}users.bin", "--node", "65536"}, "node 65536 is out of range 0..65535"},
      {{"--users", "{dir}users.bin", "--node", "-1"}, "node -1 is out of range"},
      {{"--users", "{dir}users.bin", "--node", "one"}, "--node needs a whole number"},
      {{"--users", "{dir}users.bin", "--charset", "latin1"}, "auto, utf8, cp437, ascii or acs, not 'latin1'"},
      {{"--users", "{dir}users.bin", "--esc-delay", "0"}, "escape delay 0 ms is out of range 1..5000"},
      {{"--users", "{dir}users.bin", "--esc-delay", "5001"}, "escape delay 5001 ms is out of range 1..5000"},
      {{"--users", "{dir}users.bin", "--esc-delay=fast"}, "--esc-delay needs a whole number, not 'fast'"},
      {{"--users", "{dir}users.bin", "--esc-delay", "1.5"}, "--esc-delay needs a whole number"},
      {{"--users", "{dir}users.bin", "--system-dir", "{dir}nowhere"}, "system directory {dir}nowhere does not exist"},
      {{"--users", "{dir}users.bin", "--system-dir", "{dir}users.bin"}, "is not a directory"},
      {{"--users", "{dir}users.bin"}, "standard input is not a terminal"},
      {{"--users", "{dir}empty.bin"}, "standard input is not a terminal"},
      {{"--users", "{dir}users.bin", "--dropfile", "{dir}none.sys"}, "cannot read drop file"},
      {{"--users", "{dir}users.bin", "--dropfile", "{dir}serial/DOOR32.SYS"}, "comm type 1"},
      {{"--users", "{dir}users.bin", "--dropfile", "{dir}closed/DOOR32.SYS"}, "socket handle 77"},
      {{"--users", "{dir}users.bin", "--demo", "{dir}demo"}, "do not go together"},
      {{"--demo", "{dir}demo", "--record-size", "1331"}, "--demo takes neither"},
      {{"--demo", "{dir}users.bin"}, "is not a directory"},
      {{"--demo", "{dir}demo"}, "standard input is not a terminal"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFileBytes(dir.path() + "users.bin", UserBaseBytes(ThreeRecords()));
    // 1336 bytes are one record of 1331 and 5 bytes over, so the size is no multiple of the record
    // size.
    WriteFileBytes(dir.path() + "odd.bin", std::vector<std::uint8_t>(1331 + 5, 0x41));
    WriteFileBytes(dir.path() + "empty.bin", {});
    ::mkdir((dir.path() + "sub").c_str(), 0755);
    ::mkdir((dir.path() + "serial").c_str(), 0755);
    // The first line of a DOOR32.SYS is the comm type and the second the handle; 1 is a serial
    // line, which the case expects to be refused.
    WriteText(dir.path() + "serial/DOOR32.SYS", "1\n1\n9600\nBBS\n1\nA\nB\n10\n60\n1\n3\n");
    ::mkdir((dir.path() + "closed").c_str(), 0755);
    // Comm type 2 is a socket; the message must name the handle 77 from the second line.
    WriteText(dir.path() + "closed/DOOR32.SYS", "2\n77\n9600\nBBS\n1\nA\nB\n10\n60\n1\n3\n");
    // Taken after the last fixture is written, so that a difference can come only from the run.
    const auto before = Contents(dir.path());

    const Outcome outcome = RunQuietly(Expand(c.args, dir.path()));
    std::string wanted = c.names;
    for (std::size_t at; (at = wanted.find("{dir}")) != std::string::npos;) wanted.replace(at, 5, dir.path());
    EXPECT_EQ(outcome.status, 2) << c.names;
    EXPECT_EQ(outcome.out, "") << c.names;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_EQ(outcome.err.rfind("tarvik: ", 0), 0U) << outcome.err;
    EXPECT_NE(outcome.err.find(wanted), std::string::npos) << "wanted \"" << wanted << "\" in " << outcome.err;
    EXPECT_EQ(Contents(dir.path()), before) << c.names;
  }
}

TEST(Program, HelpAndVersion) {
  const Outcome help = RunQuietly({kBinary, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: tarvik --users FILE", 0), 0U) << help.out;
  for (const char* option : {"--record-size", "--system-dir", "--node", "--charset", "--dropfile", "--demo",
                             "--esc-delay"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(help.err, "");
  const Outcome version = RunQuietly({kBinary, "--version"});
  EXPECT_EQ(version.status, 0);
  // The whole text is compared, so a new version or journal format number has to be entered here
  // as well.
  EXPECT_EQ(version.out, "tarvik 0.2\njournal format 3 (entries of formats 1 and 2 are read too)\n");
}

// --demo makes the last directory of its path only, and a temporary file
// an interrupted run left behind is no obstacle to the next.
TEST(Program, DemoMakesOnlyItsOwnDirectoryAndOutlivesAnInterruptedRun) {
  {
    TempDir dir;
    // On a pseudo-terminal stderr goes to the same place as stdout, so the refusal is looked for
    // in output() and not in errors().
    ChildProgram tarvik = ChildProgram::InPty({kBinary, "--demo", dir.path() + "missing/demo"});
    EXPECT_EQ(tarvik.WaitExit(), 2);
    EXPECT_NE(tarvik.output().find("tarvik: cannot create " + dir.path() + "missing/demo: its parent directory does not exist"),
              std::string::npos)
        << tarvik.output();
    EXPECT_TRUE(Contents(dir.path()).empty());
  }
  {
    TempDir dir;
    ::mkdir((dir.path() + "demo").c_str(), 0755);
    WriteText(dir.path() + "demo/users.bin.new", "half a record");
    ChildProgram tarvik = ChildProgram::InPty({kBinary, "--demo", dir.path() + "demo"});
    ASSERT_TRUE(tarvik.WaitForText("Back to BBS")) << tarvik.screen().Dump();
    // The wait above makes sure the program is up first; a signal sent at once could stop it
    // before the base is written.
    tarvik.Signal(SIGTERM);
    // SIGTERM is 15, so this is 143; WaitExit gives that both for a death by the signal and for an
    // exit with that status.
    EXPECT_EQ(tarvik.WaitExit(), 128 + SIGTERM);
    EXPECT_EQ(ReadFileBytes(dir.path() + "demo/users.bin"), UserBaseBytes(DemoUserBase()));
    // Nothing else was left beside the base and the stale file.
    std::vector<std::string> names;
    for (const auto& entry : Contents(dir.path() + "demo/")) names.push_back(entry.first);
    // Files whose names begin with USERDOES. are left out of the comparison, whether the run made
    // them or not.
    std::erase_if(names, [](const std::string& name) { return name.rfind("USERDOES.", 0) == 0; });
    EXPECT_EQ(names, (std::vector<std::string>{"users.bin", "users.bin.new"}));
  }
}

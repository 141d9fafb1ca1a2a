// The program's standard descriptors as cron jobs, door launchers and full
// disks leave them: a closed one never becomes the user base or the
// journal, and output that cannot be written is never reported as done.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "support/binary_run.h"
#include "journal/journal.h"
#include "journal_support.h"
#include "pty_harness.h"
#include "user_base_support.h"

namespace {

// A base of three with a journal of one finished set of record 1 and a
// damaged line, which every start that settles tells of on stderr.
struct Board {
  Board() : file({SampleRecord(0), SampleRecord(1), SampleRecord(2)}) {
    const BinaryResult set = RunBinary({"set", "1", "city=Narva", "--users", file.path});
    EXPECT_EQ(set.status, 0) << set.err;
    std::string text = FileText(journalPath());
    entryId = nlohmann::json::parse(text.substr(0, text.find('\n')))["entry"].get<std::string>();
    text += "garbage that is no journal line\n";
    WriteFileBytes(journalPath(), std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  std::string journalPath() const { return file.dir.path() + Journal::kFileName; }

  UserBaseFile file;
  std::string entryId;
};

// Record with field set to value as the commands write it.
UserRecord With(UserRecord record, const char* field, const char* value) {
  std::string why;
  EXPECT_TRUE(SetFieldFromText(*FindRecordField(field), value, record.Bytes(), why)) << why;
  return record;
}

}  // namespace

TEST(StandardStreams, AClosedDescriptorNeverTakesAMessageIntoTheBaseOrTheJournal) {
  struct Program {
    const char* name;
    std::vector<std::string> args;  // before --users
    std::string input;
    int record;          // the record the run changes (0-based), or -1
    int statusIfClosed[3];  // with 0, 1 or 2 closed
  };
  const Program programs[] = {
      {"show", {"show", "2"}, "", -1, {0, 2, 0}},
      {"set", {"set", "2", "city=Gnesta"}, "", 1, {0, 2, 0}},
      // With its input closed it reads none: nothing to import.
      {"import", {"import"}, R"({"record":2,"city":"Gnesta"})" "\n", 1, {1, 2, 0}},
      {"undo", {"undo", "{id}"}, "", 0, {0, 2, 0}},
  };
  for (const Program& program : programs) {
    for (int closed = 0; closed < 3; ++closed) {
      SCOPED_TRACE(std::string(program.name) + " with descriptor " + std::to_string(closed) + " closed");
      Board board;
      const std::vector<std::uint8_t> journalBefore = ReadFileBytes(board.journalPath());
      std::vector<UserRecord> expected = {With(SampleRecord(0), "city", "Narva"), SampleRecord(1), SampleRecord(2)};
      const bool changes = program.record >= 0 && !(closed == 0 && std::string(program.name) == "import");
      if (changes && program.record == 1) expected[1] = With(SampleRecord(1), "city", "Gnesta");
      if (changes && program.record == 0) expected[0] = SampleRecord(0);

      BinaryRun run;
      run.args = program.args;
      for (std::string& arg : run.args) {
        if (arg == "{id}") arg = board.entryId;
      }
      run.args.insert(run.args.end(), {"--users", board.file.path});
      run.input = program.input;
      run.closeIn = closed == 0;
      run.out = closed == 1 ? BinaryRun::Output::closed : BinaryRun::Output::pipe;
      run.closeErr = closed == 2;
      const BinaryResult result = RunBinary(run);
      EXPECT_EQ(result.status, program.statusIfClosed[closed]) << result.err;
      EXPECT_EQ(board.file.Bytes(), UserBaseBytes(expected));
      const std::vector<std::uint8_t> journal = ReadFileBytes(board.journalPath());
      ASSERT_GE(journal.size(), journalBefore.size());
      EXPECT_TRUE(std::equal(journalBefore.begin(), journalBefore.end(), journal.begin()))
          << "the journal is only appended to";
      const std::string added(journal.begin() + static_cast<long>(journalBefore.size()), journal.end());
      EXPECT_EQ(added.find("tarvik:"), std::string::npos) << added;
      if (closed == 1) {
        EXPECT_NE(result.err.find("tarvik: standard output: Bad file descriptor\n"), std::string::npos) << result.err;
      }
    }
  }
}

TEST(StandardStreams, TheEditorWithAClosedDescriptorLeavesTheBaseAndTheJournalAlone) {
  for (int closed = 0; closed < 3; ++closed) {
    SCOPED_TRACE("descriptor " + std::to_string(closed) + " closed");
    Board board;
    const std::vector<std::uint8_t> base = board.file.Bytes();
    const std::vector<std::uint8_t> journal = ReadFileBytes(board.journalPath());
    // On a terminal with one descriptor closed: with input or output
    // closed there is no terminal to edit on, and the run is refused before
    // anything is touched; with stderr closed, the start's report of the
    // damaged journal line goes nowhere, and Ctrl-C ends the run.
    std::string binary = TARVIK_BINARY;
    std::string users = board.file.path;
    ChildProgram child = ChildProgram::InPtyRunning([&] {
      ::close(closed);
      char usersFlag[] = "--users";
      char charset[] = "--charset=utf8";
      char* argv[] = {binary.data(), usersFlag, users.data(), charset, nullptr};
      ::execv(argv[0], argv);
      ::_exit(127);
    });
    if (closed < 2) {
      EXPECT_EQ(child.WaitExit(), 2);
      EXPECT_NE(child.output().find(closed == 0 ? "tarvik: standard input is not a terminal"
                                                : "tarvik: standard output is not a terminal"),
                std::string::npos)
          << child.output();
    } else {
      ASSERT_TRUE(child.WaitForText("Record 1 of 3")) << child.screen().Dump();
      child.Send("\x03");
      EXPECT_EQ(child.WaitExit(), 130);
    }
    EXPECT_EQ(board.file.Bytes(), base);
    EXPECT_EQ(ReadFileBytes(board.journalPath()), journal);
  }
}

TEST(StandardStreams, OutputThatCannotBeWrittenEndsWithOneLineAndStatusTwo) {
  struct Case {
    std::vector<std::string> args;  // before --users
    std::string input;
    int linesBefore;  // the damaged journal line, told by those that read the journal; an import's summary
  };
  const Case cases[] = {
      {{"export"}, "", 0},
      {{"export", "--format", "csv"}, "", 0},
      {{"list"}, "", 0},
      {{"show", "1"}, "", 0},
      {{"history"}, "", 1},
      {{"set", "2", "city=Gnesta"}, "", 1},
      {{"import"}, R"({"record":3,"city":"Gnesta"})" "\n", 2},
      {{"import", "--help"}, "", 0},
  };
  const std::pair<BinaryRun::Output, const char*> outputs[] = {
      {BinaryRun::Output::full, "tarvik: standard output: No space left on device\n"},
      {BinaryRun::Output::closed, "tarvik: standard output: Bad file descriptor\n"},
  };
  for (const Case& c : cases) {
    for (const auto& [output, line] : outputs) {
      SCOPED_TRACE(c.args[0] + " " + line);
      Board board;
      BinaryRun run;
      run.args = c.args;
      run.args.insert(run.args.end(), {"--users", board.file.path});
      run.input = c.input;
      run.out = output;
      const BinaryResult result = RunBinary(run);
      EXPECT_EQ(result.status, 2);
      // After the lines the run says anyway (the settling's report of the
      // damaged journal line), the one line of the failed output.
      ASSERT_GE(result.err.size(), std::string(line).size()) << result.err;
      EXPECT_EQ(result.err.substr(result.err.size() - std::string(line).size()), line) << result.err;
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1 + c.linesBefore) << result.err;
    }
  }
  for (const char* flag : {"--help", "--version"}) {
    SCOPED_TRACE(flag);
    BinaryRun run;
    run.args = {flag};
    run.out = BinaryRun::Output::full;
    const BinaryResult result = RunBinary(run);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "tarvik: standard output: No space left on device\n");
  }
}

TEST(StandardStreams, ABrokenPipeEndsTheRunAsItEndsAnyFilter) {
  Board board;
  BinaryRun run;
  run.args = {"export", "--users", board.file.path};
  run.out = BinaryRun::Output::brokenPipe;
  const BinaryResult result = RunBinary(run);
  EXPECT_EQ(result.status, 128 + SIGPIPE);
  EXPECT_EQ(result.err, "");
}

// On a terminal, a long export or import shows how far it has got on
// stderr, and rubs the line out at the end; --quiet shows nothing. (Not on
// a pipe: the tests above see no such line.)
TEST(StandardStreams, ProgressIsShownOnATerminalAndRubbedOut) {
  std::vector<UserRecord> records;
  std::string input;
  for (int i = 0; i < 300; ++i) {
    records.push_back(SampleRecord(i));
    input += "{\"record\":" + std::to_string(i + 1) + ",\"level\":7}\n";
  }
  struct Case {
    std::vector<std::string> args;
    bool quiet;
    const char* shown;  // the start of the progress line
  };
  const Case cases[] = {
      {{"export"}, false, "export: "},
      {{"export", "--quiet"}, true, ""},
      {{"import"}, false, "import: "},
      {{"import", "--quiet"}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    UserBaseFile file(records);
    WriteFileBytes(file.dir.path() + "input", std::vector<std::uint8_t>(input.begin(), input.end()));
    std::string binary = TARVIK_BINARY;
    std::vector<std::string> args = {binary};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--users", file.path});
    const std::string inputPath = file.dir.path() + "input";
    ChildProgram child = ChildProgram::InPtyRunning([&] {
      // Standard error stays the terminal; the records go elsewhere.
      const int in = ::open(inputPath.c_str(), O_RDONLY);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(in, 0);
      ::dup2(null, 1);
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    });
    EXPECT_EQ(child.WaitExit(), 0);
    const std::string shown = child.output();
    const std::string summary = c.args[0] == "import" ? "tarvik: 300 lines read, 300 records changed, 300 fields "
                                                        "changed, 0 lines refused, 0 records left as they were\r\n"
                                                      : "";
    if (c.quiet) {
      EXPECT_EQ(shown, summary);
      continue;
    }
    ASSERT_TRUE(shown.starts_with(c.shown)) << shown;
    const std::regex line(c.args[0] == "export" ? R"(export: \d+ of 300 records, \d+%, [\d,]+ records a second)"
                                                : R"(import: \d+ records?, \d+%, [\d,]+ records a second)");
    EXPECT_TRUE(std::regex_search(shown, line)) << shown;
    EXPECT_NE(shown.find(" records a second"), std::string::npos) << shown;
    // Rubbed out: the last progress line is overwritten with blanks.
    const std::size_t rub = shown.rfind("\r");
    ASSERT_NE(rub, std::string::npos);
    const std::string tail = shown.substr(0, shown.size() - summary.size());
    EXPECT_TRUE(tail.ends_with(std::string(" \r"))) << tail;
    EXPECT_TRUE(shown.ends_with(summary)) << shown;
  }
}

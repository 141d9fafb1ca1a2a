// The journal as the built binary keeps it: each command that writes puts
// its entries in the system directory with its name and node, every
// command settles what a crash left before it reads, and a journal that
// cannot be opened stops a command that writes before it writes anything.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "journal_support.h"
#include "pty_harness.h"
#include "records/field_codec.h"
#include "user_base_support.h"

namespace {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs tarvik with args and input on its standard input.
Outcome Tarvik(const std::vector<std::string>& args, const std::string& input = "") {
  TempDir dir;
  const std::string inputPath = dir.path() + "input";
  WriteFileBytes(inputPath, std::vector<std::uint8_t>(input.begin(), input.end()));
  std::vector<std::string> argv = {TARVIK_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  const int in = ::open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
  int out[2];
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ChildProgram child = ChildProgram::WithFds(argv, in, out[1], -1, out[0], -1);
  const int status = child.WaitExit();
  return Outcome{status, child.output(), child.errors()};
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

JournalContents ReadJournal(const std::string& path) {
  std::string error;
  auto journal = Journal::Open(path, error);
  if (!journal) throw std::runtime_error(error);
  return journal->Read();
}

}  // namespace

TEST(JournalCommands, WritesAreJournalledWithTheCommandAndTheNode) {
  struct Case {
    const char* what;
    std::vector<std::string> args;  // after the command's name and the base
    std::string input;
    const char* source;
    bool ownSystemDir;
    int node;
  };
  const Case cases[] = {
      {"set", {"set", "2", "city=Gnesta"}, "", "set", false, 1},
      {"import on node 9 with a system directory",
       {"import", "--node", "9"},
       R"({"record":2,"city":"Gnesta"})" "\n",
       "import",
       true,
       9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UserBaseFile file({SampleRecord(0), SampleRecord(1), SampleRecord(2)});
    const std::string systemDir = file.dir.path() + (c.ownSystemDir ? "system/" : "");
    if (c.ownSystemDir) {
      ASSERT_EQ(::mkdir(systemDir.c_str(), 0755), 0);
    }
    std::vector<std::string> args = {c.args[0], "--users", file.path};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    if (c.ownSystemDir) args.insert(args.end(), {"--system-dir", systemDir});
    const std::vector<std::uint8_t> before = file.Record(1);
    const Outcome run = Tarvik(args, c.input);
    ASSERT_EQ(run.status, 0) << run.err;

    const std::string journalPath = systemDir + Journal::kFileName;
    struct stat st {};
    ASSERT_EQ(::stat(journalPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(c.ownSystemDir && FileExists(file.dir.path() + Journal::kFileName));
    const JournalContents contents = ReadJournal(journalPath);
    EXPECT_TRUE(contents.problems.empty());
    ASSERT_EQ(contents.entries.size(), 1u);
    const JournalEntry& entry = contents.entries[0];
    EXPECT_EQ(entry.source, c.source);
    EXPECT_EQ(entry.node, c.node);
    EXPECT_EQ(entry.record, 2);
    EXPECT_EQ(entry.users, RealPath(file.path));
    ASSERT_EQ(entry.changes.size(), 1u);
    EXPECT_EQ(entry.changes[0].field, "city");
    EXPECT_EQ(entry.changes[0].after, "Gnesta");
    EXPECT_EQ(entry.before, before);
    EXPECT_EQ(entry.after, file.Record(1));
    EXPECT_EQ(entry.outcome, JournalOutcome::finished);
  }
}

TEST(JournalCommands, EveryCommandSettlesACutWriteBeforeItReads) {
  for (const char* command : {"show", "list", "export", "set"}) {
    SCOPED_TRACE(command);
    UserBaseFile file({SampleRecord(0), SampleRecord(1), SampleRecord(2)});
    const std::string journalPath = file.dir.path() + Journal::kFileName;
    // A save of record 2's city that a kill cut after its first byte.
    JournalEntry entry;
    entry.source = "screen";
    entry.users = RealPath(file.path);
    entry.record = 2;
    entry.before = file.Record(1);
    entry.after = entry.before;
    const RecordField& city = *FindRecordField("city");
    std::string why;
    ASSERT_TRUE(SetFieldFromText(city, "Gnesta", entry.after.data(), why)) << why;
    entry.spanOffset = city.offset;
    entry.spanLength = city.size;
    std::string error;
    {
      auto journal = Journal::Open(journalPath, error);
      ASSERT_TRUE(journal && journal->Append(entry, error)) << error;
    }
    std::vector<std::uint8_t> bytes = file.Bytes();
    bytes[kUserRecordSize + city.offset] = entry.after[city.offset];
    WriteFileBytes(file.path, bytes);

    std::vector<std::string> args = {command, "--users", file.path};
    if (std::string(command) == "show") args.push_back("2");
    if (std::string(command) == "set") args.insert(args.end(), {"1", "city=Enk\xc3\xb6ping"});
    const Outcome run = Tarvik(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("tarvik: record 2 was cut by a crash while being written; completed from journal entry " +
                           entry.id),
              std::string::npos)
        << run.err;
    EXPECT_EQ(file.Record(1), entry.after);
    if (std::string(command) == "show") {
      EXPECT_NE(run.out.find("Gnesta"), std::string::npos) << "read after the settling:\n" << run.out;
    }
    EXPECT_EQ(ReadJournal(journalPath).entries[0].outcome, JournalOutcome::completed);

    // Settled once: the next command says nothing of it.
    const Outcome again = Tarvik({"show", "2", "--users", file.path});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, "");
  }
}

TEST(JournalCommands, AJournalThatCannotBeOpenedStopsAWriteBeforeAnyLine) {
  UserBaseFile file({SampleRecord(0), SampleRecord(1)});
  ASSERT_EQ(::mkdir((file.dir.path() + Journal::kFileName).c_str(), 0700), 0);
  const std::vector<std::uint8_t> before = file.Bytes();
  const Outcome set = Tarvik({"set", "1", "city=Gnesta", "--users", file.path});
  EXPECT_EQ(set.status, 2);
  EXPECT_EQ(set.out, "");
  EXPECT_EQ(set.err, "tarvik: cannot open journal " + file.dir.path() + Journal::kFileName + ": Is a directory\n");
  EXPECT_EQ(file.Bytes(), before);
  // Reading needs no journal.
  const Outcome show = Tarvik({"show", "1", "--users", file.path});
  EXPECT_EQ(show.status, 0);
  EXPECT_EQ(show.err, "");
}

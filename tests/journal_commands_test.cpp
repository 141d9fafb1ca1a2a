// The journal as the built binary keeps it: each command that writes puts
// its entries in the system directory with its name and node, every
// command settles what a crash left before it reads, and a journal that
// cannot be opened stops a command that writes before it writes anything.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "commands/user_base_access.h"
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

namespace {

// The journal entries history gives as JSON Lines, newest first.
std::vector<nlohmann::json> HistoryJson(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"history", "--format", "json"};
  all.insert(all.end(), args.begin(), args.end());
  const Outcome run = Tarvik(all);
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<nlohmann::json> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(nlohmann::json::parse(run.out.substr(at, end - at)));
  }
  return lines;
}

// The id of the entry of the last write to users.
std::string LastEntryId(const std::string& users) {
  const std::vector<nlohmann::json> entries = HistoryJson({"--users", users});
  return entries.empty() ? std::string() : entries.front()["entry"].get<std::string>();
}

}  // namespace

TEST(JournalCommands, HistoryGivesTheBasesEntriesNewestFirst) {
  UserBaseFile file({SampleRecord(0), SampleRecord(1), SampleRecord(2)});
  const std::string other = file.dir.path() + "other.bin";
  WriteFileBytes(other, UserBaseBytes({SampleRecord(5)}));
  const std::vector<std::vector<std::string>> writes = {
      {"set", "2", "city=Gnesta", "--users", file.path},
      {"set", "3", "level=20", "--node", "4", "--users", file.path},
      {"set", "1", "city=Narva", "--users", other},  // the same journal, another base
      {"set", "2", "password=hunter2", "--users", file.path},
  };
  for (const std::vector<std::string>& write : writes) ASSERT_EQ(Tarvik(write).status, 0);

  const std::vector<nlohmann::json> all = HistoryJson({"--users", file.path});
  ASSERT_EQ(all.size(), 3u);
  const std::vector<std::pair<int, std::string>> expected = {{2, "password"}, {3, "level"}, {2, "city"}};
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(all[i].dump());
    EXPECT_TRUE(std::regex_match(all[i]["entry"].get<std::string>(), std::regex("[0-9a-f]{16}")));
    EXPECT_TRUE(std::regex_match(all[i]["time"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    EXPECT_EQ(all[i]["source"], "set");
    EXPECT_EQ(all[i]["outcome"], "finished");
    EXPECT_EQ(all[i]["record"], expected[i].first);
    EXPECT_EQ(all[i]["node"], i == 1 ? 4 : 1);
    ASSERT_EQ(all[i]["changes"].size(), 1u);
    EXPECT_EQ(all[i]["changes"][0]["field"], expected[i].second);
  }
  EXPECT_EQ(all[0]["changes"][0], (nlohmann::json{{"field", "password"}, {"changed", true}}));
  EXPECT_EQ(all[2]["changes"][0]["after"], "Gnesta");

  const std::vector<nlohmann::json> second = HistoryJson({"2", "--users", file.path});
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0], all[0]);
  EXPECT_EQ(second[1], all[2]);

  const Outcome text = Tarvik({"history", "--users", file.path});
  EXPECT_EQ(text.status, 0);
  const std::string id = all[0]["entry"].get<std::string>();
  EXPECT_EQ(text.out.rfind("entry             time                  node  source  record  outcome\n" + id + "  " +
                               all[0]["time"].get<std::string>() + "     1  set          2  finished\n"
                               "    password: changed\n",
                           0),
            0u)
      << text.out;
  EXPECT_NE(text.out.find("    city: \"" + FieldText(*FindRecordField("city"), SampleRecord(1).Bytes()) +
                          "\" -> \"Gnesta\"\n"),
            std::string::npos)
      << text.out;
  EXPECT_EQ(text.out.find("hunter2"), std::string::npos);

  // A base whose journal was never made has no history; record 0 is no
  // record of it.
  UserBaseFile fresh({SampleRecord(0)});
  const Outcome none = Tarvik({"history", "--users", fresh.path});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out + none.err, "");
  const Outcome zero = Tarvik({"history", "0", "--users", file.path});
  EXPECT_EQ(zero.status, 1);
  EXPECT_EQ(zero.out + zero.err, "tarvik: record 0 is out of range 1..3\n");
  const Outcome missing = Tarvik({"history", "--users", file.dir.path() + "missing.bin"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;
}

TEST(JournalCommands, HistoryReadsATornJournalUpToItsLastWholeEntry) {
  struct Case {
    const char* what;
    std::size_t cut;      // bytes taken off the journal's end
    std::size_t entries;  // what history gives then
  };
  // The journal ends in the second entry's outcome (about 80 bytes), after
  // the second entry (several thousand).
  const Case cases[] = {{"cut inside the last outcome", 20, 2}, {"cut inside the last entry", 500, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UserBaseFile file({SampleRecord(0), SampleRecord(1)});
    ASSERT_EQ(Tarvik({"set", "1", "city=Gnesta", "--users", file.path}).status, 0);
    ASSERT_EQ(Tarvik({"set", "2", "city=Narva", "--users", file.path}).status, 0);
    const std::string journalPath = file.dir.path() + Journal::kFileName;
    std::string text = FileText(journalPath);
    text.resize(text.size() - c.cut);
    WriteFileBytes(journalPath, std::vector<std::uint8_t>(text.begin(), text.end()));

    const Outcome run = Tarvik({"history", "--format", "json", "--users", file.path});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(static_cast<std::size_t>(std::count(run.out.begin(), run.out.end(), '\n')), c.entries) << run.out;
    // Said once, by the settling at the start, which marks the cut entry.
    EXPECT_EQ(static_cast<std::size_t>(std::count(run.err.begin(), run.err.end(), '\n')), 1u) << run.err;
    EXPECT_NE(run.err.find("ends in a cut line"), std::string::npos) << run.err;
    const Outcome again = Tarvik({"history", "--users", file.path});
    EXPECT_EQ(again.err, "");
  }
}

TEST(JournalCommands, UndoPutsBackWhatAnEntryChangedUnlessItChangedSince) {
  struct Case {
    const char* what;
    std::vector<std::string> later;  // a set of record 2 after the entry, or nothing
    bool twice;                      // undo twice
    int status;
    const char* refusal;  // a part of the stderr line when refused
    std::vector<std::pair<const char*, const char*>> kept;  // the sets record 2 holds in the end, in order
  };
  const Case cases[] = {
      {"nothing since", {}, false, 0, nullptr, {}},
      {"another field changed since: kept", {"comment=Back soon"}, false, 0, nullptr, {{"comment", "Back soon"}}},
      {"a field of the entry changed since", {"city=Narva"}, false, 1, "city has changed since entry",
       {{"city", "Gnesta"}, {"level", "20"}, {"city", "Narva"}}},
      {"undone twice", {}, true, 1, "was undone already, by entry", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UserBaseFile file({SampleRecord(0), SampleRecord(1)});
    ASSERT_EQ(Tarvik({"set", "2", "city=Gnesta", "level=20", "--users", file.path}).status, 0);
    const std::string id = LastEntryId(file.path);
    if (!c.later.empty()) {
      std::vector<std::string> set = {"set", "2", "--users", file.path};
      set.insert(set.end(), c.later.begin(), c.later.end());
      ASSERT_EQ(Tarvik(set).status, 0);
    }
    Outcome undo = Tarvik({"undo", id, "--users", file.path, "--node", "3"});
    if (c.twice) {
      ASSERT_EQ(undo.status, 0) << undo.err;
      undo = Tarvik({"undo", id, "--users", file.path});
    }
    const std::vector<std::uint8_t> bytes = file.Bytes();
    EXPECT_EQ(undo.status, c.status) << undo.err;
    UserRecord expected = SampleRecord(1);
    for (const auto& [field, value] : c.kept) {
      std::string why;
      ASSERT_TRUE(SetFieldFromText(*FindRecordField(field), value, expected.Bytes(), why)) << why;
    }
    EXPECT_EQ(bytes, UserBaseBytes({SampleRecord(0), expected}));
    const std::vector<nlohmann::json> history = HistoryJson({"2", "--users", file.path});
    if (c.refusal != nullptr) {
      EXPECT_EQ(std::count(undo.err.begin(), undo.err.end(), '\n'), 1) << undo.err;
      EXPECT_NE(undo.err.find("tarvik: record 2: "), std::string::npos) << undo.err;
      EXPECT_NE(undo.err.find(c.refusal), std::string::npos) << undo.err;
      EXPECT_EQ(history.size(), 1u + (c.later.empty() ? 0u : 1u) + (c.twice ? 1u : 0u)) << "no entry for a refusal";
    } else {
      EXPECT_EQ(undo.err, "");
      ASSERT_FALSE(history.empty());
      const nlohmann::json& entry = history.front();
      EXPECT_EQ(undo.out, "record 2 level: \"20\" -> \"" +
                              FieldText(*FindRecordField("level"), SampleRecord(1).Bytes()) + "\"\n"
                              "record 2 city: \"Gnesta\" -> \"" +
                              FieldText(*FindRecordField("city"), SampleRecord(1).Bytes()) + "\"\n"
                              "undone: entry " + id + ", as entry " + entry["entry"].get<std::string>() + "\n");
      EXPECT_EQ(entry["source"], "undo");
      EXPECT_EQ(entry["undoes"], id);
      EXPECT_EQ(entry["node"], 3);
      EXPECT_EQ(entry["outcome"], "finished");
      ASSERT_EQ(entry["changes"].size(), 2u);
    }
  }
}

TEST(JournalCommands, UndoRefusesWhatItCannotTakeBack) {
  UserBaseFile file({SampleRecord(0), SampleRecord(1)});
  ASSERT_EQ(Tarvik({"set", "2", "city=Gnesta", "--users", file.path}).status, 0);
  // A write that failed, and one to another base with the same journal.
  JournalEntry failed;
  failed.source = "screen";
  failed.users = RealPath(file.path);
  failed.record = 2;
  failed.before = file.Record(1);
  failed.after = failed.before;
  failed.after[FindRecordField("city")->offset] = 'X';
  failed.spanOffset = FindRecordField("city")->offset;
  failed.spanLength = 1;
  failed.changes = {{"city", "Gnesta", "Xnesta"}};
  JournalEntry elsewhere = failed;
  elsewhere.users = "/elsewhere/users.bin";
  std::string error;
  {
    auto journal = Journal::Open(file.dir.path() + Journal::kFileName, error);
    ASSERT_TRUE(journal && journal->Append(failed, error) && journal->Mark(failed.id, JournalOutcome::failed, error) &&
                journal->Append(elsewhere, error) && journal->Mark(elsewhere.id, JournalOutcome::finished, error))
        << error;
  }
  const std::vector<std::uint8_t> before = file.Bytes();
  struct Case {
    std::string id;
    std::string refusal;
  };
  const Case cases[] = {
      {failed.id, "tarvik: record 2: entry " + failed.id + " was not written (failed); nothing to undo\n"},
      {elsewhere.id, "tarvik: no journal entry " + elsewhere.id + " for this user base\n"},
      {"0123456789abcdef", "tarvik: no journal entry 0123456789abcdef for this user base\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const Outcome undo = Tarvik({"undo", c.id, "--users", file.path});
    EXPECT_EQ(undo.status, 1);
    EXPECT_EQ(undo.err, c.refusal);
    EXPECT_EQ(undo.out, "");
    EXPECT_EQ(file.Bytes(), before);
  }
  EXPECT_EQ(Tarvik({"undo", "--users", file.path}).status, 2) << "no ID";
}

// Another process changes the record between the undo's read and its
// write: a change to another field is kept beside the undo's, one to a
// field the undo puts back is refused and kept.
TEST(JournalCommands, UndoMergesWithAnotherProcessAndRefusesAConflict) {
  struct Case {
    const char* theirField;
    const char* theirValue;
    RecordWriter::Outcome outcome;
  };
  const Case cases[] = {
      {"comment", "Back soon", RecordWriter::Outcome::written},
      {"city", "Narva", RecordWriter::Outcome::conflict},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.theirField);
    const RecordField& city = *FindRecordField("city");
    UserRecord changed = SampleRecord(1);
    std::string why;
    ASSERT_TRUE(SetFieldFromText(city, "Gnesta", changed.Bytes(), why));
    UserBaseFile file({SampleRecord(0), changed});
    FaultFileOps ops;
    ops.beforeFlock = AnotherProgramSetsAtFirstWrite(file.path, c.theirField, c.theirValue);
    BaseOptions base;
    base.users = file.path;
    std::string error;
    std::unique_ptr<RecordWriter> writer = OpenForWriting(base, "undo", error, ops);
    ASSERT_NE(writer, nullptr) << error;
    std::vector<std::uint8_t> before(UserBase::kBufferSize);
    std::vector<std::uint8_t> after(UserBase::kBufferSize);
    std::memcpy(before.data(), SampleRecord(1).Bytes(), kUserRecordSize);
    std::memcpy(after.data(), changed.Bytes(), kUserRecordSize);
    std::vector<FieldChange> changes;
    EXPECT_EQ(writer->Restore(1, {&city}, before.data(), after.data(), "0123456789abcdef", changes, why), c.outcome)
        << why;
    UserRecord expected = c.outcome == RecordWriter::Outcome::written ? SampleRecord(1) : changed;
    ASSERT_TRUE(SetFieldFromText(*FindRecordField(c.theirField), c.theirValue, expected.Bytes(), why));
    EXPECT_EQ(file.Bytes(), UserBaseBytes({SampleRecord(0), expected}));
    if (c.outcome == RecordWriter::Outcome::conflict) {
      EXPECT_EQ(why, "another program changed city since it was read; nothing undone");
    }
  }
}

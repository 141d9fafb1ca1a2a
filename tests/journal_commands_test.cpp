// The journal as the built binary keeps it: each command that writes puts
// its entries in the system directory with its name and node, every
// command settles what a crash left before it reads, and a journal that
// cannot be opened stops a command that writes before it writes anything.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/binary_run.h"
#include "store/user_base_access.h"
#include "journal_support.h"
#include "pty_harness.h"
#include "records/field_codec.h"
#include "user_base_support.h"

namespace {

// A save of record 2's city to Gnesta that a kill cut after its first
// byte: its entry (of the version before: both whole images; or, if asked,
// in this version's form, which names the base's file too) in the journal
// beside the base, and the record as the kill left it. The entry returned
// keeps both images.
JournalEntry CutCitySave(const UserBaseFile& file, bool thisVersion = false) {
  std::vector<std::uint8_t> after = file.Record(1);
  const RecordField& city = *FindRecordField("city");
  std::string why;
  EXPECT_TRUE(SetFieldFromText(city, "Gnesta", after.data(), why)) << why;
  JournalEntry entry = EntryOfRecord(file, 2, after, city.offset, city.size, "screen");
  JournalEntry written = entry;
  if (thisVersion) {
    struct stat st {};
    EXPECT_EQ(::stat(file.path.c_str(), &st), 0);
    written = SmallForm(entry);
    written.file = FileIdentity(st.st_dev, st.st_ino);
  }
  if (thisVersion) {
    std::string error;
    auto journal = Journal::Open(file.dir.path() + Journal::kFileName, error);
    EXPECT_TRUE(journal && journal->Append(written, error)) << error;
  } else {
    AppendOldForm(file.dir.path() + Journal::kFileName, written, RealPath(file.path));
  }
  entry.id = written.id;
  entry.time = written.time;
  entry.file = written.file;
  std::vector<std::uint8_t> bytes = file.Bytes();
  bytes[kUserRecordSize + city.offset] = entry.after[city.offset];
  WriteFileBytes(file.path, bytes);
  return entry;
}

// The bytes of text after its last line feed.
std::size_t LastLineBytes(const std::string& text) { return text.size() - text.rfind('\n') - 1; }

// Opening a journal that is not there makes it, so a missing one reads as having no entries. A
// test that cares whether a command made the file has to look at the file system before it calls
// this. A journal that cannot be opened throws, which gtest reports as a failure of the test.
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
    const Outcome run = Tarvik(args, "", c.input);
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
    EXPECT_EQ(entry.users, JournalBaseName(RealPath(file.path)));
    ASSERT_EQ(entry.changes.size(), 1u);
    EXPECT_EQ(entry.changes[0].field, "city");
    EXPECT_EQ(entry.changes[0].after, "Gnesta");
    const RecordField& city = *FindRecordField("city");
    EXPECT_EQ(entry.spanOffset, city.offset);
    EXPECT_EQ(entry.spanLength, city.size);
    const std::vector<std::uint8_t> after = file.Record(1);
    EXPECT_EQ(entry.spanBefore, std::vector<std::uint8_t>(before.begin() + static_cast<long>(city.offset),
                                                          before.begin() + static_cast<long>(city.offset + city.size)));
    EXPECT_EQ(entry.spanAfter, std::vector<std::uint8_t>(after.begin() + static_cast<long>(city.offset),
                                                         after.begin() + static_cast<long>(city.offset + city.size)));
    EXPECT_EQ(entry.checkBefore, RecordCheck(before.data(), before.size()));
    EXPECT_EQ(entry.checkAfter, RecordCheck(after.data(), after.size()));
    EXPECT_EQ(entry.outcome, JournalOutcome::finished);
  }
}

TEST(JournalCommands, WritesSettleACutWriteAndReadsOnlySaySo) {
  struct Case {
    std::vector<std::string> args;  // before --users
    bool settles;
  };
  const Case cases[] = {
      {{"show", "2"}, false},        {{"list"}, false},   {{"export"}, false},
      {{"history"}, false},          {{"set", "1", "city=Enk\xc3\xb6ping", "--dry-run"}, false},
      {{"set", "1", "city=Enk\xc3\xb6ping"}, true}, {{"settle"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 3 ? " --dry-run" : ""));
    UserBaseFile file({SampleRecord(0), SampleRecord(1), SampleRecord(2)});
    const std::string journalPath = file.dir.path() + Journal::kFileName;
    // A save of record 2's city that a kill cut after its first byte.
    const JournalEntry entry = CutCitySave(file);
    const std::vector<std::uint8_t> bytes = file.Bytes();
    const std::string journalBefore = FileText(journalPath);

    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, {"--users", file.path});
    const Outcome run = Tarvik(args);
    EXPECT_EQ(run.status, 0) << run.err;
    if (c.settles) {
      EXPECT_EQ(run.err, "tarvik: record 2 was cut by a crash while being written; completed from journal entry " +
                             entry.id + "\n");
      EXPECT_EQ(file.Record(1), entry.after);
      EXPECT_EQ(ReadJournal(journalPath).entries[0].outcome, JournalOutcome::completed);
    } else {
      EXPECT_EQ(run.err, "tarvik: 1 write a crash may have cut; the next write or `tarvik settle` completes it\n");
      EXPECT_EQ(file.Bytes(), bytes) << "a command that reads changes nothing";
      EXPECT_EQ(FileText(journalPath), journalBefore);
    }
    // Settled once: the next command says nothing of it.
    if (c.settles) {
      const Outcome again = Tarvik({"show", "2", "--users", file.path});
      EXPECT_EQ(again.status, 0);
      EXPECT_EQ(again.err, "");
      EXPECT_NE(again.out.find("Gnesta"), std::string::npos) << again.out;
    }
  }
}

TEST(JournalCommands, AJournalThatCannotBeOpenedStopsAWriteBeforeAnyLine) {
  UserBaseFile file({SampleRecord(0), SampleRecord(1)});
  ASSERT_EQ(::mkdir((file.dir.path() + Journal::kFileName).c_str(), 0700), 0);
  const std::vector<std::uint8_t> before = file.Bytes();
  const Outcome set = Tarvik({"set", "1", "city=Gnesta", "--users", file.path});
  EXPECT_EQ(set.status, 2);
  EXPECT_EQ(set.out, "");
  const std::string refusal =
      "tarvik: journal " + file.dir.path() + Journal::kFileName + " is not a regular file; not used\n";
  EXPECT_EQ(set.err, refusal);
  EXPECT_EQ(file.Bytes(), before);
  // Reading needs no journal: it says so and goes on.
  const Outcome show = Tarvik({"show", "1", "--users", file.path});
  EXPECT_EQ(show.status, 0);
  EXPECT_EQ(show.err, refusal);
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
  // Each turn takes the text from at up to the next newline and goes on one past it. Text after
  // the last newline would be dropped, and a line that is not JSON makes parse throw, which fails
  // the test.
  for (std::size_t end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(nlohmann::json::parse(run.out.substr(at, end - at)));
  }
  return lines;
}

// The id of the entry of the last write to users.
std::string LastEntryId(const std::string& users) {
  const std::vector<nlohmann::json> entries = HistoryJson({"--users", users});
  // History puts the newest entry first, so front is the last write. An empty history gives an
  // empty string, as front may not be called on an empty vector.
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
    EXPECT_TRUE(std::regex_match(all[i]["batch"].get<std::string>(), std::regex("[0-9a-f]{16}")));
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

  // Each set is a batch of its own.
  const std::vector<nlohmann::json> batch = HistoryJson({"--batch", all[1]["batch"], "--users", file.path});
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_EQ(batch[0], all[1]);
  EXPECT_NE(all[0]["batch"], all[1]["batch"]);
  EXPECT_EQ(Tarvik({"history", "--batch", "nonsense", "--users", file.path}).err,
            "tarvik: --batch 'nonsense' is not a batch id (16 hex digits)\n");

  const Outcome text = Tarvik({"history", "--users", file.path});
  EXPECT_EQ(text.status, 0);
  const std::string id = all[0]["entry"].get<std::string>();
  EXPECT_EQ(text.out.rfind("entry             batch             time                  node  source  record  outcome\n" +
                               id + "  " + all[0]["batch"].get<std::string>() + "  " + all[0]["time"].get<std::string>() +
                               "     1  set          2  finished\n"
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

namespace {

// A bind mount of directory from at directory to, seen only by this process
// and the programs it starts (in a mount namespace of its own, whose mounts
// go with it), undone when this goes; made() is false, with why set, where
// this process may not mount.
class BindMount {
 public:
  BindMount(const std::string& from, const std::string& to) : to_(to) {
    if (::unshare(CLONE_NEWNS) != 0) {
      why = std::string("no mount namespace of its own: ") + std::strerror(errno);
    } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      why = std::string("mounts cannot be made private: ") + std::strerror(errno);
    } else if (::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      why = std::string("no bind mount: ") + std::strerror(errno);
    }
  }
  ~BindMount() {
    if (made()) ::umount2(to_.c_str(), MNT_DETACH);
  }
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;
  bool made() const { return why.empty(); }
  std::string why;

 private:
  std::string to_;
};

}  // namespace

// The same base by another path to its file: a hard link beside it, its
// directory through a symbolic link, a bind mount of its directory. By each,
// history lists its entries, settle completes a write a crash cut, and undo
// takes an entry back; the journal is the same file by every path.
// history --format json writes each entry as nlohmann's serializer writes
// the same object: every line is its own dump, its texts escaped, a
// password's change without its values, no batch as null.
TEST(JournalCommands, HistoryJsonLinesAreTheirOwnDump) {
  UserBaseFile file({SampleRecord(0), SampleRecord(1)});
  // An entry of the form before this version's, whose changes keep their
  // texts: any text at all, as a line someone else wrote may hold.
  JournalEntry entry;
  entry.id = "1111111111111111";
  entry.source = "set \"q\" \\ \x01\x1f\x7f";
  entry.changes = {{"city", "Kl\xc3\xa4rby \"\\\n\t\b\f\r", "\xe2\x82\xac"}, {"password", "", "", true}};
  const std::vector<std::uint8_t> before = file.Record(1);
  std::vector<std::uint8_t> after = before;
  const std::size_t at = FindRecordField("city")->offset;
  after[at] ^= 1;
  const auto base64 = [](std::uint8_t byte) {
    constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    return std::string{kDigits[byte >> 2], kDigits[(byte & 3) << 4], '=', '='};
  };
  const auto check = [](const std::vector<std::uint8_t>& record) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(RecordCheck(record.data(), record.size())));
    return std::string(text);
  };
  nlohmann::ordered_json changes = nlohmann::ordered_json::array();
  changes.push_back({{"field", "city"}, {"before", entry.changes[0].before}, {"after", entry.changes[0].after}});
  changes.push_back({{"field", "password"}, {"changed", true}});
  const nlohmann::ordered_json old = {{"entry", entry.id},     {"time", "2027-01-01T00:00:00Z"},
                                      {"node", 1},             {"source", entry.source},
                                      {"users", RealPath(file.path)}, {"record", 2},
                                      {"changes", changes},    {"span", {at, 1}},
                                      {"spanBefore", base64(before[at])}, {"spanAfter", base64(after[at])},
                                      {"checks", {check(before), check(after)}}};
  // And one of this version's, of a batch, undoing another.
  JournalEntry batched;
  batched.source = "undo";
  batched.users = JournalBaseName(RealPath(file.path));
  batched.record = 2;
  batched.batch = "00000000000000ab";
  batched.undoes = "0123456789abcdef";
  batched.spanOffset = at;
  batched.spanLength = 1;
  batched.spanBefore = {after[at]};
  batched.spanAfter = {before[at]};
  batched.checkBefore = RecordCheck(after.data(), after.size());
  batched.checkAfter = RecordCheck(before.data(), before.size());
  std::string error;
  const std::string journalPath = file.dir.path() + Journal::kFileName;
  {
    auto journal = Journal::Open(journalPath, error);
    ASSERT_NE(journal, nullptr) << error;
    const std::string text = old.dump() + "\n";
    WriteFileBytes(journalPath, std::vector<std::uint8_t>(text.begin(), text.end()));
    ASSERT_TRUE(journal->Mark(entry.id, JournalOutcome::finished, error) && journal->Append(batched, error)) << error;
  }
  const Outcome run = Tarvik({"history", "--format", "json", "--users", file.path});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string second = run.out.substr(run.out.find('\n') + 1);
  const std::string first = run.out.substr(0, run.out.find('\n') + 1);
  ASSERT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2) << run.out;
  for (const std::string& line : {first, second}) {
    EXPECT_EQ(nlohmann::ordered_json::parse(line).dump() + "\n", line);
  }
  const nlohmann::ordered_json newer = nlohmann::ordered_json::parse(first);
  EXPECT_EQ(newer["batch"], "00000000000000ab");
  EXPECT_EQ(newer["undoes"], "0123456789abcdef");
  EXPECT_EQ(newer["outcome"], "unfinished");
  EXPECT_EQ(newer["changes"], nlohmann::ordered_json::array());
  const nlohmann::ordered_json older = nlohmann::ordered_json::parse(second);
  EXPECT_TRUE(older["batch"].is_null());
  EXPECT_EQ(older["source"], entry.source);
  EXPECT_EQ(older["changes"][0]["before"], entry.changes[0].before);
  EXPECT_EQ(older["changes"][0]["after"], entry.changes[0].after);
  EXPECT_EQ(older["changes"][1], (nlohmann::ordered_json{{"field", "password"}, {"changed", true}}));
  EXPECT_FALSE(older.contains("undoes"));
}

// Without the JSON parser's library (a broken installation) the journal's
// readers say so and read no entry: nothing is listed, undone or settled,
// and no line is taken for damaged.
TEST(JournalCommands, WithoutTheParsersLibraryTheJournalIsNotRead) {
  UserBaseFile file({SampleRecord(0), SampleRecord(1)});
  ASSERT_EQ(Tarvik({"set", "2", "city=Gnesta", "--users", file.path}).status, 0);
  const std::string id = LastEntryId(file.path);
  const std::string journalPath = file.dir.path() + Journal::kFileName;
  // And an entry a crash may have cut, which a write would settle.
  const RecordField& city = *FindRecordField("city");
  std::vector<std::uint8_t> changed = file.Record(0);
  changed[city.offset] ^= 1;
  const JournalEntry open = SmallForm(EntryOfRecord(file, 1, changed, city.offset, city.size, "screen"));
  std::string error;
  JournalEntry appended = open;
  ASSERT_TRUE(Journal::Open(journalPath, error)->Append(appended, error)) << error;
  const auto without = [&](const std::vector<std::string>& args) {
    BinaryRun run;
    run.args = args;
    run.args.insert(run.args.end(), {"--users", file.path});
    run.inChild = [] { ::setenv("TARVIK_TEST_NO_JSON_LIBRARY", "1", 1); };
    return RunBinary(run);
  };
  const Outcome probe = without({"history"});
  const std::size_t at = probe.err.find("libsimdjson.so");
  ASSERT_NE(at, std::string::npos) << probe.err;
  const std::string library = probe.err.substr(at, probe.err.find(' ', at) - at);
  const std::string missing = "the JSON parser's library " + library + " cannot be opened (kept away by "
                              "TARVIK_TEST_NO_JSON_LIBRARY)";
  const std::string notRead = "tarvik: journal " + journalPath + " was not read: " + missing + "\n";
  // A writer settles first.
  const std::string unsettled = "tarvik: journal " + journalPath + ": its unsettled entries were not read: " + missing + "\n";
  EXPECT_EQ(probe.status, 2);
  EXPECT_EQ(probe.out, "");
  EXPECT_EQ(probe.err, notRead);
  const Outcome undo = without({"undo", id});
  EXPECT_EQ(undo.status, 2);
  EXPECT_EQ(undo.out, "");
  EXPECT_EQ(undo.err, unsettled + notRead);
  const std::string before = FileText(journalPath);
  const Outcome set = without({"set", "2", "level=20"});
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.err, unsettled);
  const JournalContents contents = ReadJournalFile(journalPath);
  ASSERT_EQ(contents.entries.size(), 3u);
  EXPECT_EQ(contents.entries[1].id, appended.id);
  EXPECT_EQ(contents.entries[1].outcome, JournalOutcome::none) << "not settled on a guess";
  EXPECT_EQ(contents.entries[2].outcome, JournalOutcome::finished) << "the set's own write";
  EXPECT_TRUE(FileText(journalPath).starts_with(before));
}

TEST(JournalCommands, AnyPathToTheBaseFindsItsEntries) {
  enum class Way { hardLink, linkedDirectory, bindMount };
  for (const Way way : {Way::hardLink, Way::linkedDirectory, Way::bindMount}) {
    SCOPED_TRACE(way == Way::hardLink ? "a hard link" : way == Way::linkedDirectory ? "a linked directory" : "a bind mount");
    UserBaseFile file({SampleRecord(0), SampleRecord(1), SampleRecord(2)});
    ASSERT_EQ(Tarvik({"set", "1", "city=Narva", "--users", file.path}).status, 0);
    const std::string id = LastEntryId(file.path);
    const JournalEntry cut = CutCitySave(file, true);
    TempDir elsewhere;
    std::string other;
    std::unique_ptr<BindMount> mount;  // after elsewhere: undone before it goes
    switch (way) {
      case Way::hardLink:
        other = file.dir.path() + "USERS.BBS";
        ASSERT_EQ(::link(file.path.c_str(), other.c_str()), 0);
        break;
      case Way::linkedDirectory:
        ASSERT_EQ(::symlink(file.dir.path().c_str(), (elsewhere.path() + "board").c_str()), 0);
        other = elsewhere.path() + "board/users.bin";
        break;
      case Way::bindMount:
        ASSERT_EQ(::mkdir((elsewhere.path() + "board").c_str(), 0700), 0);
        mount = std::make_unique<BindMount>(file.dir.path(), elsewhere.path() + "board");
        if (!mount->made()) GTEST_SKIP() << "this process may not mount (" << mount->why << "); the bind mount is not tried";
        other = elsewhere.path() + "board/users.bin";
        break;
    }
    const Outcome history = Tarvik({"history", "--format", "json", "--users", other});
    EXPECT_EQ(history.status, 0);
    EXPECT_EQ(history.err, "tarvik: 1 write a crash may have cut; the next write or `tarvik settle` completes it\n");
    EXPECT_EQ(std::count(history.out.begin(), history.out.end(), '\n'), 2) << history.out;
    EXPECT_EQ(history.out.find("{\"entry\":\"" + cut.id + "\""), 0u) << history.out;
    EXPECT_NE(history.out.find("\n{\"entry\":\"" + id + "\""), std::string::npos) << history.out;

    const Outcome settle = Tarvik({"settle", "--users", other});
    EXPECT_EQ(settle.status, 0);
    EXPECT_EQ(settle.err, "tarvik: record 2 was cut by a crash while being written; completed from journal entry " +
                              cut.id + "\n");
    EXPECT_EQ(file.Record(1), cut.after);

    const Outcome undo = Tarvik({"undo", id, "--users", other});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(file.Record(0), file.Expected(SampleRecord(0)));
    const std::vector<nlohmann::json> first = HistoryJson({"1", "--users", file.path});
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0]["undoes"], id) << "the undo is found by the base's own path too";
  }
}

TEST(JournalCommands, HistoryReadsATornJournalUpToItsLastWholeEntry) {
  struct Case {
    const char* what;
    std::size_t keep;     // bytes of the second entry's line (0) or of its outcome (1) kept
    int line;
    std::size_t entries;  // what history gives then
    bool counted;         // said as a write a crash may have cut
  };
  const Case cases[] = {
      {"cut inside the last outcome", 40, 1, 2, true},
      {"cut inside the last entry", 100, 0, 1, true},
      {"cut inside the last entry's id", 20, 0, 1, false},  // it names no entry, and announced no write
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UserBaseFile file({SampleRecord(0), SampleRecord(1)});
    ASSERT_EQ(Tarvik({"set", "1", "city=Gnesta", "--users", file.path}).status, 0);
    const std::string journalPath = file.dir.path() + Journal::kFileName;
    const std::size_t secondEntry = FileText(journalPath).size();
    ASSERT_EQ(Tarvik({"set", "2", "city=Narva", "--users", file.path}).status, 0);
    std::string text = FileText(journalPath);
    const std::size_t secondOutcome = text.find('\n', secondEntry) + 1;
    text.resize((c.line == 0 ? secondEntry : secondOutcome) + c.keep);
    WriteFileBytes(journalPath, std::vector<std::uint8_t>(text.begin(), text.end()));

    const std::string cut = "tarvik: journal " + journalPath + " ends in a cut line (" +
                            std::to_string(LastLineBytes(text)) + " bytes), read up to the last whole one\n";
    const Outcome run = Tarvik({"history", "--format", "json", "--users", file.path});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(static_cast<std::size_t>(std::count(run.out.begin(), run.out.end(), '\n')), c.entries) << run.out;
    const std::string counted =
        c.counted ? "tarvik: 1 write a crash may have cut; the next write or `tarvik settle` completes it\n" : "";
    EXPECT_EQ(run.err, counted + cut) << "each said once, and history changes nothing";
    EXPECT_EQ(FileText(journalPath), text);
    // The next write (or settle) ends the cut line and says so, once.
    const Outcome settle = Tarvik({"settle", "--users", file.path});
    EXPECT_EQ(settle.status, 0);
    EXPECT_EQ(settle.err, cut);
    const Outcome again = Tarvik({"history", "--format", "json", "--users", file.path});
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(static_cast<std::size_t>(std::count(again.out.begin(), again.out.end(), '\n')), c.entries);
  }
}

// Each row sets city and level of record 2 in one write, may set something more, and then undoes
// the first write. The base, the messages and the history are checked against what the row says
// should remain.
TEST(JournalCommands, UndoPutsBackWhatAnEntryChangedUnlessItChangedSince) {
  struct Case {
    const char* what;
    std::vector<std::string> later;  // a set of record 2 after the entry, or nothing
    bool twice;                      // undo twice
    int status;
    const char* refusal;  // a part of the stderr line when refused
    // Applied on top of the sample record to build the expected one. An empty list with status 0
    // means that the undo brought the sample back whole.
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
    // Both fields go in one command, so they make one entry with two changes and are undone
    // together.
    ASSERT_EQ(Tarvik({"set", "2", "city=Gnesta", "level=20", "--users", file.path}).status, 0);
    // The ID is taken before the later set, because afterwards the last entry would be that set's.
    const std::string id = LastEntryId(file.path);
    if (!c.later.empty()) {
      std::vector<std::string> set = {"set", "2", "--users", file.path};
      set.insert(set.end(), c.later.begin(), c.later.end());
      ASSERT_EQ(Tarvik(set).status, 0);
    }
    Outcome undo = Tarvik({"undo", id, "--users", file.path, "--node", "3"});
    // The first undo has to succeed; its result is then replaced, so the checks below are about
    // the second one.
    if (c.twice) {
      ASSERT_EQ(undo.status, 0) << undo.err;
      undo = Tarvik({"undo", id, "--users", file.path});
    }
    // The bytes are read before history runs, because every command settles the journal at its
    // start and the check is meant for what undo left.
    const std::vector<std::uint8_t> bytes = file.Bytes();
    EXPECT_EQ(undo.status, c.status) << undo.err;
    UserRecord expected = SampleRecord(1);
    for (const auto& [field, value] : c.kept) {
      std::string why;
      ASSERT_TRUE(SetFieldFromText(*FindRecordField(field), value, expected.Bytes(), why)) << why;
    }
    // The whole file is compared, so a change to record 1 would show as well.
    EXPECT_EQ(bytes, UserBaseBytes({SampleRecord(0), expected}));
    const std::vector<nlohmann::json> history = HistoryJson({"2", "--users", file.path});
    if (c.refusal != nullptr) {
      EXPECT_EQ(std::count(undo.err.begin(), undo.err.end(), '\n'), 1) << undo.err;
      EXPECT_NE(undo.err.find("tarvik: record 2: "), std::string::npos) << undo.err;
      EXPECT_NE(undo.err.find(c.refusal), std::string::npos) << undo.err;
      // One entry for the first set, one for a later set and one for the undo that succeeded: 1 +
      // 1 + 0 = 2 in the refused city row and 1 + 0 + 1 = 2 in the row undone twice.
      EXPECT_EQ(history.size(), 1u + (c.later.empty() ? 0u : 1u) + (c.twice ? 1u : 0u)) << "no entry for a refusal";
    } else {
      EXPECT_EQ(undo.err, "");
      ASSERT_FALSE(history.empty());
      const nlohmann::json& entry = history.front();
      // Each line goes from the value undo found to the one it put back. level comes before city
      // although the set named city first, so the order is not that of the command line.
      EXPECT_EQ(undo.out, "record 2 level: \"20\" -> \"" +
                              FieldText(*FindRecordField("level"), SampleRecord(1).Bytes()) + "\"\n"
                              "record 2 city: \"Gnesta\" -> \"" +
                              FieldText(*FindRecordField("city"), SampleRecord(1).Bytes()) + "\"\n"
                              "undone: entry " + id + ", as entry " + entry["entry"].get<std::string>() + "\n");
      EXPECT_EQ(entry["source"], "undo");
      // The undo is an entry like any other write and points at the entry it took back.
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
  failed.record = 2;
  failed.before = file.Record(1);
  failed.after = failed.before;
  failed.after[FindRecordField("city")->offset] = 'X';
  failed.spanOffset = FindRecordField("city")->offset;
  failed.spanLength = 1;
  failed.changes = {{"city", "Gnesta", "Xnesta"}};
  JournalEntry elsewhere = failed;
  AppendOldForm(file.JournalPath(), failed, RealPath(file.path));
  AppendOldForm(file.JournalPath(), elsewhere, "/elsewhere/users.bin");
  std::string error;
  {
    auto journal = Journal::Open(file.JournalPath(), error);
    ASSERT_TRUE(journal && journal->Mark(failed.id, JournalOutcome::failed, error) &&
                journal->Mark(elsewhere.id, JournalOutcome::finished, error))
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

// An entry whose span runs past the record (a damaged or forged journal):
// the span's bytes are never put where the record has none.
TEST(JournalCommands, UndoRefusesAnEntryWhoseSpanDoesNotFitTheRecord) {
  UserBaseFile file({SampleRecord(0), SampleRecord(1)});
  ASSERT_EQ(Tarvik({"set", "2", "city=Gnesta", "--users", file.path}).status, 0);
  const std::string journalPath = file.dir.path() + Journal::kFileName;
  const std::string journal = FileText(journalPath);
  std::string line = journal.substr(0, journal.find('\n'));
  const std::string id = line.substr(10, 16);
  const std::string forged = "00000000000000aa";
  line.replace(10, 16, forged);
  // Spans from offset 0 past the record's end and far past it, each a
  // multiple of 3 bytes, so that its base64 needs no padding.
  for (const std::size_t length : {kUserRecordSize + 4, std::size_t{300000}}) {
    SCOPED_TRACE(length);
    const std::string zeros(length / 3 * 4, 'A');  // base64 of length zero bytes
    std::string text = line;
    const std::size_t at = text.find("\"span\":[") + 8;
    text.replace(at, text.find(']', at) - at, "0,\"" + zeros + "\",\"" + zeros + "\"");
    const std::string outcome = R"({"outcome":"finished","entry":")" + forged + R"(","time":"2026-12-25T13:35:31Z"})";
    const std::string bytes = journal + text + "\n" + outcome + "\n";
    WriteFileBytes(journalPath, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    const std::vector<std::uint8_t> before = file.Bytes();
    const Outcome undo = Tarvik({"undo", forged, "--users", file.path});
    EXPECT_EQ(undo.status, 1);
    EXPECT_EQ(undo.err, "tarvik: record 2: entry " + forged + " does not fit this user base's records; nothing to undo\n");
    EXPECT_EQ(file.Bytes(), before);
    EXPECT_EQ(Tarvik({"undo", id, "--users", file.path}).status, 0) << "the entry it was made from is undone";
    ASSERT_EQ(Tarvik({"set", "2", "city=Gnesta", "--users", file.path}).status, 0);
  }
}

// Another process changes the record between the undo's read and its
// write: a change to another field is kept beside the undo's, one to a
// field the undo puts back refuses the undo, judged under the lock.
TEST(JournalCommands, UndoMergesWithAnotherProcessAndRefusesAConflict) {
  struct Case {
    const char* theirField;
    const char* theirValue;
    UndoOutcome::Status status;
  };
  const Case cases[] = {
      {"comment", "Back soon", UndoOutcome::Status::undone},
      {"city", "Narva", UndoOutcome::Status::refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.theirField);
    UserBaseFile file({SampleRecord(0), SampleRecord(1)});
    ASSERT_EQ(Tarvik({"set", "2", "city=Gnesta", "--users", file.path}).status, 0);
    const std::string id = LastEntryId(file.path);
    UserRecord changed{};
    std::memcpy(changed.Bytes(), file.Record(1).data(), kUserRecordSize);
    FaultCalls ops;
    ops.beforeFlock = AnotherProgramSetsAtFirstWrite(file.path, c.theirField, c.theirValue);
    BaseOptions base;
    base.users = file.path;
    std::string error;
    std::unique_ptr<FileUserBase> users = OpenBaseForWriting(base, "undo", error, ops);
    ASSERT_NE(users, nullptr) << error;
    const UndoOutcome undo = users->UndoEntry(id);
    EXPECT_EQ(undo.status, c.status) << undo.why;
    UserRecord expected = c.status == UndoOutcome::Status::undone ? SampleRecord(1) : changed;
    std::string why;
    ASSERT_TRUE(SetFieldFromText(*FindRecordField(c.theirField), c.theirValue, expected.Bytes(), why));
    EXPECT_EQ(file.Bytes(), UserBaseBytes({SampleRecord(0), expected}));
    if (c.status == UndoOutcome::Status::refused) {
      EXPECT_EQ(undo.why, "city has changed since entry " + id + " (it holds \"Narva\"); nothing undone");
    }
  }
}

namespace {

// Whether process pid is waiting in a pause (nanosleep), as a writer does
// between two tries for a lock that another holds.
bool PausingForALock(pid_t pid) {
  const std::string text = FileText("/proc/" + std::to_string(pid) + "/syscall");
  const long call = std::strtol(text.c_str(), nullptr, 10);
#ifdef SYS_nanosleep
  if (call == SYS_nanosleep) return true;
#endif
  return call == SYS_clock_nanosleep;
}

}  // namespace

// Two undos of one entry, both of which read the record and the journal
// before either writes: the user base's lock lets one through, and the
// other, judged under the lock, finds it undone already.
TEST(JournalCommands, TwoUndosOfOneEntryAtOnceAreOneUndo) {
  UserBaseFile file({SampleRecord(0), SampleRecord(1)});
  ASSERT_EQ(Tarvik({"set", "2", "city=Gnesta", "--users", file.path}).status, 0);
  const std::string id = LastEntryId(file.path);
  const std::string originalCity = FieldText(*FindRecordField("city"), SampleRecord(1).Bytes());
  // A reader's whole-file lock: both undos read past it, and both wait at
  // their writes until it goes.
  const int holder = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_SH), 0);
  std::vector<ChildProgram> undos;
  for (int i = 0; i < 2; ++i) {
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    undos.push_back(ChildProgram::WithFds({TARVIK_BINARY, "undo", id, "--users", file.path}, -1, out[1], -1, out[0], -1));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(PausingForALock(undos[0].pid()) && PausingForALock(undos[1].pid()))) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the undos never reached their writes";
    sched_yield();
  }
  ::close(holder);

  std::vector<int> statuses;
  std::string refusal;
  std::string undoneBy;
  for (ChildProgram& undo : undos) {
    statuses.push_back(undo.WaitExit());
    if (statuses.back() == 0) undoneBy = undo.output().substr(undo.output().rfind(' ') + 1);
    if (statuses.back() == 1) refusal = undo.errors();
  }
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (std::vector<int>{0, 1}));
  ASSERT_FALSE(undoneBy.empty());
  undoneBy.pop_back();  // its line feed
  EXPECT_EQ(refusal, "tarvik: record 2: entry " + id + " was undone already, by entry " + undoneBy + "; city has " +
                         "changed since entry " + id + " (it holds \"" + originalCity + "\"); nothing undone\n");
  EXPECT_EQ(file.Bytes(), UserBaseBytes({SampleRecord(0), SampleRecord(1)}));
  EXPECT_EQ(HistoryJson({"2", "--users", file.path}).size(), 2u) << "the set and one undo";
}

// A disk that fills under the journal: the import stops at the first group
// of writes the journal cannot take, says how far it got, and exits 2; the
// groups before it are written, the group that failed and those after it
// are not.
TEST(JournalCommands, AnImportStopsAtTheFirstGroupTheJournalCannotTake) {
  constexpr int kRecords = static_cast<int>(RecordWriter::kGroupRecords) + 1;
  std::vector<UserRecord> records;
  std::string input;
  for (int i = 0; i < kRecords; ++i) {
    records.push_back(SampleRecord(i));
    input += "{\"record\":" + std::to_string(i + 1) + ",\"city\":\"Gnesta\"}\n";
  }
  // A journal of settled writes to another base, larger than this base, so
  // that a limit on the size of a file stops the journal before the base.
  const auto fillJournal = [](const std::string& path) {
    std::vector<JournalEntry> entries(4000);
    for (JournalEntry& entry : entries) {
      entry = SmallForm([] {
        JournalEntry old;
        old.users = "/elsewhere/users.bin";
        old.record = 1;
        old.before.assign(kUserRecordSize, 0);
        old.after = old.before;
        old.after[0] = 1;
        old.spanLength = 1;
        return old;
      }());
    }
    std::string error;
    auto journal = Journal::Open(path, error);
    ASSERT_TRUE(journal && journal->AppendEntries(entries, error)) << error;
    std::vector<std::string> ids;
    for (const JournalEntry& entry : entries) ids.push_back(entry.id);
    ASSERT_TRUE(journal->MarkAll(ids, JournalOutcome::finished, error)) << error;
  };
  // The journal's bytes for a group of them all but the last, entries and
  // outcomes, as a run without a limit writes them.
  std::size_t room = 0;
  {
    UserBaseFile copy(records);
    fillJournal(copy.dir.path() + Journal::kFileName);
    ASSERT_EQ(Tarvik({"import", "--users", copy.path}, "", input).status, 0);
    // The filling, then each entry of records 1 to kRecords - 1 and its
    // outcome: their lines are as long in every run.
    const std::string journal = FileText(copy.dir.path() + Journal::kFileName);
    std::set<std::string> ids;
    std::size_t at = 0;
    for (int line = 0; line < 2 * 4000; ++line) at = journal.find('\n', at) + 1;
    room = at;
    const std::string last = "\"record\":" + std::to_string(kRecords) + ",";
    for (std::size_t end; (end = journal.find('\n', at)) != std::string::npos; at = end + 1) {
      const nlohmann::json line = nlohmann::json::parse(journal.substr(at, end - at));
      const std::string id = line["entry"].get<std::string>();
      const bool isEntry = line.contains("record");
      if ((isEntry && line["record"].get<int>() < kRecords) || (!isEntry && ids.count(id) > 0)) {
        room += end + 1 - at;
        if (isEntry) ids.insert(id);
      }
    }
  }
  UserBaseFile file(records);
  fillJournal(file.dir.path() + Journal::kFileName);
  ASSERT_GT(room, file.Bytes().size());
  BinaryRun run;
  run.args = {"import", "--users", file.path};
  run.input = input;
  const rlim_t limit = room + 100;
  run.inChild = [limit] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit size{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &size) != 0) ::_exit(126);
  };
  const BinaryResult result = RunBinary(run);
  EXPECT_EQ(result.status, 2);
  // The group that failed begins at line L: the lines before it are written.
  const std::regex stop(R"(tarvik: line (\d+), record (\d+): Journal: No space left on device; nothing was written, )"
                        R"(try again; stopped after (\d+) lines written\n)"
                        R"(tarvik: (\d+) lines read, (\d+) records changed, (\d+) fields changed, (\d+) lines? )"
                        R"(refused, 0 records left as they were\n)");
  std::smatch said;
  ASSERT_TRUE(std::regex_match(result.err, said, stop)) << result.err;
  const int failed = std::stoi(said[1]);
  EXPECT_EQ(std::stoi(said[2]), failed);
  EXPECT_EQ(std::stoi(said[3]), failed - 1);
  EXPECT_EQ(std::stoi(said[5]), failed - 1);
  EXPECT_GT(failed, 1) << "a group went through before the disk was full";
  std::vector<UserRecord> expected = records;
  std::string why;
  for (int i = 0; i < failed - 1; ++i) {
    ASSERT_TRUE(SetFieldFromText(*FindRecordField("city"), "Gnesta", expected[static_cast<std::size_t>(i)].Bytes(), why));
  }
  EXPECT_EQ(file.Bytes(), UserBaseBytes(expected));
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), failed - 1);
}

// history only reads: a journal it may not write is no obstacle. (Root
// writes any file: as root, the run is made as another user.)
TEST(JournalCommands, HistoryReadsAJournalItCannotWrite) {
  UserBaseFile file({SampleRecord(0)});
  ASSERT_EQ(Tarvik({"set", "1", "city=Narva", "--users", file.path}).status, 0);
  const std::string journalPath = file.dir.path() + Journal::kFileName;
  ASSERT_EQ(::chmod(journalPath.c_str(), 0400), 0);
  BinaryRun run;
  run.args = {"history", "--users", file.path};
  if (::geteuid() == 0) {
    constexpr uid_t kSysop = 64001;
    std::string dir = file.dir.path();
    dir.pop_back();
    if (const std::string why = WhyOthersCannotReach(dir); !why.empty()) GTEST_SKIP() << why;
    for (const std::string& path : {dir, file.path, journalPath}) ASSERT_EQ(::chown(path.c_str(), kSysop, kSysop), 0);
    run.inChild = [] {
      if (::setgid(kSysop) != 0 || ::setuid(kSysop) != 0) ::_exit(126);
    };
  }
  const BinaryResult result = RunBinary(run);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("    city: "), std::string::npos) << result.out;
}

// A write that a crash cut and a start completed was written: it can be
// undone like any other.
TEST(JournalCommands, AWriteCompletedAfterACrashCanBeUndone) {
  UserBaseFile file({SampleRecord(0), SampleRecord(1)});
  const std::string journalPath = file.dir.path() + Journal::kFileName;
  const JournalEntry entry = CutCitySave(file);
  ASSERT_EQ(Tarvik({"settle", "--users", file.path}).status, 0);
  ASSERT_EQ(ReadJournal(journalPath).entries[0].outcome, JournalOutcome::completed);

  const Outcome undo = Tarvik({"undo", entry.id, "--users", file.path});
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(undo.err, "");
  EXPECT_EQ(file.Bytes(), UserBaseBytes({SampleRecord(0), SampleRecord(1)}));
}

// A command that writes nothing makes no journal (nor its checkpoint).
TEST(JournalCommands, ACommandThatChangesNothingMakesNoJournal) {
  UserBaseFile file({SampleRecord(0), SampleRecord(1)});
  const std::string city = FieldText(*FindRecordField("city"), SampleRecord(1).Bytes());
  const Outcome import = Tarvik({"import", "--users", file.path}, "", "{\"record\":2,\"city\":\"" + city + "\"}\n");
  EXPECT_EQ(import.status, 0) << import.err;
  EXPECT_EQ(Tarvik({"set", "2", "city=" + city, "--users", file.path}).status, 0);
  EXPECT_EQ(Tarvik({"settle", "--users", file.path}).status, 0);
  EXPECT_FALSE(FileExists(file.dir.path() + Journal::kFileName));
  EXPECT_FALSE(FileExists(file.dir.path() + Journal::kFileName + ".checkpoint"));
  // The first write that changes something makes both.
  EXPECT_EQ(Tarvik({"set", "2", "city=Gnesta", "--users", file.path}).status, 0);
  EXPECT_TRUE(FileExists(file.dir.path() + Journal::kFileName));
  EXPECT_TRUE(FileExists(file.dir.path() + Journal::kFileName + ".checkpoint"));
}

TEST(JournalCommands, JournalTrimTakesOutOldEntriesAndUndoSaysSo) {
  UserBaseFile file({SampleRecord(0), SampleRecord(1)});
  ASSERT_EQ(Tarvik({"set", "2", "city=Gnesta", "--users", file.path}).status, 0);
  const std::string old = LastEntryId(file.path);
  ASSERT_EQ(Tarvik({"set", "2", "level=20", "--users", file.path}).status, 0);
  const std::string recent = LastEntryId(file.path);
  const std::string journalPath = file.dir.path() + Journal::kFileName;
  std::string text = FileText(journalPath);
  const std::size_t time = text.find("\"time\":\"") + 8;  // the first entry's
  text.replace(time, 20, "2020-05-05T10:00:00Z");
  WriteFileBytes(journalPath, std::vector<std::uint8_t>(text.begin(), text.end()));
  const std::size_t size = text.size();
  const std::string checkpoint = FileText(journalPath + ".checkpoint");

  // A dry run names what would go, and changes nothing.
  const Outcome plan = Tarvik({"journal", "trim", "--before", "2021-01-01", "--dry-run", "--users", file.path});
  EXPECT_EQ(plan.status, 0) << plan.err;
  EXPECT_EQ(plan.err, "");
  EXPECT_EQ(FileText(journalPath), text);
  EXPECT_EQ(FileText(journalPath + ".checkpoint"), checkpoint);

  const Outcome trim = Tarvik({"journal", "trim", "--before", "2021-01-01", "--users", file.path});
  EXPECT_EQ(trim.status, 0) << trim.err;
  EXPECT_EQ(trim.err, "");
  const std::size_t gone = size - FileText(journalPath).size();
  EXPECT_EQ(trim.out, "trimmed 1 entry (" + std::to_string(gone) +
                          " bytes) from before 2021-01-01T00:00:00Z; 1 entry left\n");
  EXPECT_EQ(plan.out, "entry " + old + "  2020-05-05T10:00:00Z\nwould trim 1 entry (" + std::to_string(gone) +
                          " bytes) from before 2021-01-01T00:00:00Z; 1 entry would be left (dry run: nothing "
                          "written)\n");
  const std::vector<nlohmann::json> history = HistoryJson({"--users", file.path});
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["entry"], recent);

  const Outcome undo = Tarvik({"undo", old, "--users", file.path});
  EXPECT_EQ(undo.status, 1);
  EXPECT_EQ(undo.err, "tarvik: entry " + old + " is not in the journal: no entry of this user base has that id, or "
                      "it was one of those before 2021-01-01T00:00:00Z that were trimmed from it\n");

  struct Bad {
    std::vector<std::string> args;
    std::string err;
  };
  const Bad bad[] = {
      {{"journal", "trim"}, "tarvik: journal trim takes one of --before YYYY-MM-DD and --keep-days N (see tarvik journal --help)\n"},
      {{"journal", "trim", "--before", "2021-02-29"}, "tarvik: --before '2021-02-29' is not a day YYYY-MM-DD\n"},
      {{"journal", "trim", "--before", "0000-01-01"},
       "tarvik: --before '0000-01-01' is before 1970-01-01; give a day from 1970 on\n"},
      {{"journal", "trim", "--before", "1969-12-31"},
       "tarvik: --before '1969-12-31' is before 1970-01-01; give a day from 1970 on\n"},
      {{"journal", "trim", "--before", "+202-01-01"}, "tarvik: --before '+202-01-01' is not a day YYYY-MM-DD\n"},
      {{"journal", "trim", "--before", "2021-01-01", "--keep-days", "3"},
       "tarvik: journal trim takes one of --before YYYY-MM-DD and --keep-days N (see tarvik journal --help)\n"},
      {{"journal", "trim", "--keep-days", "-1"},
       "tarvik: --keep-days: Value -1 not in range 0 to 36500 (see tarvik journal --help)\n"},
      {{"journal"}, "tarvik: A subcommand is required (see tarvik journal --help)\n"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.args.back());
    std::vector<std::string> args = b.args;
    args.insert(args.end(), {"--users", file.path});
    const Outcome run = Tarvik(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, b.err);
  }
}

// --keep-days N takes out what is older than N days from now, 0 days
// everything settled before this second; 36,500 days is the most.
TEST(JournalCommands, JournalTrimKeepDaysAtItsEdges) {
  // Two settled entries, one of 2020 and one of two days ago.
  const std::time_t twoDaysAgo = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) - 2 * 86400;
  struct tm utc {};
  ::gmtime_r(&twoDaysAgo, &utc);
  char recent[32];
  std::strftime(recent, sizeof recent, "%Y-%m-%dT%H:%M:%SZ", &utc);
  struct Case {
    const char* days;
    std::size_t going;
  };
  const Case cases[] = {{"36500", 0}, {"3", 1}, {"1", 2}, {"0", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.days) + " days");
    UserBaseFile file({SampleRecord(0), SampleRecord(1)});
    ASSERT_EQ(Tarvik({"set", "2", "city=Gnesta", "--users", file.path}).status, 0);
    const std::string old = LastEntryId(file.path);
    ASSERT_EQ(Tarvik({"set", "2", "level=20", "--users", file.path}).status, 0);
    const std::string last = LastEntryId(file.path);
    const std::string journalPath = file.dir.path() + Journal::kFileName;
    std::string text = FileText(journalPath);
    for (const auto& [id, time] : {std::pair<std::string, std::string>{old, "2020-05-05T10:00:00Z"}, {last, recent}}) {
      const std::size_t at = text.find("\"time\":\"", text.find("{\"entry\":\"" + id)) + 8;
      text.replace(at, 20, time);
    }
    WriteFileBytes(journalPath, std::vector<std::uint8_t>(text.begin(), text.end()));

    // The cutoff is to the second of the run: said as CUTOFF here.
    const std::regex cutoff("from before [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z");
    const Outcome plan = Tarvik({"journal", "trim", "--keep-days", c.days, "--dry-run", "--users", file.path});
    EXPECT_EQ(plan.status, 0) << plan.err;
    EXPECT_EQ(FileText(journalPath), text);
    const Outcome trim = Tarvik({"journal", "trim", "--keep-days", c.days, "--users", file.path});
    EXPECT_EQ(trim.status, 0) << trim.err;
    EXPECT_EQ(plan.err + trim.err, "");
    // (A trim of nothing leaves its mark all the same, and says 0 bytes.)
    const std::string bytes =
        c.going == 0 ? "0 bytes" : std::to_string(text.size() - FileText(journalPath).size()) + " bytes";
    const std::string counted = c.going == 1 ? "1 entry" : std::to_string(c.going) + " entries";
    const std::string left = c.going == 1 ? "1 entry" : std::to_string(2 - c.going) + " entries";
    std::string named;
    if (c.going >= 1) named += "entry " + old + "  2020-05-05T10:00:00Z\n";
    if (c.going == 2) named += "entry " + last + "  " + recent + "\n";
    EXPECT_EQ(std::regex_replace(plan.out, cutoff, "from before CUTOFF"),
              named + "would trim " + counted + " (" + bytes + ") from before CUTOFF; " + left +
                  " would be left (dry run: nothing written)\n");
    EXPECT_EQ(std::regex_replace(trim.out, cutoff, "from before CUTOFF"),
              "trimmed " + counted + " (" + bytes + ") from before CUTOFF; " + left + " left\n");
    EXPECT_EQ(HistoryJson({"--users", file.path}).size(), 2 - c.going);
  }
  UserBaseFile file({SampleRecord(0)});
  const Outcome over = Tarvik({"journal", "trim", "--keep-days", "36501", "--users", file.path});
  EXPECT_EQ(over.status, 2);
  EXPECT_EQ(over.err, "tarvik: --keep-days: Value 36501 not in range 0 to 36500 (see tarvik journal --help)\n");
}

// An import is a batch: undo of its id undoes every record it changed,
// newest first, as one new batch, and refuses (and names) each record
// changed since.
TEST(JournalCommands, UndoOfABatchTakesBackTheWholeImport) {
  UserBaseFile file({SampleRecord(0), SampleRecord(1), SampleRecord(2)});
  const Outcome import = Tarvik({"import", "--users", file.path}, "", "{\"record\":1,\"level\":11}\n"
                                                                  "{\"record\":2,\"level\":12}\n"
                                                                  "{\"record\":1,\"city\":\"Narva\"}\n"
                                                                  "{\"record\":3,\"level\":13}\n");
  ASSERT_EQ(import.status, 0) << import.err;
  const std::vector<nlohmann::json> written = HistoryJson({"--users", file.path});
  ASSERT_EQ(written.size(), 4u);
  const std::string batch = written[0]["batch"].get<std::string>();
  for (const nlohmann::json& entry : written) EXPECT_EQ(entry["batch"], batch) << "one batch";
  ASSERT_EQ(Tarvik({"set", "3", "level=99", "--users", file.path}).status, 0);  // record 3 changed since

  const Outcome undo = Tarvik({"undo", batch, "--users", file.path});
  EXPECT_EQ(undo.status, 1);
  const std::string record3 = written[0]["entry"].get<std::string>();
  EXPECT_EQ(undo.err, "tarvik: record 3: level has changed since entry " + record3 +
                          " (it holds \"99\"); nothing undone\n"
                          "tarvik: 4 entries read, 3 entries undone, 3 fields put back, 1 entry refused\n");
  const std::vector<nlohmann::json> after = HistoryJson({"--users", file.path});
  ASSERT_EQ(after.size(), 8u);
  const std::string undoBatch = after[0]["batch"].get<std::string>();
  const std::string level = [](const UserRecord& r) { return FieldText(*FindRecordField("level"), r.Bytes()); }(SampleRecord(0));
  EXPECT_EQ(undo.out, "record 1 city: \"Narva\" -> \"" + FieldText(*FindRecordField("city"), SampleRecord(0).Bytes()) +
                          "\"\n"
                          "record 2 level: \"12\" -> \"" + FieldText(*FindRecordField("level"), SampleRecord(1).Bytes()) +
                          "\"\n"
                          "record 1 level: \"11\" -> \"" + level + "\"\n"
                          "undone: batch " + batch + ", 3 of 4 entries, as batch " + undoBatch + "\n");
  UserRecord third = SampleRecord(2);
  std::string why;
  ASSERT_TRUE(SetFieldFromText(*FindRecordField("level"), "99", third.Bytes(), why));
  EXPECT_EQ(file.Bytes(), UserBaseBytes({SampleRecord(0), SampleRecord(1), third}));
  EXPECT_EQ(HistoryJson({"--batch", undoBatch, "--users", file.path}).size(), 3u);
  // Undone already: a second undo of the batch refuses every entry, and
  // names no batch of its own, since it writes none.
  const Outcome again = Tarvik({"undo", batch, "--users", file.path});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(std::count(again.err.begin(), again.err.end(), '\n'), 5) << again.err;
  EXPECT_NE(again.err.find("was undone already, by entry"), std::string::npos) << again.err;
  EXPECT_TRUE(again.err.ends_with("tarvik: 4 entries read, 0 entries undone, 0 fields put back, 4 entries refused\n"))
      << again.err;
  EXPECT_EQ(again.out, "nothing undone: batch " + batch + ", 0 of 4 entries; no batch made\n");
  EXPECT_EQ(HistoryJson({"--users", file.path}).size(), 8u);
}

// A batch that changed one field of a record twice undoes newest first:
// the later change is put back to the earlier's value, then that to the
// record's own, in a dry run as in the undo.
TEST(JournalCommands, UndoOfABatchTakesBackARecordItChangedTwice) {
  UserBaseFile file({SampleRecord(0), SampleRecord(1)});
  const Outcome import = Tarvik({"import", "--users", file.path}, "", "{\"record\":1,\"level\":11}\n"
                                                                  "{\"record\":2,\"level\":12}\n"
                                                                  "{\"record\":1,\"level\":21}\n");
  ASSERT_EQ(import.status, 0) << import.err;
  const std::string batch = HistoryJson({"--users", file.path})[0]["batch"].get<std::string>();
  const auto level = [](int record) { return FieldText(*FindRecordField("level"), SampleRecord(record).Bytes()); };
  const std::string lines = "record 1 level: \"21\" -> \"11\"\n"
                            "record 2 level: \"12\" -> \"" + level(1) + "\"\n"
                            "record 1 level: \"11\" -> \"" + level(0) + "\"\n";
  const Outcome plan = Tarvik({"undo", batch, "--dry-run", "--users", file.path});
  EXPECT_EQ(plan.status, 0) << plan.err;
  std::string planned = lines;
  for (std::size_t at = 0; (at = planned.find('\n', at)) != std::string::npos; at += 11) planned.insert(at, " (dry run)");
  EXPECT_EQ(plan.out, planned + "would undo: batch " + batch + ", 3 of 3 entries (dry run: nothing written)\n");
  const Outcome undo = Tarvik({"undo", batch, "--users", file.path});
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(undo.err, "tarvik: 3 entries read, 3 entries undone, 3 fields put back, 0 entries refused\n");
  const std::string undoBatch = HistoryJson({"--users", file.path})[0]["batch"].get<std::string>();
  EXPECT_EQ(undo.out, lines + "undone: batch " + batch + ", 3 of 3 entries, as batch " + undoBatch + "\n");
  EXPECT_EQ(file.Bytes(), UserBaseBytes({SampleRecord(0), SampleRecord(1)}));
}

// A batch of more entries than an undo writes in one group is undone
// whole, group after group, said in the batch's order.
TEST(JournalCommands, UndoOfABatchLongerThanAGroupTakesBackEveryEntry) {
  constexpr int kRecords = 1001;
  std::vector<UserRecord> records;
  std::string input;
  for (int i = 0; i < kRecords; ++i) {
    records.push_back(SampleRecord(i % 3));
    input += "{\"record\":" + std::to_string(i + 1) + ",\"level\":" + std::to_string(i % 90 + 1) + "}\n";  // none a sample's
  }
  UserBaseFile file(records);
  const std::vector<std::uint8_t> before = file.Bytes();
  ASSERT_EQ(Tarvik({"import", "--users", file.path}, "", input).status, 0);
  const std::string batch = HistoryJson({"--users", file.path})[0]["batch"].get<std::string>();
  const Outcome undo = Tarvik({"undo", batch, "--users", file.path});
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(undo.err, "tarvik: 1001 entries read, 1001 entries undone, 1001 fields put back, 0 entries refused\n");
  EXPECT_EQ(file.Bytes(), before);
  std::vector<std::string> said;
  for (std::size_t at = 0, end; (end = undo.out.find('\n', at)) != std::string::npos; at = end + 1) {
    said.push_back(undo.out.substr(at, undo.out.find(' ', at + 7) - at));
  }
  ASSERT_EQ(said.size(), kRecords + 1u);
  for (int i = 0; i < kRecords; ++i) EXPECT_EQ(said[static_cast<std::size_t>(i)], "record " + std::to_string(kRecords - i));
}

// undo --dry-run says what the undo would put back and refuse, judged as
// the undo judges it (an entry after another of the same record sees that
// one put back), writes nothing and makes no journal entry; it says so in
// its exit status and summary. The undo after it does just that.
TEST(JournalCommands, UndoDryRunSaysWhatTheUndoDoes) {
  UserBaseFile file({SampleRecord(0), SampleRecord(1), SampleRecord(2)});
  ASSERT_EQ(Tarvik({"import", "--users", file.path}, "", "{\"record\":1,\"level\":11}\n"
                                                    "{\"record\":2,\"level\":12}\n"
                                                    "{\"record\":1,\"city\":\"Narva\"}\n"
                                                    "{\"record\":3,\"level\":13}\n")
                .status,
            0);
  const std::string batch = HistoryJson({"--users", file.path})[0]["batch"].get<std::string>();
  ASSERT_EQ(Tarvik({"set", "3", "level=99", "--users", file.path}).status, 0);
  const std::vector<std::uint8_t> before = file.Bytes();
  const std::string journalPath = file.dir.path() + Journal::kFileName;
  const std::string journal = FileText(journalPath);

  const Outcome plan = Tarvik({"undo", batch, "--dry-run", "--users", file.path});
  EXPECT_EQ(plan.status, 1);
  EXPECT_EQ(file.Bytes(), before);
  EXPECT_EQ(FileText(journalPath), journal);
  const Outcome undo = Tarvik({"undo", batch, "--users", file.path});
  EXPECT_EQ(undo.status, 1);
  // The same lines, marked, and the same refusal; the summary says so.
  std::string expected = undo.out.substr(0, undo.out.rfind("undone: batch"));
  for (std::size_t at = 0; (at = expected.find('\n', at)) != std::string::npos; at += 11) expected.insert(at, " (dry run)");
  EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 3) << undo.out;
  EXPECT_EQ(plan.out, expected + "would undo: batch " + batch + ", 3 of 4 entries (dry run: nothing written)\n");
  const std::string refusal = undo.err.substr(0, undo.err.find('\n') + 1);
  EXPECT_EQ(plan.err, refusal + "tarvik: 4 entries read, 3 entries undone, 3 fields put back, 1 entry refused (dry "
                                "run: nothing written)\n");

  // Of one entry: exit 0 when it would go back, 1 when it would not.
  const std::string last = LastEntryId(file.path);
  const Outcome entry = Tarvik({"undo", last, "--dry-run", "--users", file.path});
  EXPECT_EQ(entry.status, 0) << entry.err;
  EXPECT_EQ(entry.err, "");
  EXPECT_TRUE(entry.out.ends_with(" (dry run)\nwould undo: entry " + last + " (dry run: nothing written)\n")) << entry.out;
  const Outcome again = Tarvik({"undo", batch, "--dry-run", "--users", file.path});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out, "would undo: batch " + batch + ", 0 of 4 entries (dry run: nothing written)\n");
}

// On a terminal an undo shows how far it has got on stderr, as import
// does, and rubs it out; --quiet shows none. The summary is said either way.
TEST(JournalCommands, UndoShowsItsProgressOnATerminal) {
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "shown");
    UserBaseFile file({SampleRecord(0), SampleRecord(1), SampleRecord(2)});
    ASSERT_EQ(Tarvik({"import", "--users", file.path}, "", "{\"record\":1,\"level\":11}\n{\"record\":2,\"level\":12}\n").status, 0);
    const std::string batch = HistoryJson({"--users", file.path})[0]["batch"].get<std::string>();
    std::vector<std::string> argv = {TARVIK_BINARY, "undo", batch, "--users", file.path};
    if (quiet) argv.push_back("--quiet");
    ChildProgram child = ChildProgram::InPty(argv);
    EXPECT_EQ(child.WaitExit(), 0);
    const std::string shown = child.output();
    EXPECT_EQ(shown.find("undo: 2 of 2 records, 100%, ") != std::string::npos, !quiet) << shown;
    EXPECT_NE(shown.find("tarvik: 2 entries read, 2 entries undone, 2 fields put back, 0 entries refused\r\n"),
              std::string::npos)
        << shown;
  }
}

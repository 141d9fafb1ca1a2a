// The commands that act on the records a condition chooses, run as the
// built binary: set, delete and undelete --where and expire change every
// record chosen as one batch, undone as one; list and export keep the
// records chosen; stats counts them; a condition that is none stops a
// command before it reads anything.
#include <gtest/gtest.h>

#include <sys/file.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "command_support.h"
#include "user_base_support.h"

namespace {

UserRecord Caller(int number, std::initializer_list<std::pair<const char*, std::string>> values) {
  UserRecord record{};
  const std::string name = "Caller " + std::to_string(number);
  std::string why;
  EXPECT_TRUE(SetFieldFromText(*FindRecordField("name"), name, record.Bytes(), why)) << why;
  for (const auto& [field, value] : values) {
    EXPECT_TRUE(SetFieldFromText(*FindRecordField(field), value, record.Bytes(), why)) << field << ": " << why;
  }
  return record;
}

// Twelve callers: the odd ones at level 10, the even at 20, record 5
// flagged deleted.
std::vector<UserRecord> Levels() {
  std::vector<UserRecord> records;
  for (int n = 1; n <= 12; ++n) {
    records.push_back(Caller(n, {{"level", n % 2 == 1 ? "10" : "20"}, {"setupFlags", n == 5 ? "deleted,ansi" : "ansi"}}));
  }
  return records;
}

// The line a change of chosen records ends with on stderr.
std::string Matched(int matched, int changed, int fields, int refused, int unchanged, bool dryRun = false) {
  auto counted = [](int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); };
  return "tarvik: " + counted(matched, "record matched", "records matched") + ", " +
         counted(changed, "record changed", "records changed") + ", " +
         counted(fields, "field changed", "fields changed") + ", " +
         counted(refused, "record refused", "records refused") + ", " +
         counted(unchanged, "record left as it was", "records left as they were") +
         (dryRun ? " (dry run: nothing written)" : "") + "\n";
}

// The journal's entries of the base, newest first.
std::vector<nlohmann::json> Entries(const std::string& users) {
  const Outcome history = Tarvik({"history", "--format", "json", "--users", "{users}"}, users);
  EXPECT_EQ(history.status, 0) << history.err;
  std::vector<nlohmann::json> entries;
  for (std::size_t at = 0, end; (end = history.out.find('\n', at)) != std::string::npos; at = end + 1) {
    entries.push_back(nlohmann::json::parse(history.out.substr(at, end - at)));
  }
  return entries;
}

// That the newest entries are one batch of source, of the records given
// (in the order written), and that undoing the batch puts back before.
void ExpectOneBatchUndone(const UserBaseFile& file, const char* source, const std::vector<int>& records,
                          const std::vector<std::uint8_t>& before) {
  const std::vector<nlohmann::json> entries = Entries(file.path);
  ASSERT_GE(entries.size(), records.size());
  const std::string batch = entries.front()["batch"];
  for (std::size_t k = 0; k < records.size(); ++k) {
    const nlohmann::json& entry = entries[records.size() - 1 - k];
    EXPECT_EQ(entry["batch"], batch);
    EXPECT_EQ(entry["source"], source);
    EXPECT_EQ(entry["record"], records[k]);
    EXPECT_EQ(entry["outcome"], "finished");
  }
  if (entries.size() > records.size()) {
    EXPECT_NE(entries[records.size()]["batch"], batch);
  }
  const Outcome undone = Tarvik({"undo", batch, "--users", "{users}"}, file.path);
  EXPECT_EQ(undone.status, 0) << undone.err;
  ASSERT_GE(undone.out.size(), 2U);
  const std::string last = undone.out.substr(undone.out.rfind('\n', undone.out.size() - 2) + 1);
  const std::string count = std::to_string(records.size());
  EXPECT_EQ(last.rfind("undone: batch " + batch + ", " + count + " of " + count +
                           (records.size() == 1 ? " entry" : " entries") + ", as batch ",
                       0),
            0U)
      << undone.out;
  EXPECT_EQ(file.Bytes(), before);
}

}  // namespace

TEST(WhereCommands, SetChangesEveryMatchAsOneBatch) {
  UserBaseFile file(Levels());
  const std::vector<std::uint8_t> before = file.Bytes();
  const Outcome set = Tarvik({"set", "--where", "level = 10 and not deleted", "level=11", "--users", "{users}"}, file.path);
  EXPECT_EQ(set.status, 0);
  std::string said;
  for (int n : {1, 3, 7, 9, 11}) said += "record " + std::to_string(n) + " level: \"10\" -> \"11\"\n";
  EXPECT_EQ(set.out, said);
  EXPECT_EQ(set.err, Matched(5, 5, 5, 0, 0));
  std::vector<UserRecord> expected = Levels();
  for (int n : {1, 3, 7, 9, 11}) expected[static_cast<std::size_t>(n - 1)].level.Set(11);
  EXPECT_EQ(file.Bytes(), UserBaseBytes(expected));
  // Again: nothing meets the condition now, and nothing is journalled.
  const Outcome again =
      Tarvik({"set", "--where", "level = 10 and not deleted", "level=11", "--users", "{users}"}, file.path);
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err, Matched(0, 0, 0, 0, 0));
  EXPECT_EQ(Entries(file.path).size(), 5U);
  ExpectOneBatchUndone(file, "set", {1, 3, 7, 9, 11}, before);
}

TEST(WhereCommands, SetSaysWhatBecameOfEachRecordChosen) {
  struct Case {
    std::vector<std::string> args;
    Expected expected;
  };
  const Case cases[] = {
      // Chosen but holding the value already: left as it was.
      {{"--where", "record <= 3", "level=10"}, {0, "record 2 level: \"20\" -> \"10\"\n", Matched(3, 1, 1, 0, 2)}},
      // A flag turned on where it is off, and the others left.
      {{"--where", "record >= 11", "setupFlags+=pause"},
       {0,
        "record 11 setupFlags: \"ansi\" -> \"ansi,pause\"\nrecord 12 setupFlags: \"ansi\" -> \"ansi,pause\"\n",
        Matched(2, 2, 2, 0, 0)}},
      // A name that the first record chosen takes is another caller's for
      // the second.
      {{"--where", "record = 1 or record = 2", "name=Same"},
       {1, "record 1 name: \"Caller 1\" -> \"Same\"\n",
        "tarvik: record 2, field name: 'Same' is the name of record 1 already; give --allow-duplicate-name to let a "
        "second caller have it\n" +
            Matched(2, 1, 1, 1, 0)}},
      {{"--where", "record = 1", "levle=3"},
       {1, "", "tarvik: field levle: no such field; did you mean `level`?\n"}},
      {{"--where", "record = 1", "level"}, {1, "", "tarvik: 'level' is not FIELD=VALUE\n"}},
      {{"--where", "record = 1"}, {2, "", "tarvik: FIELD=VALUE is required (see tarvik set --help)\n"}},
      {{"level=3"}, {2, "", "tarvik: FIELD=VALUE is required (see tarvik set --help)\n"}},
      {{}, {2, "", "tarvik: N is required (see tarvik set --help)\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    UserBaseFile file(Levels());
    std::vector<std::string> args = {"set"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--users", "{users}"});
    ExpectOutcome(Tarvik(args, file.path), c.expected);
  }
}

// A dry run says the changes of the first ten records and how many more
// there are, and writes nothing, not even a journal.
TEST(WhereCommands, ADryRunSaysTheFirstTenRecordsAndHowManyMore) {
  for (const int matching : {10, 11, 12}) {
    SCOPED_TRACE(matching);
    UserBaseFile file(Levels());
    const std::vector<std::uint8_t> before = file.Bytes();
    const Outcome dry = Tarvik({"set", "--where", "record <= " + std::to_string(matching), "level=30", "--dry-run",
                                "--users", "{users}"},
                               file.path);
    EXPECT_EQ(dry.status, 0);
    std::string said;
    for (int n = 1; n <= 10; ++n) {
      said += "record " + std::to_string(n) + " level: \"" + (n % 2 == 1 ? "10" : "20") + "\" -> \"30\" (dry run)\n";
    }
    if (matching == 11) said += "... and 1 more record (dry run)\n";
    if (matching == 12) said += "... and 2 more records (dry run)\n";
    EXPECT_EQ(dry.out, said);
    EXPECT_EQ(dry.err, Matched(matching, matching, matching, 0, 0, true));
    EXPECT_EQ(file.Bytes(), before);
    EXPECT_FALSE(std::filesystem::exists(file.dir.path() + "tarvik.journal"));
  }
}

TEST(WhereCommands, DeleteAndUndeleteEveryMatchAsOneBatch) {
  UserBaseFile file(Levels());
  const std::vector<std::uint8_t> before = file.Bytes();
  const Outcome deleted = Tarvik({"delete", "--where", "level = 20 and record < 7", "--users", "{users}"}, file.path);
  EXPECT_EQ(deleted.status, 0);
  EXPECT_EQ(deleted.out,
            "record 2 setupFlags: \"ansi\" -> \"deleted,ansi\"\nrecord 4 setupFlags: \"ansi\" -> \"deleted,ansi\"\n"
            "record 6 setupFlags: \"ansi\" -> \"deleted,ansi\"\n");
  EXPECT_EQ(deleted.err, Matched(3, 3, 3, 0, 0));
  ExpectOneBatchUndone(file, "set", {2, 4, 6}, before);

  // Record 5 only is flagged; record 1 is chosen but left as it was.
  const Outcome undeleted = Tarvik({"undelete", "--where", "level = 10 and record <= 5", "--users", "{users}"}, file.path);
  EXPECT_EQ(undeleted.status, 0);
  EXPECT_EQ(undeleted.out, "record 5 setupFlags: \"deleted,ansi\" -> \"ansi\"\n");
  EXPECT_EQ(undeleted.err, Matched(3, 1, 1, 0, 2));
  ExpectOneBatchUndone(file, "set", {5}, before);

  const Outcome both = Tarvik({"delete", "3", "--where", "deleted", "--users", "{users}"}, file.path);
  EXPECT_EQ(both.status, 2);
  EXPECT_EQ(both.err, "tarvik: N: give record numbers or --where, not both (see tarvik delete --help)\n");
  const Outcome neither = Tarvik({"undelete", "--users", "{users}"}, file.path);
  EXPECT_EQ(neither.status, 2);
  EXPECT_EQ(neither.err, "tarvik: N is required (see tarvik undelete --help)\n");
  EXPECT_EQ(file.Bytes(), before);
}

// The rule, row by row, as of 1 February 2027.
TEST(WhereCommands, ExpireGivesTheCallersWhoseDayHasComeTheirExpirationLevelAndFlags) {
  const std::vector<UserRecord> records = {
      // 1: past, level and flags change.
      Caller(1, {{"expirationDate", "31/01/27"}, {"level", "100"}, {"expirationLevel", "10"},
                 {"accessFlags", AccessFlagsText("AB")}, {"exFlagsOn", AccessFlagsText("C")}, {"exFlagsOff", AccessFlagsText("B")}}),
      // 2: today, the level alone.
      Caller(2, {{"expirationDate", "01/02/27"}, {"level", "50"}, {"expirationLevel", "5"}, {"accessFlags", AccessFlagsText("A")}}),
      // 3: tomorrow.
      Caller(3, {{"expirationDate", "02/02/27"}, {"level", "50"}, {"expirationLevel", "5"}}),
      // 4: no date.
      Caller(4, {{"expirationDate", "00/00/00"}, {"level", "50"}, {"expirationLevel", "5"}}),
      // 5: expired already, nothing would change.
      Caller(5, {{"expirationDate", "01/01/27"}, {"level", "10"}, {"expirationLevel", "10"}, {"accessFlags", AccessFlagsText("A")},
                 {"exFlagsOn", AccessFlagsText("A")}, {"exFlagsOff", AccessFlagsText("Z")}}),
      // 6: the level is the expiration level, the flags would change.
      Caller(6, {{"expirationDate", "15/01/27"}, {"level", "10"}, {"expirationLevel", "10"}, {"accessFlags", AccessFlagsText("A")},
                 {"exFlagsOn", AccessFlagsText("D")}}),
      // 7: flagged deleted.
      Caller(7, {{"expirationDate", "01/01/27"}, {"level", "50"}, {"expirationLevel", "5"}, {"setupFlags", "deleted"}}),
      // 9 (8 below): the ex-flags off alone.
      Caller(9, {{"expirationDate", "01/01/00"}, {"level", "10"}, {"expirationLevel", "10"}, {"accessFlags", AccessFlagsText("A6")},
                 {"exFlagsOff", AccessFlagsText("6")}}),
      // 10: the expiration date 31/12/99 is 2099.
      Caller(10, {{"expirationDate", "31/12/99"}, {"level", "50"}, {"expirationLevel", "5"}}),
  };
  std::vector<UserRecord> base = records;
  // 8: a stored date that is no date (month 13).
  UserRecord odd = Caller(8, {{"level", "50"}, {"expirationLevel", "5"}});
  odd.expirationDate = RecordDate{15, 13, 26};
  base.insert(base.begin() + 7, odd);
  UserBaseFile file(base);
  const std::vector<std::uint8_t> before = file.Bytes();

  const std::string changes =
      "record 1 level: \"100\" -> \"10\"\n"
      "record 1 accessFlags: \"" + AccessFlagsText("AB") + "\" -> \"" + AccessFlagsText("AC") + "\"\n"
      "record 2 level: \"50\" -> \"5\"\n"
      "record 6 accessFlags: \"" + AccessFlagsText("A") + "\" -> \"" + AccessFlagsText("AD") + "\"\n"
      "record 9 accessFlags: \"" + AccessFlagsText("A6") + "\" -> \"" + AccessFlagsText("A") + "\"\n";
  const Outcome dry = Tarvik({"expire", "--as-of", "2027-02-01", "--dry-run", "--users", "{users}"}, file.path);
  EXPECT_EQ(dry.status, 0);
  std::string dryChanges;
  for (std::size_t at = 0, end; (end = changes.find('\n', at)) != std::string::npos; at = end + 1) {
    dryChanges += changes.substr(at, end - at) + " (dry run)\n";
  }
  EXPECT_EQ(dry.out, dryChanges);
  EXPECT_EQ(dry.err, Matched(4, 4, 5, 0, 0, true));
  EXPECT_EQ(file.Bytes(), before);

  const Outcome expired = Tarvik({"expire", "--as-of", "2027-02-01", "--users", "{users}"}, file.path);
  EXPECT_EQ(expired.status, 0);
  EXPECT_EQ(expired.out, changes);
  EXPECT_EQ(expired.err, Matched(4, 4, 5, 0, 0));
  std::vector<UserRecord> after = base;
  after[0] = Changed(after[0], {{"level", "10"}});
  after[0].accessFlags.Set(0xA0000000U);  // A and C
  after[1].level.Set(5);
  after[5].accessFlags.Set(0x90000000U);  // A and D
  after[8].accessFlags.Set(0x80000000U);  // A
  EXPECT_EQ(file.Bytes(), UserBaseBytes(after));

  // A second run the same day changes nothing and journals nothing.
  const Outcome again = Tarvik({"expire", "--as-of", "2027-02-01", "--users", "{users}"}, file.path);
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err, Matched(0, 0, 0, 0, 0));
  EXPECT_EQ(Entries(file.path).size(), 4U);
  ExpectOneBatchUndone(file, "expire", {1, 2, 6, 9}, before);

  // --where narrows the rule; the day defaults to today, when 2000 is past
  // and 2099 is to come.
  const Outcome narrowed =
      Tarvik({"expire", "--as-of", "2027-02-01", "--where", "record >= 2 and record <= 6", "--users", "{users}"},
             file.path);
  EXPECT_EQ(narrowed.out, "record 2 level: \"50\" -> \"5\"\nrecord 6 accessFlags: \"" + AccessFlagsText("A") + "\" -> \"" +
                              AccessFlagsText("AD") + "\"\n");
  EXPECT_EQ(narrowed.err, Matched(2, 2, 2, 0, 0));
  const Outcome today = Tarvik({"expire", "--where", "record >= 9", "--users", "{users}"}, file.path);
  EXPECT_EQ(today.out, "record 9 accessFlags: \"" + AccessFlagsText("A6") + "\" -> \"" + AccessFlagsText("A") + "\"\n");
  EXPECT_EQ(today.err, Matched(1, 1, 1, 0, 0));

  const Outcome badDay = Tarvik({"expire", "--as-of", "2027-02-30", "--users", "{users}"}, file.path);
  EXPECT_EQ(badDay.status, 2);
  EXPECT_EQ(badDay.err, "tarvik: --as-of: '2027-02-30' is not a date: month 02 has 28 days (read as YYYY-MM-DD)\n");
  const Outcome notIso = Tarvik({"expire", "--as-of", "01/02/27", "--users", "{users}"}, file.path);
  EXPECT_EQ(notIso.status, 2);
  EXPECT_EQ(notIso.err, "tarvik: --as-of: '01/02/27' is not a day YYYY-MM-DD\n");
}

TEST(WhereCommands, ListAndExportKeepTheRecordsChosen) {
  UserBaseFile file(Levels());
  const Outcome listed =
      Tarvik({"list", "--where", "level = 20 and record > 8", "--format", "csv", "--users", "{users}"}, file.path);
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out,
            "record,name,alias,city,level,deleted\r\n10,Caller 10,,,20,false\r\n12,Caller 12,,,20,false\r\n");
  // With --find too, both must hold.
  const Outcome both =
      Tarvik({"list", "--find", "caller 1", "--where", "deleted or level = 20", "--format", "json", "--users", "{users}"},
             file.path);
  EXPECT_EQ(both.out,
            "{\"record\":10,\"name\":\"Caller 10\",\"alias\":\"\",\"city\":\"\",\"level\":20,\"deleted\":false}\n"
            "{\"record\":12,\"name\":\"Caller 12\",\"alias\":\"\",\"city\":\"\",\"level\":20,\"deleted\":false}\n");
  const Outcome exported = Tarvik({"export", "--where", "deleted", "--users", "{users}"}, file.path);
  EXPECT_EQ(exported.status, 0);
  ASSERT_EQ(Lines(exported.out), 1);
  EXPECT_EQ(nlohmann::json::parse(exported.out)["record"], 5);
  const Outcome none = Tarvik({"export", "--where", "record > 12", "--format", "csv", "--users", "{users}"}, file.path);
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(Lines(none.out), 1);  // the header alone
}

// A condition that is none stops every command that takes one before it
// reads anything: the base (here not even there), the journal.
TEST(WhereCommands, AConditionThatIsNoneStopsTheCommandBeforeAnythingIsRead) {
  struct Case {
    const char* where;
    const char* said;
  };
  const Case conditions[] = {
      {"level >= and", "tarvik: --where: column 10: a value after '>='\n"},
      {"", "tarvik: --where: column 1: a condition\n"},
      {"city = \"Tampere", "tarvik: --where: column 16: a '\"' to end the text begun at column 8\n"},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"list"}, {"export"}, {"set", "level=3"}, {"delete"}, {"undelete"}, {"stats"}, {"expire"},
  };
  TempDir dir;
  for (const Case& c : conditions) {
    for (const std::vector<std::string>& command : commands) {
      SCOPED_TRACE(command[0] + " --where '" + c.where + "'");
      std::vector<std::string> args = command;
      args.insert(args.end(), {"--where", c.where, "--users", dir.path() + "users.bin"});
      const Outcome outcome = Tarvik(args, "");
      EXPECT_EQ(outcome.status, 2);
      EXPECT_EQ(outcome.out, "");
      EXPECT_EQ(outcome.err, c.said);
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Another program holds the base past the wait: the records of the group
// it kept out are said by their numbers (a run chosen by a condition has
// no lines), and the run goes on.
TEST(WhereCommands, WhatAnotherProgramsLockKeepsOutIsSaidByRecord) {
  UserBaseFile file(Levels());
  const std::vector<std::uint8_t> before = file.Bytes();
  const int other = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_SH), 0);
  const Outcome set = Tarvik({"set", "--where", "level = 20", "level=21", "--users", "{users}"}, file.path);
  ::close(other);
  EXPECT_EQ(set.status, 1);
  EXPECT_EQ(set.out, "");
  EXPECT_EQ(set.err,
            "tarvik: records 2-12 (6 of them): held by another program (a shared flock on the user base) past the 3 s "
            "wait; not written\ntarvik: 6 records matched, 0 records changed, 0 fields changed, 6 records refused, 0 "
            "records left as they were, 1 group met another program's lock\n");
  EXPECT_EQ(file.Bytes(), before);
}

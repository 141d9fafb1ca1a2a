// Flags a script turns on and off one at a time (FIELD+ and FIELD- in set,
// JSON and CSV), and delete and undelete, which set and clear the Deleted
// setup flag of the records they name as one batch; run as the built
// binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "command_support.h"
#include "user_base_support.h"

namespace {

// Records with setup flags ansi and pause and bits 21..31 set, access
// flags A and 6, ex-flags on G.
std::vector<UserRecord> FlaggedRecords() {
  std::vector<UserRecord> records = ThreeRecords();
  // Set replaces the whole value, so each record starts from the same number: 0xFFE00000 is bits
  // 21 to 31, and the 6 is bit 1 (ansi) and bit 2 (pause).
  for (UserRecord& record : records) record.setupFlags.Set(0xFFE00006U);
  return records;
}

// The journal's entries of the base, oldest first.
std::vector<nlohmann::json> Entries(const std::string& users) {
  // The command prints one JSON object a line, newest first, so the text is cut at its newlines
  // and the order turned round.
  const Outcome history = Tarvik({"history", "--format", "json", "--users", "{users}"}, users);
  // EXPECT rather than ASSERT, as a gtest ASSERT returns without a value and cannot stand in a
  // function that returns one. After a failure the lines that did come are still parsed.
  EXPECT_EQ(history.status, 0) << history.err;
  std::vector<nlohmann::json> entries;
  // at is where a line starts and end its newline, so the next line starts at end + 1. An empty
  // output gives no entries, and text after the last newline is left out.
  for (std::size_t at = 0, end; (end = history.out.find('\n', at)) != std::string::npos; at = end + 1) {
    // Each later line is an older entry and goes in front of those read before it, which leaves
    // the oldest at index 0.
    entries.insert(entries.begin(), nlohmann::json::parse(history.out.substr(at, end - at)));
  }
  return entries;
}

}  // namespace

// + turns the named flags on and - off, the rest (bits 21..31 of the setup
// flags among them) left as they were; alike in set, JSON and CSV.
TEST(FlagCommands, PlusAndMinusTurnFlagsOnAndOffOneAtATime) {
  const std::vector<UserRecord> records = FlaggedRecords();
  // One expected text for all three forms of input. The fields come in this order although the
  // cases name setupFlags first, and the names in the program's own spelling: NORIP shows as
  // noRip, cz as C and Z.
  const std::string changes =
      "record 2 accessFlags: \"A------------------------------6\" -> \"A-C----------------------Z-----6\"\n"
      "record 2 setupFlags: \"ansi,pause\" -> \"deleted,pause,noRip\"\n"
      "record 2 exFlagsOn: \"-------------------------Z------\" -> \"--------------------------------\"\n";
  UserRecord changed = records[1];
  // The text runs from bit 31 down to bit 0: A is bit 31, C bit 29, Z bit 6 and 6 bit 0. A and 6
  // were set before, C and Z are what the + adds.
  changed.accessFlags.Set(0x80000001U | (1U << 29) | (1U << 6));
  // Bit 0 (deleted) and bit 20 (noRip) come on, bit 1 (ansi) goes off and bit 2 (pause) stays.
  // Bits 21 to 31 have no name in the output but must come through the change.
  changed.setupFlags.Set(0xFFE00000U | 1U | 4U | (1U << 20));
  changed.exFlagsOn.Set(0);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
  };
  // Each case also turns off a flag that is off already: hidden in setupFlags, and in the first
  // two A in exFlagsOn. That is no error and adds nothing to the change lines.
  const Case cases[] = {
      {"set",
       {"set", "2", "setupFlags+=deleted,NORIP", "setupFlags-=ansi,hidden", "accessFlags+=cz", "exFlagsOn-=Z,A"},
       ""},
      {"JSON, names as a text and an array",
       {"import"},
       "{\"record\":2,\"setupFlags+\":\"deleted,NORIP\",\"setupFlags-\":[\"ansi\",\"hidden\"],\"accessFlags+\":\"cz\","
       "\"exFlagsOn-\":\"ZA\"}\n"},
      {"CSV", {"import"}, "record;setupFlags+;setupFlags-;accessFlags+;exFlagsOn-\r\n2;deleted,NORIP;ansi,hidden;CZ;Z\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new file for each case, so that each form of input starts from the unchanged records.
    UserBaseFile file(records);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--users", "{users}"});
    // Only import ends with a summary on its error output; set leaves that empty when it succeeds.
    const bool import = c.args[0] == "import";
    ExpectOutcome(Tarvik(args, file.path, c.input), {0, changes, import ? Summary(1, 1, 3, 0, 0) : ""});
    // The whole file is compared, so a stray write to records 1 or 3 fails here as well.
    EXPECT_EQ(file.Bytes(), UserBaseBytes({records[0], changed, records[2]}));
    // Again, the flags are as asked already: nothing changes.
    ExpectOutcome(Tarvik(args, file.path, c.input), {0, "", import ? Summary(1, 0, 0, 0, 1) : ""});
    EXPECT_EQ(file.Bytes(), UserBaseBytes({records[0], changed, records[2]}));
  }
}

// What + and - refuse, each said whole; nothing written.
TEST(FlagCommands, WhatPlusAndMinusRefuse) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string err;
  };
  const std::string import = Summary(1, 0, 0, 1, 0);
  const Case cases[] = {
      {{"set", "1", "level+=3"}, "",
       "tarvik: record 1, field level+: takes no +: only setupFlags, accessFlags, exFlagsOn and exFlagsOff turn "
       "flags on and off one at a time\n"},
      {{"set", "1", "name-=x"}, "",
       "tarvik: record 1, field name-: takes no -: only setupFlags, accessFlags, exFlagsOn and exFlagsOff turn "
       "flags on and off one at a time\n"},
      {{"set", "1", "setupFlag+=ansi"}, "", "tarvik: record 1, field setupFlag+: no such field; did you mean `setupFlags`?\n"},
      {{"set", "1", "setupFlags=ansi", "setupFlags+=pause"}, "",
       "tarvik: record 1, field setupFlags+: given whole and a flag at a time too\n"},
      {{"set", "1", "setupFlags-=ansi", "setupFlags=pause"}, "",
       "tarvik: record 1, field setupFlags: given whole and a flag at a time too\n"},
      {{"set", "1", "setupFlags+=ansi", "setupFlags+=pause"}, "", "tarvik: record 1, field setupFlags+: given twice\n"},
      {{"set", "1", "setupFlags+=ansi,colour"}, "", "tarvik: record 1, field setupFlags+: 'colour' is no setup flag\n"},
      {{"set", "1", "setupFlags-=ansi,"}, "", "tarvik: record 1, field setupFlags-: 'ansi,' has an empty name in its list\n"},
      {{"set", "1", "accessFlags+=A7"}, "", "tarvik: record 1, field accessFlags+: '7' is no flag (A to Z, 1 to 6)\n"},
      {{"set", "1", "exFlagsOff-=-"}, "", "tarvik: record 1, field exFlagsOff-: '-' is no flag (A to Z, 1 to 6)\n"},
      {{"import"}, "{\"record\":1,\"setupFlags+\":3}",
       "tarvik: line 1, record 1, field setupFlags+: takes an array of setup flag names or a string of the flags to "
       "turn on, not number\n" + import},
      {{"import"}, "{\"record\":1,\"accessFlags-\":[\"A\"]}",
       "tarvik: line 1, record 1, field accessFlags-: takes a string of the flags to turn off, not array\n" + import},
      {{"import"}, "{\"record\":1,\"setupFlags\":[],\"setupFlags-\":[\"ansi\"]}",
       "tarvik: line 1, record 1, field setupFlags-: given whole and a flag at a time too\n" + import},
      {{"import"}, "record,level-\n1,5\n",
       "tarvik: line 1, field level-: takes no -: only setupFlags, accessFlags, exFlagsOn and exFlagsOff turn flags "
       "on and off one at a time\n" + import},
      {{"import"}, "record,setupFlags+,setupFlags\n1,ansi,\n",
       "tarvik: line 1, field setupFlags: given whole and a flag at a time too\n" + import},
  };
  for (const Case& c : cases) {
    // For imports the last argument is just "import", so the input is added to tell those cases
    // apart.
    SCOPED_TRACE(c.args.back() + " " + c.input);
    UserBaseFile file(FlaggedRecords());
    const std::vector<std::uint8_t> before = file.Bytes();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--users", "{users}"});
    ExpectOutcome(Tarvik(args, file.path, c.input), {1, "", c.err});
    EXPECT_EQ(file.Bytes(), before);
  }
}

// delete and undelete set and clear the Deleted flag of every record they
// name, nothing else of them, as one batch; a record flagged so already is
// left as it is. An argument refused refuses the whole command.
TEST(FlagCommands, DeleteAndUndeleteFlagTheRecordsAsOneBatch) {
  std::vector<UserRecord> records = FlaggedRecords();
  records[2].setupFlags.Set(0xFFE00007U);  // deleted already
  UserBaseFile file(records);
  const std::vector<std::uint8_t> before = file.Bytes();
  // Record 3 is deleted already and gets no line. The dry run prints the changes it would make,
  // each marked, and must leave the bytes alone.
  ExpectOutcome(Tarvik({"delete", "1", "3", "2", "--users", "{users}", "--dry-run"}, file.path),
                {0,
                 "record 1 setupFlags: \"ansi,pause\" -> \"deleted,ansi,pause\" (dry run)\n"
                 "record 2 setupFlags: \"ansi,pause\" -> \"deleted,ansi,pause\" (dry run)\n",
                 ""});
  EXPECT_EQ(file.Bytes(), before);
  // The bad number comes last in one list and first in the other, so a valid record is not written
  // whether it stands before or after the bad one.
  for (const std::vector<std::string>& refused :
       {std::vector<std::string>{"1", "4"}, std::vector<std::string>{"0", "2"}}) {
    std::vector<std::string> args = {"delete"};
    args.insert(args.end(), refused.begin(), refused.end());
    args.insert(args.end(), {"--users", "{users}"});
    const std::string bad = refused[0] == "0" ? "0" : "4";
    ExpectOutcome(Tarvik(args, file.path), {1, "", "tarvik: record " + bad + " is out of range 1..3\n"});
  }
  // An argument that is no number, or none at all, ends with status 2; a number outside the base
  // ends with status 1.
  ExpectOutcome(Tarvik({"undelete", "1", "two", "--users", "{users}"}, file.path),
                {2, "", "tarvik: N: 'two' is not a record number\n"});
  ExpectOutcome(Tarvik({"delete", "--users", "{users}"}, file.path),
                {2, "", "tarvik: N is required (see tarvik delete --help)\n"});
  EXPECT_EQ(file.Bytes(), before);
  // No write has succeeded so far, so even the journal file must not exist yet, the dry run
  // included.
  EXPECT_FALSE(std::filesystem::exists(file.dir.path() + "tarvik.journal")) << "nothing refused is journalled";

  ExpectOutcome(Tarvik({"delete", "1", "3", "2", "--users", "{users}"}, file.path),
                {0,
                 "record 1 setupFlags: \"ansi,pause\" -> \"deleted,ansi,pause\"\n"
                 "record 2 setupFlags: \"ansi,pause\" -> \"deleted,ansi,pause\"\n",
                 ""});
  // A copy, because records must keep the state before the delete for the undo check at the end.
  std::vector<UserRecord> deleted = records;
  deleted[0].setupFlags.Set(0xFFE00007U);
  deleted[1].setupFlags.Set(0xFFE00007U);
  EXPECT_EQ(file.Bytes(), UserBaseBytes(deleted));
  const Outcome list = Tarvik({"list", "--format", "csv", "--users", "{users}"}, file.path);
  // Four newlines are the header and three records: deleted records are still listed.
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 4);
  // The pattern takes in the row's end, so it looks at the last column only, which must not be
  // false for any record.
  EXPECT_EQ(list.out.find(",false\r\n"), std::string::npos) << list.out;

  ExpectOutcome(Tarvik({"undelete", "3", "--users", "{users}"}, file.path),
                {0, "record 3 setupFlags: \"deleted,ansi,pause\" -> \"ansi,pause\"\n", ""});
  deleted[2].setupFlags.Set(0xFFE00006U);
  EXPECT_EQ(file.Bytes(), UserBaseBytes(deleted));

  // One batch for the delete, one for the undelete, written as set writes.
  const std::vector<nlohmann::json> entries = Entries(file.path);
  // Two entries for the delete, of records 1 and 2, and one for the undelete of record 3. Record 3
  // needed no change in the delete and so made no entry. ASSERT, since the lines below index up to
  // 2.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0]["batch"], entries[1]["batch"]);
  EXPECT_NE(entries[1]["batch"], entries[2]["batch"]);
  std::set<int> recordsWritten;
  for (const nlohmann::json& entry : entries) {
    EXPECT_EQ(entry["source"], "set");
    EXPECT_EQ(entry["outcome"], "finished");
    recordsWritten.insert(entry["record"].get<int>());
  }
  EXPECT_EQ(recordsWritten, (std::set<int>{1, 2, 3}));
  // The delete's batch is undone as any other.
  const Outcome undo = Tarvik({"undo", entries[0]["batch"].get<std::string>(), "--users", "{users}"}, file.path);
  EXPECT_EQ(undo.status, 0) << undo.err;
  // The undo puts back records 1 and 2 only. The undelete was another batch, so record 3 stays at
  // 0xFFE00006 and not at the 0xFFE00007 it began with.
  records[2].setupFlags.Set(0xFFE00006U);
  EXPECT_EQ(file.Bytes(), UserBaseBytes(records));
}

// The commands for scripts, run as the built binary: export then import
// changes no byte, set and import change exactly the fields they name, bad
// input is refused line by line; and a command's write merged with another
// process's change of the same record, or refused when both changed one
// field.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "commands/refusal_text.h"
#include "cli/demo_base.h"
#include "command_support.h"
#include "commands/command_table.h"
#include "commands/line_applier.h"
#include "journal_support.h"
#include "store/user_base_access.h"
#include "pty_harness.h"
#include "records/cp437_text.h"
#include "records/field_codec.h"
#include "test_host.h"
#include "user_base_support.h"

namespace {

// Records full of odd bytes: texts without terminators, screen codes and
// high bytes, values out of their sets, dates over 99, setup bits 21..31.
std::vector<UserRecord> OddRecords() {
  // The seed is fixed, so each run builds the same twelve records and a failure can be run again
  // with the same bytes.
  std::mt19937 random(1234);
  std::vector<UserRecord> records(12);
  // The index decides what a record tests: 0, 3, 6 and 9 get a name with no zero byte in it, 1, 4,
  // 7 and 10 a comment full of characters that CSV must quote, and 2, 5, 8 and 11 stay purely
  // random.
  for (std::size_t i = 0; i < records.size(); ++i) {
    UserRecord& record = records[i];
    // Every byte is filled first, whether or not a field is known to use it, and each cast keeps
    // the low eight bits of a draw. The name and comment are set after this loop, as the fill
    // would otherwise overwrite them.
    for (std::size_t k = 0; k < sizeof record; ++k) record.Bytes()[k] = static_cast<std::uint8_t>(random());
    if (i % 3 == 0) std::memset(record.name, 0xFF, sizeof record.name);        // no terminator
    if (i % 3 == 1) SetText(record.comment, "a,\"quoted\" \x01\x0A\x0D\x7F");  // CSV's and the screen's codes
  }
  return records;
}


}  // namespace

// Whatever export writes, import takes back as it is: found to be JSON or
// CSV by its first byte, the CSV's separator by its header (but for one no
// spreadsheet uses, which is given again).
TEST(Commands, ExportThenImportChangesNoByte) {
  // The two bases ask different things: the demo base holds ordinary callers, while the odd one
  // holds bytes that an export has to write in a form from which import gets back the very same
  // byte.
  const std::vector<std::pair<const char*, std::vector<UserRecord>>> bases = {{"demo", DemoUserBase()},
                                                                                {"odd bytes", OddRecords()}};
  struct Form {
    std::vector<std::string> exportArgs;
    const char* separator;                // between the CSV header's first two names; empty for JSON
    std::vector<std::string> importArgs;  // besides none, when the form is found from the input
    bool found;
  };
  // The tab is given as the word "tab" to export and as the character itself to import, so both
  // spellings are covered. The two forms with --dates iso give import no option about dates: it
  // has to take them as they come.
  const std::vector<Form> forms = {
      {{}, "", {"--format", "json"}, true},
      {{"--format", "csv"}, ",", {"--format", "csv"}, true},
      {{"--format", "csv", "--separator", ";"}, ";", {"--separator", ";"}, true},
      {{"--format", "csv", "--separator", "tab"}, "\t", {"--format", "csv", "--separator", "\t"}, true},
      {{"--format", "csv", "--separator", "|"}, "|", {"--separator", "|"}, false},
      {{"--dates", "iso"}, "", {"--format", "json"}, true},
      {{"--format", "csv", "--dates", "iso"}, ",", {"--format", "csv"}, true},
  };
  for (const auto& [name, records] : bases) {
    for (const Form& form : forms) {
      // Without passwords the export leaves a field out, and the import must then leave that
      // field's stored bytes alone; with them, the field itself must survive the round trip.
      for (const bool passwords : {false, true}) {
        SCOPED_TRACE(std::string(name) + " [" + form.separator + "]" + (passwords ? " with passwords" : ""));
        UserBaseFile file(records);
        const std::vector<std::uint8_t> before = file.Bytes();
        std::vector<std::string> args = {"export", "--users", "{users}"};
        args.insert(args.end(), form.exportArgs.begin(), form.exportArgs.end());
        if (passwords) args.push_back("--with-passwords");
        const Outcome exported = Tarvik(args, file.path);
        ASSERT_EQ(exported.status, 0) << exported.err;
        // An empty separator marks a JSON form: its first character is then the terminating zero.
        const bool csv = *form.separator != 0;
        // One line for each record, plus the header in CSV. This holds for the odd records too,
        // whose comments contain the byte 0x0A: export may not write that byte as a bare line
        // feed, or the count would be too high.
        EXPECT_EQ(Lines(exported.out), static_cast<int>(records.size()) + (csv ? 1 : 0));
        // The word is looked for in the whole output, so it covers the CSV header and the JSON
        // keys alike: present when passwords were asked for, absent when not.
        EXPECT_EQ(exported.out.find("password") != std::string::npos, passwords);
        // Twelve characters reach just past the first separator that matters in either form:
        // "record,name," is 6 + 1 + 4 + 1 and the start of the first JSON line, through the comma
        // after its record number, is twelve as well.
        EXPECT_EQ(exported.out.substr(0, 12), csv ? std::string("record") + form.separator + "name" + form.separator
                                                  : std::string("{\"record\":1,"));
        const int n = static_cast<int>(records.size());
        // Each form is imported once with its options said and, where it can be recognised from
        // the input, once more with none. Both runs use the same file, which works because neither
        // may change it.
        std::vector<std::vector<std::string>> imports = {form.importArgs};
        if (form.found) imports.emplace_back();
        for (const std::vector<std::string>& importArgs : imports) {
          args = {"import", "--users", "{users}"};
          args.insert(args.end(), importArgs.begin(), importArgs.end());
          const Outcome imported = Tarvik(args, file.path, exported.out);
          EXPECT_EQ(imported.status, 0) << imported.err;
          EXPECT_EQ(imported.out, "");
          // All n lines are read and all n records are left as they were: taking back one's own
          // export counts as no change, not as n changes to equal values.
          EXPECT_EQ(imported.err, Summary(n, 0, 0, 0, n));
          EXPECT_EQ(file.Bytes(), before);
        }
      }
    }
  }
}

// Each way of changing a record changes exactly the fields it names, in the
// one record it names, and says what it changed.
TEST(Commands, SetAndImportChangeOnlyTheNamedFields) {
  // The index counts from 0 while the record numbers in args and input count from 1, so "set 2"
  // goes with index 1. The expected record is made by a function from the original one; lambdas
  // that capture nothing convert to this pointer type.
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::int32_t index;
    UserRecord (*expected)(const UserRecord&);
    const char* said;  // a part of stdout
  };
  // The cases cover set, JSON import, CSV import with its columns in another order than the
  // record's and doubled quotes in a cell, and a password, whose old and new values are both
  // masked in what is said.
  const std::vector<Case> cases = {
      {{"set", "2", "level=250", "name=Åke Öst", "setupFlags=ansi,noRip"},
       "",
       1,
       [](const UserRecord& r) { return Changed(r, {{"level", "250"}, {"name", "Åke Öst"}, {"setupFlags", "ansi,noRip"}}); },
       "record 2 name: "},
      {{"import"},
       "{\"record\":3,\"sex\":\"FEMALE\",\"birthDate\":\"24/12/70\",\"exFlagsOn\":\"A------------------------------6\"}\n",
       2,
       [](const UserRecord& r) {
         // The input says FEMALE and the expectation is built from "female": the words of a field
         // are taken in any case and store the same value.
         return Changed(r, {{"sex", "female"}, {"birthDate", "24/12/70"}, {"exFlagsOn", "A------------------------------6"}});
       },
       "record 3 sex: "},
      {{"import", "--format", "csv"},
       "city,record,comment\r\nTartu,1,\"said \"\"hi\"\", left\"\r\n",
       0,
       [](const UserRecord& r) { return Changed(r, {{"city", "Tartu"}, {"comment", "said \"hi\", left"}}); },
       "record 1 city: "},
      {{"set", "3", "password=letmein"},
       "",
       2,
       [](const UserRecord& r) { return Changed(r, {{"password", "letmein"}}); },
       "record 3 password: (a password) -> (a password)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.input);
    const std::vector<UserRecord> records = DemoUserBase();
    UserBaseFile file(records);
    std::vector<UserRecord> expected = records;
    // Just this one record is altered in the expected base. The comparison of whole files further
    // down therefore also catches a change to a neighbouring record or to a field that was not
    // named.
    expected[static_cast<std::size_t>(c.index)] = c.expected(records[static_cast<std::size_t>(c.index)]);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--users", "{users}"});
    const std::vector<std::uint8_t> before = file.Bytes();

    // The dry run comes before the real one, while there is still a change to report. Run
    // afterwards it would find the record already as asked and would have nothing to say.
    std::vector<std::string> dry = args;
    dry.push_back("--dry-run");
    const Outcome dryRun = Tarvik(dry, file.path, c.input);
    EXPECT_EQ(dryRun.status, 0) << dryRun.err;
    EXPECT_NE(dryRun.out.find("(dry run)"), std::string::npos) << dryRun.out;
    EXPECT_EQ(file.Bytes(), before);
    const Outcome outcome = Tarvik(args, file.path, c.input);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find(c.said), std::string::npos) << outcome.out;
    // This is checked for each case but matters for the password one: the new value must not reach
    // stdout, even though the command reports that the field changed.
    EXPECT_EQ(outcome.out.find("letmein"), std::string::npos);
    EXPECT_EQ(file.Bytes(), UserBaseBytes(expected));
    // The same change again finds nothing to do.
    const Outcome again = Tarvik(args, file.path, c.input);
    // Repeating the command must succeed with nothing on stdout. Its stderr is not compared,
    // because import ends with a summary there even when no record changed.
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "");
  }
}

// Every bad line is one line on stderr and writes nothing; the good lines
// around it go through; the status says whether any line was refused.
TEST(Commands, BadInputIsRefusedLineByLine) {
  // In this table status 1 goes with input or a record number that was refused, and status 2 with
  // a command line, a user base or a directory that the command cannot work with at all.
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    const char* says;  // a part of the one line on stderr
  };
  // Numbers show how the reasons are told apart: 1e23 is out of range, but 1e3, which would fit
  // 0..65535 as 1000, is refused for its spelling. 123456789012345678901 is beyond 64 bits and is
  // still quoted digit for digit. The flag text has 31 dashes before its x, so the message counts
  // from 1 when it says 32.
  const std::vector<Case> cases = {
      {{"import"}, "{\"record\":1,\"level\":", 1, "line 1: not valid JSON"},
      {{"import", "--format", "json"}, "42", 1, "line 1: not a JSON object"},
      {{"import"}, "{\"level\":3}", 1, "line 1: has no record number"},
      {{"import"}, "{\"record\":\"1\"}", 1, "line 1, field record: \"1\" is not a record number"},
      {{"import"}, "{\"record\":1,\"colour\":3}", 1, "line 1, record 1, field colour: no such field (tarvik fields lists them)"},
      {{"import"}, "{\"record\":1,\"level\":1,\"level\":2}", 1, "line 1, record 1, field level: given twice"},
      {{"import"}, "{\"record\":1,\"record\":2}", 1, "line 1, record 1, field record: given twice"},
      {{"import"}, "{\"record\":1,\"level\":123456789012345678901}", 1, "field level: 123456789012345678901 is out of range 0..65535\n"},
      {{"import"}, "{\"record\":1,\"level\":1e23}", 1, "field level: 1e23 is out of range 0..65535\n"},
      {{"import"}, "{\"record\":1,\"level\":1e3}", 1,
       "field level: 1e3 is not a whole number; it looks like a spreadsheet number: format the column as a number "
       "without decimals or thousands separators\n"},
      {{"import"}, "{\"record\":1,\"level\":\"high\"}", 1, "line 1, record 1, field level: takes a number, not string"},
      {{"import"}, "{\"record\":1,\"level\":65536}", 1, "field level: 65536 is out of range 0..65535"},
      {{"import"}, "{\"record\":1,\"city\":\"" + std::string(26, 'c') + "\"}", 1, "is 26 characters long"},
      {{"import"}, "{\"record\":1,\"city\":\"€uro\"}", 1, "U+20AC, which code page 437 has not"},
      {{"import"}, "{\"record\":1,\"birthDate\":\"1/2/3\"}", 1, "'1/2/3' is not a date DD/MM/YY"},
      {{"import"}, "{\"record\":1,\"accessFlags\":\"ABC\"}", 1, "is 3 characters long, not 32"},
      {{"import"}, "{\"record\":1,\"exFlagsOff\":\"" + std::string(31, '-') + "x\"}", 1, "'x' at 32, where only 6 or -"},
      {{"import"}, "{\"record\":1,\"setupFlags\":[\"ansi\",\"colour\"]}", 1, "'colour' is no setup flag"},
      {{"import"}, "{\"record\":0,\"level\":1}", 1, "line 1, field record: 0 is out of range 1..3"},
      {{"import"}, "{\"record\":4,\"level\":1}", 1, "line 1, field record: 4 is out of range 1..3"},
      {{"import"}, "", 1, "tarvik: the input is empty: no line to import\n"},
      {{"import"}, "\n  \n", 1, "tarvik: the input is empty: no line to import\n"},
      {{"import", "--format", "csv"}, "", 1, "tarvik: the input is empty: no header line\n"},
      {{"import", "--format", "csv"}, "record,level\n1,\"5\n", 1, "line 2: not CSV: a quoted cell is not closed"},
      {{"import", "--format", "csv"}, "record,level\n1,5,6\n", 1, "line 2: has 3 cells; the header has 2"},
      {{"import", "--format", "csv"}, "record,colour\n1,5\n", 1, "line 1, field colour: no such field"},
      {{"import", "--format", "csv"}, "level\n5\n", 1, "the header has no record column"},
      {{"import", "--format", "csv"}, "record,level\nfirst,5\n", 1, "field record: 'first' is not a record number"},
      {{"set", "1", "level"}, "", 1, "record 1: 'level' is not FIELD=VALUE"},
      {{"set", "1", "level=1", "level=2"}, "", 1, "field level: given twice"},
      {{"set", "9", "level=1"}, "", 1, "record 9 is out of range 1..3"},
      {{"show", "0"}, "", 1, "record 0 is out of range 1..3"},
      {{"show"}, "", 2, "N is required"},
      {{"set", "1"}, "", 2, "FIELD=VALUE is required"},
      {{"list", "--frob"}, "", 2, "--frob"},
      {{"list", "--format", "xml"}, "", 2, "--format: xml not in {text,csv,json}"},
      {{"list", "--separator", ";"}, "", 2, "tarvik: --separator is for --format csv only\n"},
      {{"export", "--format", "json", "--separator", ";"}, "", 2, "tarvik: --separator is for --format csv only\n"},
      {{"export", "--format", "csv", "--separator", "ab"}, "", 2, "--separator takes one character"},
      {{"export", "--record-size", "891"}, "", 2, "--record-size"},
      {{"export", "--record-size", "1000"}, "", 2, "not a whole number of 1000-byte records"},
      {{"list", "--find", "€"}, "", 2, "--find holds the character U+20AC"},
      {{"export", "--users", "/nonexistent/users.bin"}, "", 2, "cannot open user base /nonexistent/users.bin"},
      {{"export", "--system-dir", "/nonexistent"}, "", 2, "system directory /nonexistent is not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.input);
    // The base has three records, which is where the 1..3 in the expected range messages comes
    // from.
    UserBaseFile file({SampleRecord(0), SampleRecord(1), SampleRecord(2)});
    const std::vector<std::uint8_t> before = file.Bytes();
    std::vector<std::string> args = c.args;
    // One case names a user base that does not exist. Adding --users again would change what that
    // case tests, so it is added just where the case gives none.
    if (std::find(args.begin(), args.end(), "--users") == args.end()) args.insert(args.end(), {"--users", "{users}"});
    const Outcome outcome = Tarvik(args, file.path, c.input);
    EXPECT_EQ(outcome.status, c.status);
    // An import ends with its summary, of a line refused (or none read).
    std::string err = outcome.err;
    if (c.args[0] == "import") {
      // Input of nothing but blanks and line feeds counts no line at all, so its summary is all
      // zeros; any other input here is one line read and one refused. A CSV header is not counted
      // as a line read.
      const std::string summary =
          c.input.find_first_not_of(" \n") == std::string::npos ? Summary(0, 0, 0, 0, 0) : Summary(1, 0, 0, 1, 0);
      // This has to be an ASSERT: if the summary were missing, the resize below could subtract a
      // larger size from a smaller one and wrap round to a huge length.
      ASSERT_TRUE(err.ends_with(summary)) << err;
      err.resize(err.size() - summary.size());
    }
    // With the summary cut off, one line must be left: a bad line is said once, however many
    // things might be wrong with it.
    EXPECT_EQ(Lines(err), 1) << err;
    EXPECT_EQ(err.rfind("tarvik: ", 0), 0U) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_EQ(file.Bytes(), before);
  }

  // Good lines around bad ones are written; the bad ones are each reported.
  UserBaseFile file({SampleRecord(0), SampleRecord(1), SampleRecord(2)});
  // The second line has a good level beside a bad date and is refused as a whole, so record 2
  // keeps its old level. The third is no JSON at all. Neither stops the lines after it.
  const Outcome mixed = Tarvik({"import", "--users", "{users}"}, file.path,
                               "{\"record\":1,\"level\":11}\n"
                               "{\"record\":2,\"level\":12,\"birthDate\":\"soon\"}\n"
                               "oops\n"
                               "{\"record\":3,\"level\":13}\n");
  EXPECT_EQ(mixed.status, 1);
  // Three lines on stderr: the two refusals and the summary.
  EXPECT_EQ(Lines(mixed.err), 3) << mixed.err;
  EXPECT_NE(mixed.err.find("line 2, record 2, field birthDate"), std::string::npos) << mixed.err;
  EXPECT_NE(mixed.err.find("line 3: not valid JSON"), std::string::npos) << mixed.err;
  // Four lines read, two records and two fields changed (the levels of records 1 and 3), two lines
  // refused, none left as it was.
  EXPECT_TRUE(mixed.err.ends_with(Summary(4, 2, 2, 2, 0))) << mixed.err;
  const std::vector<UserRecord> expected = {Changed(SampleRecord(0), {{"level", "11"}}), SampleRecord(1),
                                            Changed(SampleRecord(2), {{"level", "13"}})};
  EXPECT_EQ(file.Bytes(), UserBaseBytes(expected));
}

// The reading commands are run on one base of three records, of which record 2 has what the cases
// look for: letters outside ASCII in its name, a password, and the deleted flag. Each case lists
// what stdout must contain and what it must not.
TEST(Commands, ShowListAndHelpSayWhatTheyShould) {
  std::vector<UserRecord> records = {SampleRecord(0), SampleRecord(1), SampleRecord(2)};
  std::string name;
  std::string why;
  // Records hold code page 437, so the name is converted before it is stored; the expected output
  // then has it in UTF-8 again, which tests the way back.
  ASSERT_TRUE(Utf8ToCp437("Ömer Çelik", name, why)) << why;
  SetText(records[1].name, name);
  SetText(records[1].password, "hunter2");
  // The lowest bit is the deleted flag: show names it "deleted" and list marks the record "yes".
  records[1].setupFlags.Set(1);
  UserBaseFile file(records);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> says;  // parts of stdout
    std::vector<std::string> never;
  };
  // A search ignores case for letters outside ASCII as well ("öMER") and matches inside a name
  // ("çel" in Çelik). Passwords stay out of show and export unless asked for, in text, JSON and
  // CSV. With a semicolon as separator no comma may appear anywhere in the list.
  const std::vector<Case> cases = {
      {{"show", "2"}, {"record          2\n", "name            Ömer Çelik\n", "setupFlags      deleted\n"}, {"hunter2", "password"}},
      {{"show", "2", "--with-passwords"}, {"password        hunter2\n"}, {}},
      {{"show", "2", "--format", "json"}, {"{\"record\":2,\"name\":\"Ömer Çelik\",\"alias\":", "\"setupFlags\":[\"deleted\"]"}, {"hunter2"}},
      {{"list", "--find", "öMER"}, {"      2  Ömer Çelik ", " yes\n"}, {"\n      1 ", "\n      3 "}},
      {{"list", "--format", "csv"}, {"record,name,alias,city,level,deleted\r\n", "\r\n2,Ömer Çelik,"}, {}},
      {{"list", "--format", "json", "--find", "çel"}, {"{\"record\":2,\"name\":\"Ömer Çelik\","}, {"\"record\":1"}},
      {{"export", "--format", "csv"}, {"record,name,alias,level,"}, {"password", "hunter2"}},
      {{"list", "--format", "csv", "--separator", ";"}, {"record;name;alias;city;level;deleted\r\n", "\r\n2;Ömer Çelik;"}, {","}},
      {{"import", "--help"},
       {"--dry-run", "--users FILE", "--format json|csv           the input's form", "--key record|name", "--rename",
        "\nField names, their forms and ranges: tarvik fields.\n"},
       {"output"}},
      {{"set", "--help"}, {"--allow-duplicate-name", "\nField names, their forms and ranges: tarvik fields.\n"}, {}},
      {{"export", "--help"}, {"--separator C", "\nField names, their forms and ranges: tarvik fields.\n"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = c.args;
    // The help cases get --users too: --help must win over the other arguments and end with status
    // 0.
    args.insert(args.end(), {"--users", "{users}"});
    const Outcome outcome = Tarvik(args, file.path);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    for (const std::string& part : c.says) EXPECT_NE(outcome.out.find(part), std::string::npos) << outcome.out;
    for (const std::string& part : c.never) EXPECT_EQ(outcome.out.find(part), std::string::npos) << outcome.out;
  }
  const Outcome help = Tarvik({"--help"}, file.path);
  for (const char* command : {"show N", "list ", "export ", "import ", "set N FIELD=VALUE", "fields "}) {
    EXPECT_NE(help.out.find(command), std::string::npos) << help.out;
  }
}

// Another process changes the record between the command's read and its
// write: a change to another field is kept beside the command's, one to the
// same field wins and the command's is refused, never written over it, and

// The list's text form on a terminal fits its width: narrower than the
// whole columns, the name, alias and city columns share what the number,
// the level and the mark leave, texts longer than their column cut with
// "…"; a terminal that gives no width counts as 80 columns, one wide
// enough gets the columns whole. To a pipe the columns stay whole.
TEST(Commands, ListFitsTheTerminalsWidth) {
  std::vector<UserRecord> records = {SampleRecord(0), SampleRecord(1), SampleRecord(2)};
  // The first record's three texts are each longer than their column at every narrow width tested,
  // and each still fits its whole column, so it is cut in one kind of case and complete in the
  // other.
  SetText(records[0].name, "Bartholomew Fitzgerald-Montgomery");
  SetText(records[0].alias, "The Long Distance Night Caller");
  SetText(records[0].city, "Llanfairpwllgwyngyll");
  records[0].level.Set(100);
  records[0].setupFlags.Set(0);
  // The literal is split because a hex escape takes every hex digit that follows: the e of "elik"
  // would otherwise become part of the escape after \x80.
  SetText(records[1].name, "\x99mer \x80" "elik");  // Ömer Çelik in code page 437
  SetText(records[1].alias, "\x99");
  SetText(records[1].city, "Tampere");
  records[1].level.Set(20);
  records[1].setupFlags.Set(1);
  // These texts sit at the edge of the columns at 80. The name has 18 characters and fits in 19,
  // while the city has 14 for a column of 13 and is cut to 12 characters and the ellipsis.
  SetText(records[2].name, "Eighteen Chars Nam");
  SetText(records[2].alias, "");
  SetText(records[2].city, "Fourteen chars");
  // The largest level a record can hold, five digits, shows that the number column keeps its width
  // while the texts shrink.
  records[2].level.Set(65535);
  records[2].setupFlags.Set(0);
  UserBaseFile file(records);
  const auto blanks = [](std::size_t n) { return std::string(n, ' '); };
  // 80 columns: 19, 18 and 13 for the three.
  const std::string at80 = " record  name" + blanks(15) + "  alias" + blanks(13) + "  city" + blanks(9) +
                           "   level  deleted\n"
                           "      1  Bartholomew Fitzge\u2026  The Long Distance\u2026  Llanfairpwll\u2026     100\n"
                           "      2  \u00d6mer \u00c7elik" + blanks(9) + "  \u00d6" + blanks(17) + "  Tampere" +
                           blanks(6) + "      20  yes\n"
                           "      3  Eighteen Chars Nam   " + blanks(18) + "  Fourteen cha\u2026   65535\n";
  // 60 columns: 12, 11 and 7.
  const std::string at60 = " record  name" + blanks(8) + "  alias" + blanks(6) + "  city" + blanks(3) +
                           "   level  deleted\n"
                           "      1  Bartholomew\u2026  The Long D\u2026  Llanfa\u2026     100\n"
                           "      2  \u00d6mer \u00c7elik    \u00d6" + blanks(10) + "  Tampere" +
                           "      20  yes\n"
                           "      3  Eighteen Ch\u2026  " + blanks(11) + "  Fourte\u2026   65535\n";
  // 50 columns: 7, 7 and 6, a character of two bytes cut after.
  const std::string at50 = " record  name   " + std::string("  alias  ") + "  city  " + "   level  deleted\n"
                           "      1  Bartho\u2026  The Lo\u2026  Llanf\u2026     100\n"
                           "      2  \u00d6mer \u00c7\u2026  \u00d6" + blanks(6) + "  Tampe\u2026      20  yes\n"
                           "      3  Eighte\u2026  " + blanks(7) + "  Fourt\u2026   65535\n";
  // Whole: 35, 35 and 25.
  const std::string whole = " record  name" + blanks(31) + "  alias" + blanks(30) + "  city" + blanks(21) +
                            "   level  deleted\n"
                            "      1  Bartholomew Fitzgerald-Montgomery    The Long Distance Night Caller       "
                            "Llanfairpwllgwyngyll          100\n"
                            "      2  \u00d6mer \u00c7elik" + blanks(25) + "  \u00d6" + blanks(34) + "  Tampere" +
                            blanks(18) + "      20  yes\n"
                            "      3  Eighteen Chars Nam" + blanks(17) + "  " + blanks(35) + "  Fourteen chars" +
                            blanks(11) + "   65535\n";
  struct Case {
    int columns;  // 0: the terminal gives no width
    std::string out;
  };
  // Outside the three text columns a line takes 30 characters: 7 for the number, 8 for the level,
  // 9 for the mark and three gaps of 2. So 80 leaves 50 (19 + 18 + 13), 60 leaves 30 (12 + 11 + 7)
  // and 50 leaves 20 (7 + 7 + 6). Whole columns need 95 + 30 = 125, hence 125 and 132 print alike
  // and 124 is the first width that has to narrow.
  const Case cases[] = {{80, at80}, {60, at60}, {50, at50}, {0, at80}, {125, whole}, {132, whole}, {124, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    std::vector<std::string> argv = {TARVIK_BINARY, "list", "--users", file.path};
    ChildProgram child = ChildProgram::InPtyRunning(
        [&] {
          // The size is set on the terminal itself before the exec. It belongs to the terminal and
          // not to the process, so the program started below finds it. For the case of no width
          // both numbers are zero, which overrides the 80 columns the terminal was made with.
          winsize size{};
          size.ws_col = static_cast<unsigned short>(c.columns);
          size.ws_row = c.columns == 0 ? 0 : 25;
          ::ioctl(STDOUT_FILENO, TIOCSWINSZ, &size);
          // execv wants an array of pointers ended by a null pointer. The pointers lead into the
          // strings of argv, which must stay alive and unmoved until the call.
          std::vector<char*> args;
          for (std::string& a : argv) args.push_back(a.data());
          args.push_back(nullptr);
          ::execv(args[0], args.data());
        },
        c.columns == 0 ? 80 : c.columns, 25);
    EXPECT_EQ(child.WaitExit(), 0);
    std::string out = child.output();
    // The terminal's driver ends each line with CR LF.
    for (std::size_t at; (at = out.find("\r\n")) != std::string::npos;) out.replace(at, 2, "\n");
    // An empty text stands for the width where the exact layout is not spelled out. There it is
    // enough that the output differs from the whole columns; the line lengths are checked below.
    if (c.out.empty()) {
      EXPECT_NE(out, whole);  // one column short of whole: narrowed
    } else {
      EXPECT_EQ(out, c.out);
    }
    // Widths from 125 up are left out as nothing is narrowed there, and 0 because it gives no
    // limit to compare with.
    if (c.columns != 0 && c.columns < 125) {
      std::size_t start = 0;
      for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = out.substr(start, end - start);
        // Characters are counted, not bytes: in UTF-8 a byte whose top two bits are 10 continues a
        // character. The ellipsis is three bytes and counts once, so a line with cut texts is not
        // taken for too long.
        const auto characters = std::count_if(line.begin(), line.end(), [](char ch) {
          return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
        });
        EXPECT_LE(characters, c.columns) << line;
      }
    }
  }
  // To a pipe, whatever the terminal around: whole.
  EXPECT_EQ(Tarvik({"list", "--users", "{users}"}, file.path).out, whole);
}

// so is a change of the name (another caller in the record by now).
TEST(Commands, AWriteMergesWithAnotherProcessAndRefusesAConflict) {
  // The command always sets record 2's level to 20; a case says which field the other program
  // changes in the same record, and to what. A city can stand beside the new level, the same field
  // cannot, and a new name means that the level may have been meant for someone else.
  struct Case {
    const char* theirField;
    const char* theirValue;
    RecordWriter::Outcome outcome;
    const char* why;  // a part of it, when refused
  };
  const Case cases[] = {
      {"city", "Narva", RecordWriter::Outcome::written, ""},
      {"level", "77", RecordWriter::Outcome::conflict, "another program changed level since it was read; not written"},
      {"name", "Someone Else", RecordWriter::Outcome::conflict, "the record now holds another caller; not written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.theirField);
    UserBaseFile file({SampleRecord(0), SampleRecord(1)});
    FaultCalls ops;
    // The other program's change is made from this hook, at the writer's first lock. That puts it
    // after the record was read for queueing and before the writer compares and writes, which is
    // the moment the test is about.
    ops.beforeFlock = AnotherProgramSetsAtFirstWrite(file.path, c.theirField, c.theirValue);
    BaseOptions base;
    base.users = file.path;
    std::string error;
    std::unique_ptr<RecordWriter> writer = OpenForWriting(base, "set", error, ops);
    ASSERT_NE(writer, nullptr) << error;
    const std::vector<FieldValue> values = {FieldValue{FindRecordField("level"), false, "20", nullptr}};
    std::vector<FieldChange> changes;
    std::string why;
    // The outcome "written" from Queue means no more than that the change was accepted. Two of the
    // three cases get it here and still end as a conflict, so what became of a change is known
    // from Flush alone.
    ASSERT_EQ(writer->Queue(1, values, changes, why), RecordWriter::Outcome::written) << why;
    const std::vector<RecordWriter::Result> results = writer->Flush();
    ASSERT_EQ(results.size(), 1u);
    why = RefusalText(results[0].problem, 1);
    EXPECT_EQ(results[0].outcome, c.outcome) << why;
    // The other program's value stands in each case; the command's level is added to the
    // expectation only when the write went through. A refused write must leave the other program's
    // change untouched.
    UserRecord expected = Changed(SampleRecord(1), {{c.theirField, c.theirValue}});
    if (c.outcome == RecordWriter::Outcome::written) {
      expected = Changed(expected, {{"level", "20"}});
    } else {
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    EXPECT_EQ(file.Bytes(), UserBaseBytes({SampleRecord(0), expected}));
  }
}

// A command's writer keeps its writes' places from one group to the next:
// what a group left in them (another program's change found, an entry
// made, a refusal) is never the next group's. Record 2 through four
// groups: written over another program's change, held by another
// program, refused by a failed flush, written.
TEST(Commands, NothingOfAGroupIsLeftToTheNext) {
  // One writer lives through all four groups, each of a single change to record 2. The groups are
  // ordered so that each leaves something the next must not show: an entry and a changedAnew mark,
  // then a refusal, then a failed entry.
  UserBaseFile file({SampleRecord(0), SampleRecord(1)});
  FaultCalls ops;
  BaseOptions base;
  base.users = file.path;
  std::string error;
  std::unique_ptr<RecordWriter> writer = OpenForWriting(base, "set", error, ops);
  ASSERT_NE(writer, nullptr) << error;
  // The level is raised before each use, so the groups ask for 31, 32, 33 and 34. Each differs
  // from what the file holds, and no group turns into a change that does nothing.
  std::uint16_t level = 30;
  // Queues record 2 with the next level, as read from the file now.
  auto queueLevel = [&] {
    // The record is read from the file each time, because the groups that were held or failed did
    // not write theirs. The writer gets both the bytes as read and the bytes as wanted, which lets
    // it tell its own change from one made by someone else in between.
    const std::vector<std::uint8_t> read = file.Record(1);
    UserRecord changed{};
    std::copy(read.begin(), read.end(), changed.Bytes());
    changed.level.Set(++level);
    return writer->QueueChanged(1, read.data(), changed.Bytes(), {{"level", "", ""}});
  };

  ASSERT_EQ(queueLevel(), RecordWriter::Outcome::written);
  std::vector<std::uint8_t> bytes = file.Bytes();
  // The byte is the first of the city in the second record: one whole record further on, then the
  // field's offset. It is changed after queueing and in a field the queued change does not touch,
  // so the flush merges it and reports the record as changed anew.
  bytes[kUserRecordSize + offsetof(UserRecord, city)] = 'X';  // another program's change since the read
  WriteFileBytes(file.path, bytes);
  std::vector<RecordWriter::Result> results = writer->Flush();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].outcome, RecordWriter::Outcome::written);
  EXPECT_TRUE(results[0].changedAnew);
  // The entry's id is kept so that the last group can be shown to have made one of its own.
  const std::string first = results[0].entry;
  EXPECT_TRUE(IsEntryId(first)) << first;

  ASSERT_EQ(queueLevel(), RecordWriter::Outcome::written);
  // A lock of the F_OFD kind belongs to the open file and not to the process. Opening the base a
  // second time therefore gives a lock that shuts out the writer in this same process, just as
  // another program's would; an ordinary fcntl lock would not.
  const int other = ::open(file.path.c_str(), O_RDWR | O_CLOEXEC);
  // The braces zero the whole structure, and that is needed: these locks are refused with an error
  // unless l_pid is 0.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // The range is exactly the second record, bytes kUserRecordSize up to twice that. The rest of
  // the base stays free.
  lock.l_start = static_cast<off_t>(kUserRecordSize);
  lock.l_len = static_cast<off_t>(kUserRecordSize);
  ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &lock), 0);
  results = writer->Flush();
  ::close(other);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].outcome, RecordWriter::Outcome::held);
  // The first group left an id and a mark in this very place. A held write made no entry, so both
  // have to be empty again.
  EXPECT_EQ(results[0].entry, "") << "no entry made";
  EXPECT_FALSE(results[0].changedAnew);

  ASSERT_EQ(queueLevel(), RecordWriter::Outcome::written);
  // The first fdatasync from here on reports an I/O error. The lock went with the close above, so
  // this group gets as far as writing before it fails.
  ops.FailNth(Fault::eio, 1, FileOp::fdatasync);
  results = writer->Flush();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].outcome, RecordWriter::Outcome::failed);
  EXPECT_EQ(RefusalText(results[0].problem, 1), "I/O error: Input/output error; nothing was written, try again");
  EXPECT_FALSE(results[0].changedAnew);

  ASSERT_EQ(queueLevel(), RecordWriter::Outcome::written);
  results = writer->Flush();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].outcome, RecordWriter::Outcome::written);
  EXPECT_FALSE(results[0].changedAnew);
  // The id must be a valid one and a new one. Comparing it with the first group's shows that it
  // was not simply left over.
  EXPECT_TRUE(IsEntryId(results[0].entry) && results[0].entry != first) << results[0].entry;
  // The writer is destroyed before the journal is read, so it can add nothing more to the file
  // being checked.
  writer.reset();
  // Each entry has the outcome of its own write: the first and the last
  // finished, the failed one failed; the held write made none.
  const JournalContents contents = ReadJournalFile(file.JournalPath());
  ASSERT_EQ(contents.entries.size(), 3u);
  EXPECT_EQ(contents.entries[0].outcome, JournalOutcome::finished);
  EXPECT_EQ(contents.entries[1].outcome, JournalOutcome::failed);
  EXPECT_EQ(contents.entries[2].outcome, JournalOutcome::finished);
}

namespace {

// What a run of lines through the line applier said and came to.
struct AppliedRun {
  // The status the child ended with, or -1 when it did not end by exiting, for instance when a
  // signal killed it.
  int status;
  std::string out;
  std::string err;
};

// Lines of levels for records (1-based) applied as import applies them, in
// a child process whose standard output and error are kept, on the base at
// path with its lock waits on a virtual clock; keepGoing as --keep-going.
// Lines of fields and their values for records (1-based) applied as
// import applies them, as ApplyLevels below; before is called on the
// calls the writer makes before the first line, eachLine before each.
using FieldTexts = std::vector<std::pair<const char*, const char*>>;
// The lines go through the real reader, writer and applier, but not through the built binary, so
// that a test can change the system calls the writer sees. A child process is used because the
// applier writes to the process's own stdout and stderr.
AppliedRun ApplyLines(const std::string& path, const std::vector<std::pair<long, FieldTexts>>& lines, bool keepGoing,
                      const std::function<void(FaultCalls&)>& before = nullptr,
                      const std::function<void(FaultCalls&)>& eachLine = nullptr) {
  TempDir dir;
  const std::string out = dir.path() + "out";
  const std::string err = dir.path() + "err";
  const pid_t child = ::fork();
  // The child must never return from this block, as it would go on running the tests. It leaves by
  // _exit, which runs no destructors, so the directory with the two kept files is still there for
  // the parent to read.
  if (child == 0) {
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    FaultCalls ops;
    // The calls object exists in the child alone. That is why a test hands over functions to
    // prepare it and not an object: a change the parent made after the fork would not be seen
    // here.
    if (before) before(ops);
    BaseOptions base;
    base.users = path;
    std::string error;
    std::unique_ptr<RecordReader> reader = RecordReader::Open(path, kUserRecordSize, error);
    std::unique_ptr<RecordWriter> writer = OpenForWriting(base, "import", error, ops);
    // A status of its own, so that a base that could not be opened is not mistaken for the 0 or 1
    // an import ends with.
    if (!reader || !writer) ::_exit(99);
    LineApplier applier(*reader, writer.get(), LineRules{});
    applier.StopAtHeldGroup(!keepGoing);
    long number = 0;
    for (const auto& [record, texts] : lines) {
      // Asked before the line is counted as read: once the import has stopped, the lines left over
      // appear neither as read nor as refused in the summary.
      if (applier.Stopped()) break;
      // This runs before the line is counted as read, so a clock moved on here makes the line
      // arrive that much later.
      if (eachLine) eachLine(ops);
      applier.LineRead();
      std::vector<FieldValue> values;
      for (const auto& [field, text] : texts) values.push_back(FieldValue{FindRecordField(field), false, text, nullptr});
      // The line number is raised first and starts from 1, as messages name it. The record also
      // comes from 1 and is turned into an index from 0.
      applier.Apply(++number, static_cast<std::int32_t>(record - 1), values);
    }
    // Lines are queued in groups, and the last group has nothing after it to set off its write. It
    // has to be flushed before the summary, or its changes would be neither written nor counted.
    applier.FlushGroup();
    applier.Summarize();
    // What was printed may still be in a buffer, and _exit does not empty stdio's, so it is
    // flushed by hand.
    FlushOut();
    ::_exit(applier.Status());
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  const std::vector<std::uint8_t> outBytes = ReadFileBytes(out);
  const std::vector<std::uint8_t> errBytes = ReadFileBytes(err);
  return AppliedRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(outBytes.begin(), outBytes.end()),
                    std::string(errBytes.begin(), errBytes.end())};
}

// The shorter form for tests in which each line sets just the level of one record.
AppliedRun ApplyLevels(const std::string& path, const std::vector<std::pair<long, const char*>>& lines, bool keepGoing) {
  std::vector<std::pair<long, FieldTexts>> fieldLines;
  for (const auto& [record, level] : lines) fieldLines.push_back({record, {{"level", level}}});
  return ApplyLines(path, fieldLines, keepGoing);
}

}  // namespace

// Another program changes the record between its line's read and its
// group's write, making one of the line's changes, or all, itself: what
// the import says it changed is what its write changed of the record as
// the file held it then, and the journal lists the same.
TEST(Commands, AChangeAnotherProgramMadeMeanwhileIsNotSaidAsTheImports) {
  struct Case {
    const char* what;
    const char* theirField;
    const char* theirValue;
    std::string out;
    std::string err;
    std::vector<std::string> journalled;  // the fields of the entry, if one
  };
  const std::string level = "record 2 level: \"101\" -> \"20\"\n";
  const std::string country = "record 2 country: \"Sweden\" -> \"Norway\"\n";
  const std::string city = "record 2 city: \"Uppsala\" -> \"Gnesta\"\n";
  // Two fields, although the line names three: the one that the other program had already set to
  // the same value is not this import's change.
  const std::string two = "tarvik: 1 line read, 1 record changed, 2 fields changed, 0 lines refused, 0 records left as they were\n";
  // The line changes the level, the country and the city.
  const Case cases[] = {
      {"the same city", "city", "Gnesta", level + country, two, {"level", "country"}},
      {"the same level", "level", "20", country + city, two, {"country", "city"}},
      {"the same country, between the two", "country", "Norway", level + city, two, {"level", "city"}},
      {"another field", "alias", "Zed", level + country + city,
       "tarvik: 1 line read, 1 record changed, 3 fields changed, 0 lines refused, 0 records left as they were\n",
       {"level", "country", "city"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UserBaseFile file({SampleRecord(0), SampleRecord(1)});
    const AppliedRun run =
        ApplyLines(file.path, {{2, {{"level", "20"}, {"country", "Norway"}, {"city", "Gnesta"}}}}, false, [&](FaultCalls& ops) {
          ops.beforeFlock = AnotherProgramSetsAtFirstWrite(file.path, c.theirField, c.theirValue);
        });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    const JournalContents contents = ReadJournalFile(file.JournalPath());
    ASSERT_EQ(contents.entries.size(), 1u);
    // The journal is read back for the names of its changes, in order, to compare them with what
    // was printed: both have to leave out the field the other program had set.
    std::vector<std::string> fields;
    for (const JournalChange& change : contents.entries[0].changes) fields.push_back(change.field);
    EXPECT_EQ(fields, c.journalled);
    // The file ends with the line's three values and the other program's one. Where both chose the
    // same value the last pair repeats an earlier one; for the alias it adds a change the import
    // must have kept.
    EXPECT_EQ(file.Bytes(), UserBaseBytes({SampleRecord(0), Changed(SampleRecord(1), {{"level", "20"}, {"country", "Norway"},
                                                                                     {"city", "Gnesta"},
                                                                                     {c.theirField, c.theirValue}})}));
  }
  {
    SCOPED_TRACE("the whole change");
    UserBaseFile file({SampleRecord(0), SampleRecord(1)});
    // Here the other program makes the one change the line asks for. Nothing is left to write, so
    // the record counts as left as it was, and not as changed or refused.
    const AppliedRun run = ApplyLines(file.path, {{2, {{"level", "20"}}}}, false, [&](FaultCalls& ops) {
      ops.beforeFlock = AnotherProgramSetsAtFirstWrite(file.path, "level", "20");
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "tarvik: 1 line read, 0 records changed, 0 fields changed, 0 lines refused, 1 record left as it was\n");
    EXPECT_FALSE(FileExists(file.JournalPath())) << "nothing written, nothing journalled";
  }
}

// Lines that come slowly are written a group at a time all the same: a
// group is written once its first line is 100 ms old, not held until a
// thousand lines are read. Here a line comes every 40 ms: lines 1 to 4
// make the first group (line 4 comes 120 ms after line 1), 5 the second.
TEST(Commands, ASlowImportWritesAGroupOnceItIsAHundredMillisecondsOld) {
  std::vector<UserRecord> records;
  std::vector<std::pair<long, FieldTexts>> lines;
  for (int i = 0; i < 5; ++i) {
    // Each line has a record of its own. A repeated record would end a group early, and the test
    // would no longer show that age alone does it.
    records.push_back(SampleRecord(i));
    lines.push_back({i + 1, {{"level", "20"}}});
  }
  UserBaseFile file(records);
  const AppliedRun run = ApplyLines(file.path, lines, false, nullptr, [](FaultCalls& ops) { ops.nowMs += 40; });
  EXPECT_EQ(run.status, 0) << run.err;
  // The journal's lines in order: e for an entry, o for an outcome.
  std::string kinds;
  const std::string text = FileText(file.JournalPath());
  // Nine is the length of the text compared with, so just the start of a line decides. Each step
  // goes to the character after the next line feed.
  for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) kinds += text.compare(at, 9, "{\"entry\":") == 0 ? 'e' : 'o';
  // A group journals all its entries before any of its outcomes: four of each for the first group,
  // then one of each for the second. Lines written one by one would give "eoeoeoeoeo", a single
  // group "eeeeeooooo".
  EXPECT_EQ(kinds, "eeeeooooeo");
}

// Another program holds the base (a shared flock) or a record (a read lock)
// past the wait while lines of records 1, 2, 1 and 2 are imported: two
// groups, as a record's second line waits for the group that holds its
// first. What the lock kept out of a group is said in one line naming the
// lock; the import stops at the first group kept out whole unless it keeps
// going; the summary counts the groups.
TEST(Commands, WhatAnotherProgramsLockKeepsOutIsSaidOncePerGroup) {
  const std::string heldBase = "held by another program (a shared flock on the user base) past the 3 s wait; not written";
  const std::string heldRecord = "held by another program (a read lock on the record) past the 3 s wait; not written";
  const std::string stops = "; the import stops here (--keep-going goes on past such a group)";
  // The lock is either on the whole base, which keeps out every record of a group, or on record 1
  // alone, which keeps out one of the two.
  struct Case {
    const char* what;
    bool flock;  // else a read lock on record 1
    bool keepGoing;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"the base, once", true, false, "",
       "tarvik: lines 1-2 (2 records): " + heldBase + stops +
           "\ntarvik: 3 lines read, 0 records changed, 0 fields changed, 3 lines refused, 0 records left as they were, "
           "1 group met another program's lock\n"},
      {"the base, keeping going", true, true, "",
       "tarvik: lines 1-2 (2 records): " + heldBase + "\ntarvik: lines 3-4 (2 records): " + heldBase +
           "\ntarvik: 4 lines read, 0 records changed, 0 fields changed, 4 lines refused, 0 records left as they were, "
           "2 groups met another program's lock\n"},
      {"a record", false, false, "record 2 level: \"101\" -> \"20\"\nrecord 2 level: \"20\" -> \"40\"\n",
       "tarvik: line 1, record 1: " + heldRecord + "\ntarvik: line 3, record 1: " + heldRecord +
           "\ntarvik: 4 lines read, 2 records changed, 2 fields changed, 2 lines refused, 0 records left as they were, "
           "2 groups met another program's lock\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UserBaseFile file({SampleRecord(0), SampleRecord(1)});
    // Opening for reading is enough: both a shared flock and a read lock can be had on such a
    // file, and each still keeps a writer out.
    const int other = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // The start of the range is left at 0, so the read lock covers the first record and no other.
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = static_cast<off_t>(kUserRecordSize);
    ASSERT_EQ(c.flock ? ::flock(other, LOCK_SH) : ::fcntl(other, F_OFD_SETLK, &lock), 0);
    const AppliedRun run = ApplyLevels(file.path, {{1, "10"}, {2, "20"}, {1, "30"}, {2, "40"}}, c.keepGoing);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    UserRecord second = SampleRecord(1);
    if (!c.flock) second.level.Set(40);
    EXPECT_EQ(file.Bytes(), UserBaseBytes({SampleRecord(0), second}));
    ::close(other);
  }
}

namespace {

// A caller of the given name, flagged deleted or not.
UserRecord Caller(int seed, const char* name, bool deleted = false) {
  // The name is given in UTF-8 and stored in code page 437. One that cannot be converted throws,
  // so a mistake in a test's own data is not taken for a refusal by the command.
  UserRecord record = SampleRecord(seed);
  std::string bytes;
  std::string why;
  if (!Utf8ToCp437(name, bytes, why)) throw std::runtime_error(why);
  SetText(record.name, bytes);
  // The whole word of flags is set, not one bit added, so a caller made here has no other setup
  // flag, whatever the sample record had.
  record.setupFlags.Set(deleted ? 1U : 0U);
  return record;
}

}  // namespace

// Input as spreadsheets and people write it: a byte order mark, blank lines
// before the first, a semicolon or a tab between the cells; the form found
// from the first byte, the separator from the header.
TEST(Commands, InputIsTakenAsSpreadsheetsWriteIt) {
  // The UTF-8 byte order mark. It must not count as part of the first JSON line or of the first
  // column's name.
  const std::string mark = "\xEF\xBB\xBF";
  const std::string level = "record 2 level: \"101\" -> \"7\"\n";
  const std::string city = "record 2 city: \"Uppsala\" -> \"Tal;linn\"\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    // A list like this only points at its values. They live as long as the array below because
    // that is filled directly from braces; copied into a vector, the lists would point at values
    // already gone.
    std::initializer_list<std::pair<const char*, const char*>> changes;  // of record 2
    Expected expected;
  };
  const Case cases[] = {
      {"JSON", {}, "{\"record\":2,\"level\":7}\n", {{"level", "7"}}, {0, level, Summary(1, 1, 1, 0, 0)}},
      {"JSON after a mark", {}, mark + "{\"record\":2,\"level\":7}\n", {{"level", "7"}}, {0, level, Summary(1, 1, 1, 0, 0)}},
      {"JSON after a mark and blank lines, named by its line",
       {},
       mark + "\n \r\n{\"record\":2,\"levl\":7}\n",
       {},
       {1, "", "tarvik: line 3, record 2, field levl: no such field; did you mean `level`?\n" + Summary(1, 0, 0, 1, 0)}},
      {"JSON, said", {"--format", "json"}, mark + "{\"record\":2,\"level\":7}", {{"level", "7"}}, {0, level, Summary(1, 1, 1, 0, 0)}},
      {"a JSON array", {}, "[{\"record\":2}]\n", {}, {0, "", Summary(1, 0, 0, 0, 1)}},
      {"CSV", {}, "record,level\r\n2,7\r\n", {{"level", "7"}}, {0, level, Summary(1, 1, 1, 0, 0)}},
      {"CSV after a mark", {}, mark + "record,level\n2,7\n", {{"level", "7"}}, {0, level, Summary(1, 1, 1, 0, 0)}},
      {"CSV after a mark, said", {"--format", "csv"}, mark + "record,level\n2,7\n", {{"level", "7"}}, {0, level, Summary(1, 1, 1, 0, 0)}},
      {"CSV with a semicolon in a cell", {}, "record,city\n2,Tal;linn\n", {{"city", "Tal;linn"}}, {0, city, Summary(1, 1, 1, 0, 0)}},
      {"CSV of semicolons after a mark",
       {},
       mark + "record;level;city\r\n2;7;\"Tal;linn\"\r\n",
       {{"level", "7"}, {"city", "Tal;linn"}},
       {0, level + city, Summary(1, 1, 2, 0, 0)}},
      {"CSV of tabs", {}, "\n\nrecord\tlevel\n2\t7\n", {{"level", "7"}}, {0, level, Summary(1, 1, 1, 0, 0)}},
      {"CSV of one column", {}, "record\n2\n", {}, {0, "", Summary(1, 0, 0, 0, 1)}},
      {"CSV of blank lines between, ending in a carriage return",
       {},
       "record,level\r\n\r\n\n2,7\r",
       {{"level", "7"}},
       {0, level, Summary(1, 1, 1, 0, 0)}},
      {"CSV of text after a closing quote, and after one and a carriage return",
       {},
       "record,level\r\n2,\"6\"x\r\n2,\"6\"\rx\r\n2,7\r\n",
       {{"level", "7"}},
       {1, level,
        "tarvik: line 2: not CSV: text after the closing quote of a cell\n"
        "tarvik: line 3: not CSV: text after the closing quote of a cell\n" +
            Summary(3, 1, 1, 2, 0)}},
      {"CSV of a quote in a cell not quoted",
       {},
       "record,level\n2,6\"\n2,7\n",
       {{"level", "7"}},
       {1, level, "tarvik: line 2: not CSV: a quote inside a cell that is not quoted\n" + Summary(2, 1, 1, 1, 0)}},
      {"CSV whose header names a column twice: every line under it is read, blank ones left out",
       {},
       "record,level,level\n\n2,7,8\n\n3,7,8\n",
       {},
       {1, "", "tarvik: line 1, field level: the header names this column twice\n" + Summary(2, 0, 0, 2, 0)}},
      {"CSV whose header is not CSV",
       {},
       "record,\"level\"x\n2,7\n",
       {},
       {1, "", "tarvik: line 1: the header line is not CSV: text after the closing quote of a cell\n" +
                   Summary(1, 0, 0, 1, 0)}},
      {"CSV of semicolons, said", {"--separator", ";"}, "record;level\n2;7\n", {{"level", "7"}}, {0, level, Summary(1, 1, 1, 0, 0)}},
      {"CSV of tabs, said", {"--separator", "tab"}, "record\tlevel\n2\t7\n", {{"level", "7"}}, {0, level, Summary(1, 1, 1, 0, 0)}},
      {"CSV of semicolons, said to be commas",
       {"--separator", ","},
       "record;level\n2;7\n",
       {},
       {1, "", "tarvik: line 1, field record;level: no such field (tarvik fields lists them)\n" + Summary(1, 0, 0, 1, 0)}},
      {"CSV whose header has two separators",
       {},
       "record,level;city\n2,7\n3,8\n",
       {},
       {1, "",
        "tarvik: line 1: the header line has ',' and ';' between its names; give --separator to say which one "
        "separates the cells\n" +
            Summary(2, 0, 0, 2, 0)}},
      {"CSV whose header has three",
       {},
       "record,level;city\tname\n",
       {},
       {1, "",
        "tarvik: line 1: the header line has ',' and ';' and tab between its names; give --separator to say which "
        "one separates the cells\n" +
            Summary(0, 0, 0, 0, 0)}},
      {"a separator for JSON", {"--format", "json", "--separator", ";"}, "", {}, {2, "", "tarvik: --separator is for CSV input only\n"}},
      {"a separator of two characters",
       {"--separator", ";;"},
       "",
       {},
       {2, "", "tarvik: --separator takes one character that is no letter, digit or quote, or tab\n"}},
      {"a quote as the separator",
       {"--separator", "\""},
       "",
       {},
       {2, "", "tarvik: --separator takes one character that is no letter, digit or quote, or tab\n"}},
      {"a letter as the separator",
       {"--separator", "x"},
       "",
       {},
       {2, "", "tarvik: --separator takes one character that is no letter, digit or quote, or tab\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<UserRecord> records = {SampleRecord(0), SampleRecord(1), SampleRecord(2)};
    UserBaseFile file(records);
    std::vector<std::string> args = {"import", "--users", "{users}"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The outcome is compared whole, so an extra message, such as a second one for the same line,
    // fails the case as well.
    ExpectOutcome(Tarvik(args, file.path, c.input), c.expected);
    std::vector<UserRecord> expected = records;
    // With no changes listed the record stays as it was, so for a refused input this expects the
    // base untouched.
    expected[1] = Changed(records[1], c.changes);
    EXPECT_EQ(file.Bytes(), UserBaseBytes(expected));
  }
}

// A file as a spreadsheet saves "CSV UTF-8" in a locale of decimal commas,
// made by Python's csv module: a byte order mark, semicolons, quotes where
// a cell needs them, CRLF. Imported with no options.
TEST(Commands, ASpreadsheetsFileIsImportedWithNoOptions) {
  TempDir dir;
  const std::string script = dir.path() + "make.py";
  const std::string made = dir.path() + "users.csv";
  // The encoding utf-8-sig writes the byte order mark, and the empty newline setting keeps the
  // CRLF of the csv module as it is. The module itself decides which cells to quote.
  const std::string program =
      "import csv, sys\n"
      "with open(sys.argv[1], 'w', newline='', encoding='utf-8-sig') as f:\n"
      "    w = csv.writer(f, delimiter=';')\n"
      "    w.writerow(['record', 'name', 'city', 'comment', 'voicePhone', 'level', 'birthDate'])\n"
      "    w.writerow([1, 'Mara Lindqvist 0', 'Göteborg', 'said \"hi\"; left', '+46 31 555 01', 30, '29/02/00'])\n"
      "    w.writerow([3, 'Mara Lindqvist 2', 'Malmö', '', '3.58E+11', '1,5', '01/01/99'])\n";
  WriteFileBytes(script, std::vector<std::uint8_t>(program.begin(), program.end()));
  ASSERT_EQ(std::system(("python3 " + script + " " + made).c_str()), 0);
  const std::vector<std::uint8_t> bytes = ReadFileBytes(made);
  const std::string input(bytes.begin(), bytes.end());
  // The file is checked before it is imported: the mark, the semicolons and the doubled quotes
  // must really be in it. Otherwise a change in what Python writes could let the test pass on
  // simpler input.
  ASSERT_TRUE(input.starts_with("\xEF\xBB\xBFrecord;name;")) << input;
  ASSERT_NE(input.find(";\"said \"\"hi\"\"; left\";"), std::string::npos) << input;

  const std::vector<UserRecord> records = {SampleRecord(0), SampleRecord(1), SampleRecord(2)};
  UserBaseFile file(records);
  ExpectOutcome(Tarvik({"import", "--users", "{users}"}, file.path, input),
                {1,
                 "record 1 level: \"100\" -> \"30\"\n"
                 "record 1 city: \"Uppsala\" -> \"Göteborg\"\n"
                 "record 1 comment: \"Runs the local Amiga echo.\" -> \"said \\\"hi\\\"; left\"\n"
                 "record 1 birthDate: \"24/12/71\" -> \"29/02/00\"\n"
                 "record 1 voicePhone: \"+46-18-555-0142\" -> \"+46 31 555 01\"\n",
                 "tarvik: line 3, record 3, field voicePhone: '3.58E+11' looks like a spreadsheet number; format the "
                 "column as text\n" +
                     Summary(2, 1, 5, 1, 0)});
  EXPECT_EQ(file.Bytes(),
            UserBaseBytes({Changed(records[0], {{"city", "Göteborg"},
                                                {"comment", "said \"hi\"; left"},
                                                {"voicePhone", "+46 31 555 01"},
                                                {"level", "30"},
                                                {"birthDate", "29/02/00"}}),
                           records[1], records[2]}));
}

// A name a command gives is refused when it is empty or when another record
// not flagged deleted holds it (in any case, with any blanks around it); an
// import line that names another caller than its record's is refused
// unless renaming is said. A name left as it was is never judged.
TEST(Commands, NamesThatMakeSense) {
  // Each caller serves a rule: record 1 holds a name that others try to take, records 2 and 5
  // already share one, record 3 is flagged deleted so that its name is free, and record 4 has no
  // name.
  const std::vector<UserRecord> records = {Caller(0, "Ann Smith"), Caller(1, "Bob Jones"), Caller(2, "Cy Old", true),
                                           Caller(3, ""), Caller(4, "Bob Jones")};
  // It starts with the closing quote, so that a case puts the name before it exactly as it was
  // given, blanks and case included.
  const std::string taken = "' is the name of record 1 already; give --allow-duplicate-name to let a second caller have it\n";
  const std::string renames =
      "tarvik: line 1, record 2, field name: record 2 holds 'Bob Jones', not 'Ann Smith'; give --rename to rename it, "
      "or --key name to find the record by its name\n";
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int index;            // the record changed, or -1
    const char* name;     // its name then
    const char* level;    // its level then, or nullptr
    Expected expected;    // out left out
  };
  // "Cy Old" may be taken because its holder is deleted. An empty name passes for record 4, which
  // has none already, and "Bob Jones" for record 5, which shares it already: neither is a change.
  // " ann smith " is the same caller as record 1's, so it needs no --rename, yet it is written as
  // given and counts as a field. Naming the nameless record 4 is no rename either.
  const Case cases[] = {
      {{"set", "2", "name=ann smith"}, "", -1, "", nullptr, {1, "", "tarvik: record 2, field name: 'ann smith" + taken}},
      {{"set", "2", "name= ANN SMITH  "}, "", -1, "", nullptr, {1, "", "tarvik: record 2, field name: ' ANN SMITH  " + taken}},
      {{"set", "2", "name="}, "", -1, "", nullptr, {1, "", "tarvik: record 2, field name: is empty; every caller needs a name\n"}},
      {{"set", "2", "name=   "}, "", -1, "", nullptr, {1, "", "tarvik: record 2, field name: is empty; every caller needs a name\n"}},
      {{"set", "2", "name=Cy Old"}, "", 1, "Cy Old", nullptr, {0, "", ""}},
      {{"set", "2", "name=Ann Smith", "--allow-duplicate-name"}, "", 1, "Ann Smith", nullptr, {0, "", ""}},
      {{"set", "1", "name=ANN SMITH"}, "", 0, "ANN SMITH", nullptr, {0, "", ""}},
      {{"set", "2", "level=7"}, "", 1, "Bob Jones", "7", {0, "", ""}},
      {{"set", "4", "level=7", "name="}, "", 3, "", "7", {0, "", ""}},
      {{"import"}, "{\"record\":2,\"name\":\"Ann Smith\"}", -1, "", nullptr, {1, "", renames + Summary(1, 0, 0, 1, 0)}},
      {{"import", "--format", "csv"}, "record,name\n2,Ann Smith\n", -1, "", nullptr,
       {1, "", "tarvik: line 2" + renames.substr(renames.find(',')) + Summary(1, 0, 0, 1, 0)}},
      {{"import", "--rename"}, "{\"record\":2,\"name\":\"Ann Smith\"}", -1, "", nullptr,
       {1, "", "tarvik: line 1, record 2, field name: 'Ann Smith" + taken + Summary(1, 0, 0, 1, 0)}},
      {{"import", "--rename", "--allow-duplicate-name"}, "{\"record\":2,\"name\":\"Ann Smith\"}", 1, "Ann Smith", nullptr,
       {0, "", Summary(1, 1, 1, 0, 0)}},
      {{"import", "--rename"}, "{\"record\":2,\"name\":\"Cy Old\"}", 1, "Cy Old", nullptr, {0, "", Summary(1, 1, 1, 0, 0)}},
      {{"import"}, "{\"record\":1,\"name\":\" ann smith \",\"level\":7}", 0, " ann smith ", "7", {0, "", Summary(1, 1, 2, 0, 0)}},
      {{"import"}, "{\"record\":4,\"name\":\"Dee Nyman\"}", 3, "Dee Nyman", nullptr, {0, "", Summary(1, 1, 1, 0, 0)}},
      {{"import"}, "{\"record\":5,\"name\":\"Bob Jones\",\"level\":7}", 4, "Bob Jones", "7", {0, "", Summary(1, 1, 1, 0, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back() + " " + c.input);
    UserBaseFile file(records);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--users", "{users}"});
    const Outcome outcome = Tarvik(args, file.path, c.input);
    EXPECT_EQ(outcome.status, c.expected.status);
    EXPECT_EQ(outcome.err, c.expected.err);
    std::vector<UserRecord> expected = records;
    if (c.index >= 0) {
      UserRecord& changed = expected[static_cast<std::size_t>(c.index)];
      // The name is set in each case that changes a record, even where the level alone was given;
      // c.name is then the name the record already has.
      changed = Changed(changed, {{"name", c.name}});
      if (c.level != nullptr) changed = Changed(changed, {{"level", c.level}});
    }
    EXPECT_EQ(file.Bytes(), UserBaseBytes(expected));
  }

  // Names are judged as the import has written them so far.
  UserBaseFile file(records);
  const Outcome outcome = Tarvik({"import", "--rename", "--users", "{users}"}, file.path,
                                 "{\"record\":2,\"name\":\"Eve New\"}\n"
                                 "{\"record\":4,\"name\":\"eve new\"}\n"
                                 "{\"record\":5,\"setupFlags\":[\"deleted\"]}\n"
                                 "{\"record\":1,\"name\":\"Bob Jones\"}\n");
  EXPECT_EQ(outcome.err, "tarvik: line 2, record 4, field name: 'eve new' is the name of record 2 already; give "
                         "--allow-duplicate-name to let a second caller have it\n" +
                             Summary(4, 3, 3, 1, 0));
  EXPECT_EQ(file.Bytes(), UserBaseBytes({Changed(records[0], {{"name", "Bob Jones"}}),
                                         Changed(records[1], {{"name", "Eve New"}}), records[2], records[3],
                                         Changed(records[4], {{"setupFlags", "deleted"}})}));
}

// import --key name finds each line's record by its name: the one record
// not flagged deleted that holds it, or the line is refused naming why.
TEST(Commands, ImportFindsRecordsByName) {
  const std::vector<UserRecord> records = {Caller(0, "Ann Smith"), Caller(1, "Bob Jones"), Caller(2, "Cy Old", true),
                                           Caller(3, "Åsa Öst"), Caller(4, "Bob Jones")};
  const std::string summaryRefused = Summary(1, 0, 0, 1, 0);
  struct Case {
    std::string input;
    int index;  // the record whose level becomes 7, or -1
    std::string err;
  };
  // A record number given beside the name is checked against the record found and not used to find
  // it, and an empty record cell is passed over. In CSV a missing name column is said once, for
  // the header, while in JSON a missing name is said for its line. Where the name is given twice
  // the message already says record 1: the first one had found it.
  const Case cases[] = {
      {"{\"name\":\"Ann Smith\",\"level\":7}", 0, Summary(1, 1, 1, 0, 0)},
      {"{\"name\":\"  aNN smiTH \",\"level\":7}", 0, Summary(1, 1, 1, 0, 0)},
      {"{\"name\":\"åSA öST\",\"level\":7}", 3, Summary(1, 1, 1, 0, 0)},
      {"{\"record\":1,\"name\":\"Ann Smith\",\"level\":7}", 0, Summary(1, 1, 1, 0, 0)},
      {"name,level\nann smith,7\n", 0, Summary(1, 1, 1, 0, 0)},
      {"record,name,level\n,ann smith,7\n", 0, Summary(1, 1, 1, 0, 0)},
      {"{\"name\":\"Nobody\",\"level\":7}", -1,
       "tarvik: line 1, field name: no record is named 'Nobody' (records flagged deleted left out)\n" + summaryRefused},
      {"{\"name\":\"Cy Old\",\"level\":7}", -1,
       "tarvik: line 1, field name: no record is named 'Cy Old' (records flagged deleted left out)\n" + summaryRefused},
      {"{\"name\":\"Bob Jones\",\"level\":7}", -1,
       "tarvik: line 1, field name: records 2 and 5 are both named 'Bob Jones'; give their record numbers with --key "
       "record to tell them apart\n" +
           summaryRefused},
      {"name,level\nbob jones,7\n", -1,
       "tarvik: line 2, field name: records 2 and 5 are both named 'bob jones'; give their record numbers with --key "
       "record to tell them apart\n" +
           summaryRefused},
      {"{\"record\":2,\"name\":\"Ann Smith\",\"level\":7}", -1,
       "tarvik: line 1, record 2, field record: the record named 'Ann Smith' is record 1, not this one\n" + summaryRefused},
      {"{\"level\":7}", -1, "tarvik: line 1, field name: is not given, and --key name finds the record by it\n" + summaryRefused},
      {"{\"name\":7}", -1, "tarvik: line 1, field name: takes a string, not number\n" + summaryRefused},
      {"{\"name\":\" \",\"level\":7}", -1,
       "tarvik: line 1, field name: is empty, and an empty name finds no record\n" + summaryRefused},
      {"{\"name\":\"Ann Smith\",\"name\":\"Bob Jones\"}", -1, "tarvik: line 1, record 1, field name: given twice\n" + summaryRefused},
      {"record,level\n1,7\n", -1,
       "tarvik: line 1: the header has no name column, which --key name finds records by\n" + summaryRefused},
      {"record,name,level\n2,ann smith,7\n", -1,
       "tarvik: line 2, record 2, field record: the record named 'ann smith' is record 1, not this one\n" + summaryRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    UserBaseFile file(records);
    const Outcome outcome = Tarvik({"import", "--key", "name", "--users", "{users}"}, file.path, c.input);
    EXPECT_EQ(outcome.status, c.index >= 0 ? 0 : 1);
    EXPECT_EQ(outcome.err, c.err);
    std::vector<UserRecord> expected = records;
    if (c.index >= 0) {
      // The name found the record; it is not written.
      expected[static_cast<std::size_t>(c.index)] = Changed(records[static_cast<std::size_t>(c.index)], {{"level", "7"}});
      // The sample records have levels from 100 up, so the old level is 100 plus the index. This
      // is the one line expected even where the name came in another case or with blanks: the name
      // served to find the record and is not a change.
      EXPECT_EQ(outcome.out, "record " + std::to_string(c.index + 1) + " level: \"" +
                                 std::to_string(100 + c.index) + "\" -> \"7\"\n");
    }
    EXPECT_EQ(file.Bytes(), UserBaseBytes(expected));
  }
}

// A record number out of range is said as it was given, with the range,
// wherever it is given; one that is no whole number is named so.
TEST(Commands, RecordNumbersAreSaidAsGiven) {
  UserBaseFile file({SampleRecord(0), SampleRecord(1), SampleRecord(2)});
  const std::vector<std::uint8_t> before = file.Bytes();
  const std::string refused = Summary(1, 0, 0, 1, 0);
  const std::string seventyDigits = std::string(70, '9');
  // The large numbers are picked to catch a value cut to fewer bits: 4294967298 is 2^32 + 2 and
  // would become record 2, while 18446744073709551616 is 2^64 and would become 0.
  // 9223372036854775808 is 2^63, one more than a signed 64-bit number holds.
  for (const std::string& given : {std::string("-1"), std::string("0"), std::string("4"), std::string("0004"),
                                   std::string("4294967298"), std::string("9223372036854775808"),
                                   std::string("18446744073709551616"), seventyDigits}) {
    SCOPED_TRACE(given);
    // Up to 60 characters are shown whole; of the 70 digits the first 60 are shown, followed by an
    // ellipsis, so a message stays short however long the number was.
    const std::string shown = given.size() > 60 ? given.substr(0, 60) + "…" : given;
    const std::string why = shown + " is out of range 1..3";
    ExpectOutcome(Tarvik({"show", given, "--users", "{users}"}, file.path), {1, "", "tarvik: record " + why + "\n"});
    ExpectOutcome(Tarvik({"set", given, "level=1", "--users", "{users}"}, file.path),
                  {1, "", "tarvik: record " + why + "\n"});
    ExpectOutcome(Tarvik({"history", given, "--users", "{users}"}, file.path), {1, "", "tarvik: record " + why + "\n"});
    // Of the numbers in the list this leaves out 0004 alone. The CSV import below does get it, and
    // show, set and history have had it above.
    if (given[0] != '0' || given.size() == 1) {  // JSON has no leading zeros
      ExpectOutcome(Tarvik({"import", "--users", "{users}"}, file.path, "{\"record\":" + given + ",\"level\":1}\n"),
                    {1, "", "tarvik: line 1, field record: " + why + "\n" + refused});
    }
    ExpectOutcome(Tarvik({"import", "--users", "{users}"}, file.path, "record,level\n" + given + ",1\n"),
                  {1, "", "tarvik: line 2, field record: " + why + "\n" + refused});
  }
  const std::string hint =
      "; it looks like a spreadsheet number: format the column as a number without decimals or thousands separators";
  struct Case {
    std::vector<std::string> args;
    std::string input;
    Expected expected;
  };
  // On the command line a text that is no whole number is a wrong use, status 2, whereas a number
  // out of range above gave 1. In an import both are refused lines with status 1. The hint about
  // spreadsheets comes with import's 2.0, 2e0 and 1.000, but not with the 2.0 given to set. The
  // last case shows that a plain number still works.
  const Case cases[] = {
      {{"show", "abc"}, "", {2, "", "tarvik: N: 'abc' is not a record number\n"}},
      {{"set", "2.0", "level=1"}, "", {2, "", "tarvik: N: '2.0' is not a record number\n"}},
      {{"history", "+2"}, "", {2, "", "tarvik: N: '+2' is not a record number\n"}},
      {{"import"}, "{\"record\":2.0}", {1, "", "tarvik: line 1, field record: '2.0' is not a record number" + hint + "\n" + refused}},
      {{"import"}, "{\"record\":2e0}", {1, "", "tarvik: line 1, field record: '2e0' is not a record number" + hint + "\n" + refused}},
      {{"import"}, "{\"record\":\"2\"}", {1, "", "tarvik: line 1, field record: \"2\" is not a record number\n" + refused}},
      {{"import"}, "record,level\n1.000,1\n", {1, "", "tarvik: line 2, field record: '1.000' is not a record number" + hint + "\n" + refused}},
      {{"import"}, "record,level\n,1\n", {1, "", "tarvik: line 2, field record: '' is not a record number\n" + refused}},
      {{"import"}, "record,level\n-,1\n", {1, "", "tarvik: line 2, field record: '-' is not a record number\n" + refused}},
      {{"show", "3"}, "", {0, "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back() + " " + c.input);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--users", "{users}"});
    const Outcome outcome = Tarvik(args, file.path, c.input);
    EXPECT_EQ(outcome.status, c.expected.status);
    EXPECT_EQ(outcome.err, c.expected.err);
  }
  // Compared once at the end for all the runs on this file: none of them may have written
  // anything.
  EXPECT_EQ(file.Bytes(), before);
}

// A line may hold 1 MiB; a longer one, or a CSV record that its quoted
// cells make longer, is passed over without being kept, and said once.
TEST(Commands, LinesAreBounded) {
  // 2^20 = 1048576 bytes, the number that the refusals quote.
  constexpr std::size_t kMost = std::size_t{1} << 20;
  // A JSON line of length bytes giving record 1 a long comment.
  auto jsonLine = [](std::size_t length) {
    const std::string head = "{\"record\":1,\"comment\":\"";
    // The 2 is for the closing quote and brace, so the line comes out at exactly the length asked
    // for.
    return head + std::string(length - head.size() - 2, 'c') + "\"}";
  };
  // A CSV record of length bytes over three lines.
  auto csvRecord = [](std::size_t length) {
    const std::string head = "1,\"";
    // What is left for the cell after the three characters before it and the quote that closes it.
    // The two line feeds in the middle are part of the cell, so the second half is shorter by 2
    // and the total is still length.
    const std::size_t cell = length - head.size() - 1;
    return head + std::string(cell / 2, 'c') + "\n\n" + std::string(cell - cell / 2 - 2, 'c') + "\"";
  };
  auto commentWhy = [](std::size_t characters) {
    return "field comment: is " + std::to_string(characters) + " characters long; the field holds at most 80\n";
  };
  const std::string tooLong = "is longer than 1048576 bytes (1 MiB); passed over\n";
  const std::string good = "record 2 level: \"101\" -> \"7\"\n";
  const std::string jsonHead = "{\"record\":1,\"comment\":\"";
  // A JSON line of record 1, a comment of length characters, and an array
  // of n numbers under a key that is no field.
  auto valuesLine = [](std::size_t n, std::size_t length) {
    // The values that count are the record number, the array itself, its n numbers and the comment
    // when there is one; the object around them does not. So 4094 numbers with no comment make
    // 4096, and 4093 with a comment make 4096 too.
    std::string line = "{\"record\":1,";
    if (length > 0) line += "\"comment\":\"" + std::string(length, 'c') + "\",";
    line += "\"x\":[";
    for (std::size_t i = 0; i < n; ++i) line += i == 0 ? "1" : ",1";
    return line + "]}\n";
  };
  // The answer for a line within the limit: it is read to its end and then refused for the key x,
  // which shows that the number of values was not what stopped it.
  const std::string noX = "tarvik: line 1, record 1, field x: no such field (tarvik fields lists them)\n" + Summary(1, 0, 0, 1, 0);
  const std::string manyValues =
      "tarvik: line 1: holds more than 4096 JSON values; a line of one record holds far fewer\n" + Summary(1, 0, 0, 1, 0);
  struct Case {
    const char* what;
    std::string input;
    Expected expected;
  };
  // Each limit is tried on both sides. A line's end is not part of its length, so CRLF does not
  // push a line of 1 MiB over. The header is "record," and 2^20 - 6 letters, 7 + 1048570 = 1048577
  // bytes, one too many. 4096 commas make 4097 cells. After a line passed over, the next good one
  // must still be applied.
  const Case cases[] = {
      {"a JSON line of 1 MiB", jsonLine(kMost) + "\n{\"record\":2,\"level\":7}\n",
       {1, good, "tarvik: line 1, record 1, " + commentWhy(kMost - jsonHead.size() - 2) + Summary(2, 1, 1, 1, 0)}},
      {"one of 1 MiB and CRLF", jsonLine(kMost) + "\r\n{\"record\":2,\"level\":7}\r\n",
       {1, good, "tarvik: line 1, record 1, " + commentWhy(kMost - jsonHead.size() - 2) + Summary(2, 1, 1, 1, 0)}},
      {"one a byte longer", jsonLine(kMost + 1) + "\n{\"record\":2,\"level\":7}\n",
       {1, good, "tarvik: line 1: " + tooLong + Summary(2, 1, 1, 1, 0)}},
      {"one a byte longer and CRLF", jsonLine(kMost + 1) + "\r\n{\"record\":2,\"level\":7}\r\n",
       {1, good, "tarvik: line 1: " + tooLong + Summary(2, 1, 1, 1, 0)}},
      {"a long one last, without a line end", "{\"record\":2,\"level\":7}\n" + jsonLine(3 * kMost),
       {1, good, "tarvik: line 2: " + tooLong + Summary(2, 1, 1, 1, 0)}},
      {"a CSV record of 1 MiB over lines", "record,comment\n" + csvRecord(kMost) + "\n2,x\n",
       {1, "record 2 comment: \"Runs the local Amiga echo.\" -> \"x\"\n",
        "tarvik: line 2, record 1, field comment: holds the character U+000A, which code page 437 has not\n" +
            Summary(2, 1, 1, 1, 0)}},
      {"one a byte longer", "record,comment\r\n" + csvRecord(kMost + 1) + "\r\n2,x\r\n",
       {1, "record 2 comment: \"Runs the local Amiga echo.\" -> \"x\"\n", "tarvik: line 2: " + tooLong + Summary(2, 1, 1, 1, 0)}},
      {"one whose quote is never closed", "record,comment\n2,x\n" + csvRecord(kMost + 1).substr(0, kMost + 1),
       {1, "record 2 comment: \"Runs the local Amiga echo.\" -> \"x\"\n", "tarvik: line 3: " + tooLong + Summary(2, 1, 1, 1, 0)}},
      {"a CSV header a byte too long", "record," + std::string(kMost - 6, 'c') + "\n1,2\n",
       {1, "", "tarvik: line 1: the header line " + tooLong + Summary(1, 0, 0, 1, 0)}},
      {"a CSV line of too many cells", "record,level\n" + std::string(4096, ',') + "\n2,7\n",
       {1, good, "tarvik: line 2: not CSV: has more than 4096 cells\n" + Summary(2, 1, 1, 1, 0)}},
      {"a JSON line of 4096 values", valuesLine(4094, 0), {1, "", noX}},
      {"one of 4097", valuesLine(4095, 0), {1, "", manyValues}},
      {"a long JSON line of 4096 values", valuesLine(4093, 70000), {1, "", noX}},
      {"one of 4097", valuesLine(4094, 70000), {1, "", manyValues}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UserBaseFile file({SampleRecord(0), SampleRecord(1), SampleRecord(2)});
    ExpectOutcome(Tarvik({"import", "--users", "{users}"}, file.path, c.input), c.expected);
  }
}

// A name that is no field is answered with the nearest field's name, when
// one is near enough to be a slip.
TEST(Commands, NoSuchFieldNamesTheNearest) {
  // A null pointer stands for the general answer that names no field. The slips cover a letter
  // left out, letters swapped, a wrong letter and wrong case. "na" and "phone" get no suggestion
  // although name and voicePhone contain them: being part of a name does not make it near.
  const std::pair<const char*, const char*> cases[] = {
      {"levl", "level"},       {"Level", "level"},       {"LEVEL", "level"},     {"lvel", "level"},
      {"elvel", "level"},      {"birthdate", "birthDate"}, {"recrod", "record"}, {"voicephone", "voicePhone"},
      {"citi", "city"},        {"nam", "name"},          {"netmailcredits", "netmailCredit"},
      {"na", nullptr},         {"colour", nullptr},      {"x", nullptr},         {"", nullptr},
      {"phone", nullptr},
  };
  for (const auto& [given, nearest] : cases) {
    SCOPED_TRACE(given);
    EXPECT_EQ(NoSuchField(given), nearest != nullptr ? "no such field; did you mean `" + std::string(nearest) + "`?"
                                                     : std::string("no such field (tarvik fields lists them)"));
  }
  // Said alike by set, a JSON key and a CSV header.
  UserBaseFile file({SampleRecord(0)});
  ExpectOutcome(Tarvik({"set", "1", "levl=5", "--users", "{users}"}, file.path),
                {1, "", "tarvik: record 1, field levl: no such field; did you mean `level`?\n"});
  ExpectOutcome(Tarvik({"import", "--users", "{users}"}, file.path, "{\"record\":1,\"Level\":5}"),
                {1, "", "tarvik: line 1, record 1, field Level: no such field; did you mean `level`?\n" + Summary(1, 0, 0, 1, 0)});
  ExpectOutcome(Tarvik({"import", "--users", "{users}"}, file.path, "recrod,level\n1,5\n"),
                {1, "", "tarvik: line 1, field recrod: no such field; did you mean `record`?\n" + Summary(1, 0, 0, 1, 0)});
}

// Indexes from 0 are said as record numbers from 1. Up to ten are named, the last joined with
// "and"; from the eleventh on the rest become a count, so eleven records end in "10 and 1 more".
TEST(Commands, RecordListsNameTheFirstTen) {
  const std::pair<std::vector<std::int32_t>, const char*> cases[] = {
      {{0}, "record 1"},
      {{0, 4}, "records 1 and 5"},
      {{0, 4, 9}, "records 1, 5 and 10"},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, "records 1, 2, 3, 4, 5, 6, 7, 8, 9 and 10"},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "records 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 and 1 more"},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "records 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 and 2 more"},
  };
  for (const auto& [indexes, said] : cases) EXPECT_EQ(RecordList(indexes), said);
}

// tarvik fields lists every field, each with what the codec takes: a
// number field its range, a text its length, a word field its words.
TEST(Commands, FieldsListsEachFieldAsTheCodecTakesIt) {
  const Outcome json = Tarvik({"fields", "--format", "json"}, "");
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.err, "");
  std::vector<nlohmann::json> lines;
  // Each line is a JSON object of its own, so they are parsed one at a time. A parse error throws
  // and fails the test.
  for (std::size_t at = 0, end; (end = json.out.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(nlohmann::json::parse(json.out.substr(at, end - at)));
  }
  // One more than the record's fields: the list begins with "record", which is the record's number
  // and not stored in it.
  ASSERT_EQ(lines.size(), RecordFields().size() + 1);
  EXPECT_EQ(lines.front(), nlohmann::json::parse(R"({"field":"record","form":"number","minimum":1})"));
  // The lines must come in the order of the field table: line i + 1 is checked against field i,
  // the first being the record number.
  for (std::size_t i = 0; i < RecordFields().size(); ++i) {
    const RecordField& field = RecordFields()[i];
    const nlohmann::json& line = lines[i + 1];
    SCOPED_TRACE(line.dump());
    EXPECT_EQ(line["field"], field.name);
    UserRecord record = SampleRecord(0);
    std::string why;
    // The limits that the command prints are tried on the codec itself, on a record made anew for
    // each field, so the listing cannot promise more or less than the codec takes.
    auto takes = [&](const std::string& text) { return SetFieldFromText(field, text, record.Bytes(), why); };
    if (line.contains("maximum")) {
      const auto highest = line["maximum"].get<std::int64_t>();
      const auto lowest = line["minimum"].get<std::int64_t>();
      EXPECT_TRUE(takes(std::to_string(highest))) << why;
      EXPECT_TRUE(takes(std::to_string(lowest))) << why;
      // The limits are held in 64 bits, so one past the largest of them, 4294967295, is still a
      // correct number and not a wrapped one.
      EXPECT_FALSE(takes(std::to_string(highest + 1)));
      EXPECT_FALSE(takes(std::to_string(lowest - 1)));
    }
    if (line["form"] == "text") {
      const auto length = line["length"].get<std::size_t>();
      EXPECT_TRUE(takes(std::string(length, 'x'))) << why;
      EXPECT_FALSE(takes(std::string(length + 1, 'x')));
    }
    if (line["form"] == "word" || line["form"] == "flag names") {
      // Each word has to be taken alone, also for the flag names, where several could be given
      // together.
      for (const nlohmann::json& word : line["values"]) EXPECT_TRUE(takes(word.get<std::string>())) << why;
      EXPECT_FALSE(takes("none of them"));
    }
    if (line["form"] == "flags") {
      EXPECT_TRUE(takes(line["letters"].get<std::string>())) << why;
      EXPECT_EQ(line["length"], 32);
    }
    if (line["form"] == "date") {
      EXPECT_EQ(line["format"], "DD/MM/YY");
    }
    EXPECT_EQ(line["form"] == "text", field.kind == FieldKind::text);
  }
  const Outcome text = Tarvik({"fields"}, "");
  EXPECT_EQ(text.status, 0);
  EXPECT_TRUE(text.out.starts_with("field            form        range or length\n"
                                   "record           number      1 up to the number of records in the user base\n"
                                   "name             text        at most 35 characters\n"))
      << text.out;
  EXPECT_TRUE(text.out.ends_with("\nnetmailCredit    number      0..4294967295\n")) << text.out;
  EXPECT_NE(text.out.find("\nsex              word        UNKNOWN, MALE or FEMALE (any case), or a number 0..255\n"),
            std::string::npos);
  // The field lines and two more: the heading of the columns and the line for the record number.
  EXPECT_EQ(Lines(text.out), static_cast<int>(RecordFields().size()) + 2);
  const Outcome csv = Tarvik({"fields", "--format", "csv"}, "");
  EXPECT_TRUE(csv.out.starts_with("field,form,range\r\nrecord,number,1 up to the number of records in the user base\r\n"))
      << csv.out;
  // The range text has commas in it, so the cell must be quoted in CSV; the opening quote is part
  // of what is looked for.
  EXPECT_NE(csv.out.find("\r\nsetupFlags,flag names,\"the flags set, joined by ',' (a JSON array), of deleted, ansi,"),
            std::string::npos)
      << csv.out;
  EXPECT_TRUE(csv.out.ends_with("\r\nnetmailCredit,number,0..4294967295\r\n")) << csv.out;
  // It needs no user base, and takes none.
  ExpectOutcome(Tarvik({"fields", "--users", "{users}"}, "/no/base"),
                {2, "", "tarvik: The following arguments were not expected: /no/base --users (see tarvik fields --help)\n"});
}

// The import's last line says what became of the lines read.
TEST(Commands, ImportEndsWithWhatBecameOfItsLines) {
  const std::string input =
      "{\"record\":1,\"level\":5,\"city\":\"Tartu\"}\n"
      "\n"
      "{\"record\":2,\"level\":101}\n"
      "{\"record\":3,\"level\":-5}\n"
      "{\"record\":3,\"level\":6}\n";
  for (const bool dryRun : {true, false}) {
    SCOPED_TRACE(dryRun ? "dry run" : "written");
    UserBaseFile file({SampleRecord(0), SampleRecord(1), SampleRecord(2)});
    std::vector<std::string> args = {"import", "--users", "{users}"};
    if (dryRun) args.push_back("--dry-run");
    // The dry run must refuse the same line and give the same counts: two records with three
    // fields (the level and city of record 1, the level of record 3), one line refused, one record
    // left as it was. The note at the end is the one difference.
    const Outcome outcome = Tarvik(args, file.path, input);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "tarvik: line 4, record 3, field level: -5 is out of range 0..65535\n" +
                               Summary(4, 2, 3, 1, 1, dryRun));
  }
  UserBaseFile file({SampleRecord(0)});
  // The same input goes twice into the same file. The first import changes the level and the
  // second finds it done, with the counts of one said in the singular.
  ExpectOutcome(Tarvik({"import", "--users", "{users}"}, file.path, "{\"record\":1,\"level\":5}"),
                {0, "record 1 level: \"100\" -> \"5\"\n", Summary(1, 1, 1, 0, 0)});
  ExpectOutcome(Tarvik({"import", "--users", "{users}"}, file.path, "{\"record\":1,\"level\":5}"),
                {0, "", "tarvik: 1 line read, 0 records changed, 0 fields changed, 0 lines refused, 1 record left as it was\n"});
}

// Lines of one input for the same record apply in their order, each seeing
// the lines before it and each its own journal entry; the last one's value
// stands. (A change by another program is still refused: see
// AWriteMergesWithAnotherProcessAndRefusesAConflict.)
TEST(Commands, LinesOfOneRecordApplyInTheirOrder) {
  UserBaseFile file({SampleRecord(0), SampleRecord(1), SampleRecord(2)});
  const Outcome outcome = Tarvik({"import", "--users", "{users}"}, file.path,
                                 "{\"record\":3,\"level\":1}\n{\"record\":2,\"city\":\"Narva\"}\n"
                                 "{\"record\":3,\"level\":2}\n{\"record\":3,\"city\":\"Tartu\",\"level\":3}\n");
  // The old values follow the lines before: record 3 goes from 102 to 1, to 2, to 3. The summary
  // counts a record once for each line that changed it, so it says four records though there are
  // two, and five fields because the last line has two.
  ExpectOutcome(outcome, {0,
                          "record 3 level: \"102\" -> \"1\"\n"
                          "record 2 city: \"Uppsala\" -> \"Narva\"\n"
                          "record 3 level: \"1\" -> \"2\"\n"
                          "record 3 level: \"2\" -> \"3\"\n"
                          "record 3 city: \"Uppsala\" -> \"Tartu\"\n",
                          Summary(4, 4, 5, 0, 0)});
  EXPECT_EQ(file.Record(2), file.Expected(Changed(SampleRecord(2), {{"city", "Tartu"}, {"level", "3"}})));
  const Outcome history = Tarvik({"history", "3", "--format", "json", "--users", "{users}"}, file.path);
  // One line of history for each of the three input lines that changed record 3: they are not
  // merged into one entry, though they came in one import.
  EXPECT_EQ(std::count(history.out.begin(), history.out.end(), '\n'), 3) << history.out;
}

// A date a record holds that is no calendar date (as the editor may have
// stored it) goes out and comes back as it is: only a date that a command
// changes is judged.
TEST(Commands, AStoredDateThatIsNoneIsNeverJudged) {
  UserRecord odd = SampleRecord(0);
  // There is no month 13. The date is put straight into the record, past the check a command would
  // make.
  odd.birthDate = RecordDate{31, 13, 99};
  const std::vector<UserRecord> records = {odd, SampleRecord(1)};
  UserBaseFile file(records);
  const std::vector<std::uint8_t> before = file.Bytes();
  // The date and the level are what the record holds already, so there is no change to judge and
  // nothing to say.
  ExpectOutcome(Tarvik({"set", "1", "birthDate=31/13/99", "level=100", "--users", "{users}"}, file.path), {0, "", ""});
  const Outcome exported = Tarvik({"export", "--users", "{users}"}, file.path);
  ASSERT_NE(exported.out.find("\"birthDate\":\"31/13/99\""), std::string::npos) << exported.out;
  ExpectOutcome(Tarvik({"import", "--users", "{users}"}, file.path, exported.out), {0, "", Summary(2, 0, 0, 0, 2)});
  // The very same text is refused for record 2: there it would be a change.
  ExpectOutcome(Tarvik({"set", "2", "birthDate=31/13/99", "--users", "{users}"}, file.path),
                {1, "", "tarvik: record 2, field birthDate: '31/13/99' is not a date: there is no month 13\n"});
  EXPECT_EQ(file.Bytes(), before);
}

// A record a line gives again while its change is still to be written is
// judged against that change, not against the record as it was: the
// change is said and counted once.
TEST(Commands, ARecordGivenAgainIsJudgedAfterItsChange) {
  UserBaseFile file(ThreeRecords());
  ExpectOutcome(Tarvik({"import", "--users", "{users}"}, file.path,
                       "{\"record\":1,\"level\":5}\n{\"record\":2,\"level\":5}\n{\"record\":1,\"level\":5}\n"
                       "{\"record\":1,\"city\":\"Oulu\"}\n"),
                {0,
                 "record 1 level: \"100\" -> \"5\"\n"
                 "record 2 level: \"101\" -> \"5\"\n"
                 "record 1 city: \"Uppsala\" -> \"Oulu\"\n",
                 Summary(4, 3, 3, 0, 1)});
  EXPECT_EQ(file.Bytes(), UserBaseBytes({Changed(SampleRecord(0), {{"level", "5"}, {"city", "Oulu"}}),
                                         Changed(SampleRecord(1), {{"level", "5"}}), SampleRecord(2)}));
}

namespace {

// The commands the main help lists, in its order.
std::vector<std::string> CommandsInHelp(const std::string& help) {
  // Starts at the heading of the commands and looks at the beginning of each line after it. A
  // command's line has exactly two blanks before a small letter; lines set in further, such as the
  // rest of a description, have a blank there and are passed over. The name ends at the next blank
  // or line feed.
  std::vector<std::string> names;
  const std::size_t from = help.find("\nCommands, for scripts");
  for (std::size_t at = help.find('\n', from + 1); at != std::string::npos; at = help.find('\n', at + 1)) {
    if (help.compare(at + 1, 2, "  ") == 0 && help[at + 3] >= 'a' && help[at + 3] <= 'z') {
      names.push_back(help.substr(at + 3, help.find_first_of(" \n", at + 3) - at - 3));
    }
  }
  return names;
}

}  // namespace

// Every help fits 80 columns and each command's ends with examples of its
// use; the journal's names the options of trim, the main help every key.
TEST(Commands, EveryHelpFitsEightyColumnsAndEndsWithExamples) {
  const Outcome main = Tarvik({"--help"}, "");
  ASSERT_EQ(main.status, 0);
  const std::vector<std::string> commands = CommandsInHelp(main.out);
  // Taken from the help and compared in full, so a new command fails here until it is added, and
  // the loop below then checks its help as well.
  EXPECT_EQ(commands, (std::vector<std::string>{"show", "list", "export", "import", "set", "delete", "undelete", "expire",
                                                "stats", "history", "undo", "settle", "journal", "fields", "serve"}));
  // Gives back the lines that are too long instead of a yes or no, so a failed comparison with the
  // empty text prints them. Characters are counted and not bytes, as a letter outside ASCII takes
  // several.
  auto longLines = [](const std::string& text) {
    std::string lines;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = text.substr(at, end - at);
      const auto characters = std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; });
      if (characters > 80) lines += line + "\n";
    }
    return lines;
  };
  EXPECT_EQ(longLines(main.out), "");
  for (const char* key : {"8/2", "9/3", "7/1", "Enter", "Escape", "Ctrl-L", "G ", "/ ", "N and P", "L lists",
                          "S sorts the list", "F filters it", "H shows the record's history", "? or F1"}) {
    EXPECT_NE(main.out.find(key), std::string::npos) << key;
  }
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const Outcome help = Tarvik({command, "--help"}, "");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(longLines(help.out), "");
    // The last heading of this kind is taken, and its first example must be a call of tarvik.
    const std::size_t examples = help.out.rfind("\nExamples:\n  tarvik ");
    ASSERT_NE(examples, std::string::npos) << help.out;
    // From the end of the heading's line on, each line must begin with two blanks. A further
    // section would start at the margin, so this shows that the examples come last. The loop ends
    // at the final line feed, which has no line after it.
    for (std::size_t at = help.out.find('\n', examples + 1); at + 1 < help.out.size(); at = help.out.find('\n', at + 1)) {
      EXPECT_EQ(help.out.compare(at + 1, 2, "  "), 0) << "examples last: " << help.out.substr(at + 1);
    }
  }
  const Outcome journal = Tarvik({"journal", "--help"}, "");
  for (const char* option : {"--before YYYY-MM-DD", "--keep-days N", "--dry-run"}) {
    EXPECT_NE(journal.out.find(option), std::string::npos) << journal.out;
  }
}

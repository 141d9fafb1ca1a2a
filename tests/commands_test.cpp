// The commands for scripts, run as the built binary: export then import
// changes no byte, set and import change exactly the fields they name, bad
// input is refused line by line; and a command's write merged with another
// process's change of the same record, or refused when both changed one
// field.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "cli/demo_base.h"
#include "commands/user_base_access.h"
#include "pty_harness.h"
#include "records/field_codec.h"
#include "test_host.h"
#include "user_base_support.h"

namespace {

// Runs each command as a child process against a user base file made for the case, then judges it
// by exit status, stdout, stderr and the bytes left in the file. Tarvik starts the child and
// gathers the first three into an Outcome. The expected file is built in memory by Changed and
// UserBaseBytes and compared whole, so a stray write to another field or record shows up too. The
// last test works inside this process instead, since another program's write has to land in the
// middle of the command's own file calls.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs tarvik with args ("{users}" stands for the user base) and input on
// its standard input.
Outcome Tarvik(const std::vector<std::string>& args, const std::string& users, const std::string& input = "") {
  // The input reaches the child through a file, not a pipe, so input of any length needs nobody
  // feeding it while the child runs. The directory stays in scope until the child has exited.
  TempDir dir;
  const std::string inputPath = dir.path() + "input";
  WriteFileBytes(inputPath, std::vector<std::uint8_t>(input.begin(), input.end()));
  std::vector<std::string> argv = {TARVIK_BINARY};
  // Each argument is taken by value, so the caller's list keeps its placeholder and can be used
  // for a second run with the same or another user base.
  for (std::string arg : args) {
    // The 7 is the length of "{users}". The search starts again from the front after each
    // replacement, so users must not contain the placeholder itself, or the loop would not end.
    for (std::size_t at; (at = arg.find("{users}")) != std::string::npos;) arg.replace(at, 7, users);
    argv.push_back(arg);
  }
  // Close-on-exec here and on the pipe keeps these descriptor numbers from leaking into the
  // program that is started.
  const int in = ::open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
  int out[2];
  // This is EXPECT and not ASSERT because the fatal form returns without a value, which does not
  // compile in a function that returns an Outcome.
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ChildProgram child = ChildProgram::WithFds(argv, in, out[1], -1, out[0], -1);
  // Waiting comes first: output collected before the child has exited could be cut short.
  const int status = child.WaitExit();
  return Outcome{status, child.output(), child.errors()};
}

// Records full of odd bytes: texts without terminators, screen codes and
// high bytes, values out of their sets, dates over 99, setup bits 21..31.
std::vector<UserRecord> OddRecords() {
  // The seed is fixed and the standard defines the numbers this generator gives, so each run tests
  // the same records and a failure can be repeated.
  std::mt19937 random(1234);
  std::vector<UserRecord> records(12);
  for (std::size_t i = 0; i < records.size(); ++i) {
    UserRecord& record = records[i];
    // The random fill goes over the whole record and must come before the two special cases below,
    // which it would otherwise overwrite. The cast keeps the low eight bits of each number.
    for (std::size_t k = 0; k < sizeof record; ++k) record.Bytes()[k] = static_cast<std::uint8_t>(random());
    // With twelve records, 0, 3, 6 and 9 get this name, 1, 4, 7 and 10 get the comment of the next
    // line, and 2, 5, 8 and 11 stay purely random.
    if (i % 3 == 0) std::memset(record.name, 0xFF, sizeof record.name);        // no terminator
    if (i % 3 == 1) SetText(record.comment, "a,\"quoted\" \x01\x0A\x0D\x7F");  // CSV's and the screen's codes
  }
  return records;
}

// Works on its own copy and returns it, so the caller's record still shows the state before. Each
// name must be a known field, as the lookup is dereferenced unchecked. A refused value throws, so
// a mistake in a test's own expectation fails that test instead of passing as an unchanged record.
UserRecord Changed(UserRecord record, std::initializer_list<std::pair<const char*, const char*>> values) {
  for (const auto& [name, value] : values) {
    std::string why;
    if (!SetFieldFromText(*FindRecordField(name), value, record.Bytes(), why)) throw std::runtime_error(why);
  }
  return record;
}

// Counts line ends, so a last line without one is not counted.
int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

}  // namespace

// Eight round trips: two user bases, two formats, with and without passwords. What export prints
// is fed back to import on the same file, so each value already matches and import must neither
// write nor report anything.
TEST(Commands, ExportThenImportChangesNoByte) {
  const std::vector<std::pair<const char*, std::vector<UserRecord>>> bases = {{"demo", DemoUserBase()},
                                                                                {"odd bytes", OddRecords()}};
  for (const auto& [name, records] : bases) {
    for (const char* format : {"json", "csv"}) {
      for (const bool passwords : {false, true}) {
        SCOPED_TRACE(std::string(name) + " " + format + (passwords ? " with passwords" : ""));
        UserBaseFile file(records);
        const std::vector<std::uint8_t> before = file.Bytes();
        std::vector<std::string> args = {"export", "--users", "{users}", "--format", format};
        if (passwords) args.push_back("--with-passwords");
        const Outcome exported = Tarvik(args, file.path);
        ASSERT_EQ(exported.status, 0) << exported.err;
        // JSON has one line per record and CSV adds its header: the twelve odd records make 12 and
        // 13 lines. The odd comments hold a 0x0A, which would raise the count if it came out as a
        // raw line feed.
        EXPECT_EQ(Lines(exported.out), static_cast<int>(records.size()) + (format == std::string("csv") ? 1 : 0));
        // Looks for the field's name, not for a password's text, so this relies on no record
        // holding that word.
        EXPECT_EQ(exported.out.find("password") != std::string::npos, passwords);
        const Outcome imported = Tarvik({"import", "--users", "{users}", "--format", format}, file.path, exported.out);
        EXPECT_EQ(imported.status, 0) << imported.err;
        EXPECT_EQ(imported.out, "");
        EXPECT_EQ(imported.err, "");
        EXPECT_EQ(file.Bytes(), before);
      }
    }
  }
}

// Each way of changing a record changes exactly the fields it names, in the
// one record it names, and says what it changed.
TEST(Commands, SetAndImportChangeOnlyTheNamedFields) {
  // The commands count records from 1 and index counts from 0, so "set 2" goes with index 1. The
  // expected member is a plain function pointer, which the lambdas below convert to only as long
  // as they capture nothing.
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::int32_t index;
    UserRecord (*expected)(const UserRecord&);
    const char* said;  // a part of stdout
  };
  // The three ways in are arguments, JSON lines and CSV. The CSV case puts the record column
  // second and doubles the quotes inside a cell, so columns must be found by their header and
  // quotes undone. The password case expects the report to say that there was a change without
  // showing either value.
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
         // The input says "FEMALE" and this says "female": both spellings must store the same
         // value.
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
    // Only the named record is replaced in the copy. The rest of the expected file stays as it was
    // created.
    expected[static_cast<std::size_t>(c.index)] = c.expected(records[static_cast<std::size_t>(c.index)]);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--users", "{users}"});
    const std::vector<std::uint8_t> before = file.Bytes();

    // The dry run has to come before the real one: afterwards the values would already match and
    // there would be no change left to announce.
    std::vector<std::string> dry = args;
    dry.push_back("--dry-run");
    const Outcome dryRun = Tarvik(dry, file.path, c.input);
    EXPECT_EQ(dryRun.status, 0) << dryRun.err;
    EXPECT_NE(dryRun.out.find("(dry run)"), std::string::npos) << dryRun.out;
    EXPECT_EQ(file.Bytes(), before);
    const Outcome outcome = Tarvik(args, file.path, c.input);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find(c.said), std::string::npos) << outcome.out;
    // Checked for each case, though it bites only where "letmein" is the new password: stdout must
    // not repeat it.
    EXPECT_EQ(outcome.out.find("letmein"), std::string::npos);
    EXPECT_EQ(file.Bytes(), UserBaseBytes(expected));
    // The same change again finds nothing to do.
    const Outcome again = Tarvik(args, file.path, c.input);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "");
  }
}

// Every bad line is one line on stderr and writes nothing; the good lines
// around it go through; the status says whether any line was refused.
TEST(Commands, BadInputIsRefusedLineByLine) {
  // The statuses in the table follow a rule: 1 when the input, a record number or a field is
  // refused, 2 when the command line is wrong or the user base cannot be opened.
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    const char* says;  // a part of the one line on stderr
  };
  const std::vector<Case> cases = {
      {{"import"}, "{\"record\":1,\"level\":", 1, "line 1: not valid JSON"},
      {{"import"}, "[1,2]", 1, "line 1: not a JSON object"},
      {{"import"}, "{\"level\":3}", 1, "line 1: has no record number"},
      {{"import"}, "{\"record\":\"1\"}", 1, "line 1, field record: \"1\" is not a record number"},
      {{"import"}, "{\"record\":1,\"colour\":3}", 1, "line 1, record 1, field colour: no such field"},
      {{"import"}, "{\"record\":1,\"level\":1,\"level\":2}", 1, "line 1, record 1, field level: given twice"},
      {{"import"}, "{\"record\":1,\"record\":2}", 1, "line 1, record 1, field record: given twice"},
      {{"import"}, "{\"record\":1,\"level\":123456789012345678901}", 1, "field level: 1.2345678901234568e+20 is not"},
      {{"import"}, "{\"record\":1,\"level\":\"high\"}", 1, "line 1, record 1, field level: takes a number, not string"},
      {{"import"}, "{\"record\":1,\"level\":65536}", 1, "field level: 65536 is out of range 0..65535"},
      {{"import"}, "{\"record\":1,\"city\":\"" + std::string(26, 'c') + "\"}", 1, "is 26 characters long"},
      {{"import"}, "{\"record\":1,\"city\":\"€uro\"}", 1, "U+20AC, which code page 437 has not"},
      {{"import"}, "{\"record\":1,\"birthDate\":\"1/2/3\"}", 1, "'1/2/3' is not a date DD/MM/YY"},
      {{"import"}, "{\"record\":1,\"accessFlags\":\"ABC\"}", 1, "is 3 characters long, not 32"},
      {{"import"}, "{\"record\":1,\"exFlagsOff\":\"" + std::string(31, '-') + "x\"}", 1, "'x' at 32, where only 6 or -"},
      {{"import"}, "{\"record\":1,\"setupFlags\":[\"ansi\",\"colour\"]}", 1, "'colour' is no setup flag"},
      {{"import"}, "{\"record\":0,\"level\":1}", 1, "line 1, record 0: no such record"},
      {{"import"}, "{\"record\":4,\"level\":1}", 1, "line 1, record 4: no such record: the user base holds records 1 to 3"},
      {{"import"}, "", 1, "the input is empty"},
      {{"import"}, "\n  \n", 1, "the input is empty"},
      {{"import", "--format", "csv"}, "", 1, "the input is empty"},
      {{"import", "--format", "csv"}, "record,level\n1,\"5\n", 1, "line 2: not CSV: a quoted cell is not closed"},
      {{"import", "--format", "csv"}, "record,level\n1,5,6\n", 1, "line 2: has 3 cells; the header has 2"},
      {{"import", "--format", "csv"}, "record,colour\n1,5\n", 1, "line 1, field colour: no such field"},
      {{"import", "--format", "csv"}, "level\n5\n", 1, "the header has no record column"},
      {{"import", "--format", "csv"}, "record,level\nfirst,5\n", 1, "field record: 'first' is not a record number"},
      {{"set", "1", "level"}, "", 1, "record 1: 'level' is not FIELD=VALUE"},
      {{"set", "1", "level=1", "level=2"}, "", 1, "field level: given twice"},
      {{"set", "9", "level=1"}, "", 1, "record 9: no such record"},
      {{"show", "0"}, "", 1, "record 0: no such record"},
      {{"show"}, "", 2, "N is required"},
      {{"set", "1"}, "", 2, "FIELD=VALUE is required"},
      {{"list", "--frob"}, "", 2, "--frob"},
      {{"list", "--format", "xml"}, "", 2, "--format: xml not in {text,csv,json}"},
      {{"export", "--record-size", "891"}, "", 2, "--record-size"},
      {{"export", "--record-size", "1000"}, "", 2, "not a whole number of 1000-byte records"},
      {{"list", "--find", "€"}, "", 2, "--find holds the character U+20AC"},
      {{"export", "--users", "/nonexistent/users.bin"}, "", 2, "cannot open user base /nonexistent/users.bin"},
      {{"export", "--system-dir", "/nonexistent"}, "", 2, "system directory /nonexistent is not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.input);
    UserBaseFile file({SampleRecord(0), SampleRecord(1), SampleRecord(2)});
    const std::vector<std::uint8_t> before = file.Bytes();
    std::vector<std::string> args = c.args;
    // A case that names its own --users keeps it, so the path that cannot be opened is the one the
    // command sees.
    if (std::find(args.begin(), args.end(), "--users") == args.end()) args.insert(args.end(), {"--users", "{users}"});
    const Outcome outcome = Tarvik(args, file.path, c.input);
    EXPECT_EQ(outcome.status, c.status);
    // Exactly one line is asked for with wrong options too, so a usage text of several lines would
    // fail here.
    EXPECT_EQ(Lines(outcome.err), 1) << outcome.err;
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix.
    EXPECT_EQ(outcome.err.rfind("tarvik: ", 0), 0U) << outcome.err;
    EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
    EXPECT_EQ(file.Bytes(), before);
  }

  // Good lines around bad ones are written; the bad ones are each reported.
  UserBaseFile file({SampleRecord(0), SampleRecord(1), SampleRecord(2)});
  const Outcome mixed = Tarvik({"import", "--users", "{users}"}, file.path,
                               "{\"record\":1,\"level\":11}\n"
                               "{\"record\":2,\"level\":12,\"birthDate\":\"soon\"}\n"
                               "oops\n"
                               "{\"record\":3,\"level\":13}\n");
  EXPECT_EQ(mixed.status, 1);
  EXPECT_EQ(Lines(mixed.err), 2) << mixed.err;
  EXPECT_NE(mixed.err.find("line 2, record 2, field birthDate"), std::string::npos) << mixed.err;
  EXPECT_NE(mixed.err.find("line 3: not valid JSON"), std::string::npos) << mixed.err;
  const std::vector<UserRecord> expected = {Changed(SampleRecord(0), {{"level", "11"}}), SampleRecord(1),
                                            Changed(SampleRecord(2), {{"level", "13"}})};
  EXPECT_EQ(file.Bytes(), UserBaseBytes(expected));
}

// Record 2 alone gets a name with letters beyond ASCII, a known password and a setup flag, so that
// each case can tell it from its neighbours. Only parts of stdout are compared, both those that
// must be there and those that must not.
TEST(Commands, ShowListAndHelpSayWhatTheyShould) {
  std::vector<UserRecord> records = {SampleRecord(0), SampleRecord(1), SampleRecord(2)};
  std::string name;
  std::string why;
  // Records hold code page 437 bytes while the commands print UTF-8. The name is converted here so
  // that the cases can expect it back as it is typed in this source.
  ASSERT_TRUE(Utf8ToCp437("Ömer Çelik", name, why)) << why;
  SetText(records[1].name, name);
  SetText(records[1].password, "hunter2");
  records[1].setupFlags.Set(1);
  UserBaseFile file(records);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> says;  // parts of stdout
    std::vector<std::string> never;
  };
  // The searches "öMER" and "çel" must find "Ömer Çelik", so letter case is ignored beyond ASCII
  // and a match may begin inside the name. The unwanted rows are given with their line break and
  // padding, so that a 1 or 3 in another column does not count as a row. Without --with-passwords
  // even the field's name must be absent from show and from the CSV export.
  const std::vector<Case> cases = {
      {{"show", "2"}, {"record          2\n", "name            Ömer Çelik\n", "setupFlags      deleted\n"}, {"hunter2", "password"}},
      {{"show", "2", "--with-passwords"}, {"password        hunter2\n"}, {}},
      {{"show", "2", "--format", "json"}, {"{\"record\":2,\"name\":\"Ömer Çelik\",\"alias\":", "\"setupFlags\":[\"deleted\"]"}, {"hunter2"}},
      {{"list", "--find", "öMER"}, {"      2  Ömer Çelik ", " yes\n"}, {"\n      1 ", "\n      3 "}},
      {{"list", "--format", "csv"}, {"record,name,alias,city,level,deleted\r\n", "\r\n2,Ömer Çelik,"}, {}},
      {{"list", "--format", "json", "--find", "çel"}, {"{\"record\":2,\"name\":\"Ömer Çelik\","}, {"\"record\":1"}},
      {{"export", "--format", "csv"}, {"record,name,alias,level,"}, {"password", "hunter2"}},
      {{"import", "--help"}, {"--dry-run", "--users FILE", "--format"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--users", "{users}"});
    const Outcome outcome = Tarvik(args, file.path);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    for (const std::string& part : c.says) EXPECT_NE(outcome.out.find(part), std::string::npos) << outcome.out;
    for (const std::string& part : c.never) EXPECT_EQ(outcome.out.find(part), std::string::npos) << outcome.out;
  }
  const Outcome help = Tarvik({"--help"}, file.path);
  for (const char* command : {"show N", "list ", "export ", "import ", "set N FIELD=VALUE"}) {
    EXPECT_NE(help.out.find(command), std::string::npos) << help.out;
  }
}

// Another process changes the record between the command's read and its
// write: a change to another field is kept beside the command's, one to the
// same field wins and the command's is refused, never written over it, and
// so is a change of the name (another caller in the record by now).
TEST(Commands, AWriteMergesWithAnotherProcessAndRefusesAConflict) {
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
    // Declared before the writer that is given it, so it is destroyed after the writer.
    FaultFileOps ops;
    // The hook is set before the user base is opened, so it is in place for the writer's first
    // write.
    ops.beforeFlock = AnotherProgramSetsAtFirstWrite(file.path, c.theirField, c.theirValue);
    BaseOptions base;
    base.users = file.path;
    std::string error;
    std::unique_ptr<RecordWriter> writer = OpenForWriting(base, "set", error, ops);
    ASSERT_NE(writer, nullptr) << error;
    const std::vector<FieldValue> values = {FieldValue{FindRecordField("level"), false, "20", nullptr}};
    std::vector<FieldChange> changes;
    std::string why;
    // Change counts records from 0, so 1 is the second record of the file, the same one the hook's
    // change is expected in.
    EXPECT_EQ(writer->Change(1, values, changes, why), c.outcome) << why;
    // The other program's change is expected in the file in all three cases, and level 20 is added
    // only when the write went through. With city the record ends with Narva and 20; with level it
    // keeps 77.
    UserRecord expected = Changed(SampleRecord(1), {{c.theirField, c.theirValue}});
    if (c.outcome == RecordWriter::Outcome::written) {
      expected = Changed(expected, {{"level", "20"}});
    } else {
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    // The whole file is compared, so the first record must come through untouched as well.
    EXPECT_EQ(file.Bytes(), UserBaseBytes({SampleRecord(0), expected}));
  }
}

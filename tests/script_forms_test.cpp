// Input as the tools sysops script with write it (jq, spreadsheets,
// scripts), taken by the commands as the built binary runs them: dates in
// ISO and US forms, with the files those tools make as fixtures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_support.h"
#include "user_base_support.h"

namespace {

// A fixture's bytes, from tests/fixtures/.
std::string Fixture(const std::string& name) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(TARVIK_FIXTURES + name);
  if (bytes.empty()) throw std::runtime_error("no fixture " + name);
  return std::string(bytes.begin(), bytes.end());
}

// An import of input with args after --users, what it says, and the
// records it leaves.
struct ImportCase {
  const char* what;
  std::vector<std::string> args;
  std::string input;
  Expected expected;
  std::vector<UserRecord> after;
};

void ExpectImports(const std::vector<UserRecord>& records, const std::vector<ImportCase>& cases) {
  for (const ImportCase& c : cases) {
    SCOPED_TRACE(c.what);
    UserBaseFile file(records);
    std::vector<std::string> args = {"import", "--users", "{users}"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ExpectOutcome(Tarvik(args, file.path, c.input), c.expected);
    EXPECT_EQ(file.Bytes(), UserBaseBytes(c.after));
  }
}

}  // namespace

// ISO dates (as gnumeric and scripts write them) are taken in any order;
// a US spreadsheet's month-first dates with --date-order mdy, and without
// it a day over 12 in the month's place is refused, never swapped.
TEST(ScriptForms, DatesInIsoAndUsForms) {
  const std::string changed =
      "record 1 birthDate: \"24/12/71\" -> \"09/03/73\"\n"
      "record 1 expirationDate: \"01/01/99\" -> \"03/01/27\"\n"
      "record 2 birthDate: \"24/12/71\" -> \"24/12/70\"\n"
      "record 2 expirationDate: \"01/01/99\" -> \"31/12/99\"\n";
  const std::vector<UserRecord> records = ThreeRecords();
  const std::vector<UserRecord> dated = {
      Changed(records[0], {{"birthDate", "09/03/73"}, {"expirationDate", "03/01/27"}}),
      Changed(records[1], {{"birthDate", "24/12/70"}, {"expirationDate", "31/12/99"}}), records[2]};
  ExpectImports(
      records,
      {
          {"ISO", {}, Fixture("dates_iso.csv"), {0, changed, Summary(2, 2, 4, 0, 0)}, dated},
          {"ISO, mdy", {"--date-order", "mdy"}, Fixture("dates_iso.csv"), {0, changed, Summary(2, 2, 4, 0, 0)}, dated},
          {"US, mdy", {"--date-order", "mdy"}, Fixture("dates_us.csv"), {0, changed, Summary(2, 2, 4, 0, 0)}, dated},
          {"US, read as dmy",
           {},
           Fixture("dates_us.csv"),
           {1,
            "record 1 birthDate: \"24/12/71\" -> \"03/09/73\"\n"
            "record 1 expirationDate: \"01/01/99\" -> \"01/03/27\"\n",
            "tarvik: line 3, record 2, field birthDate: '12/24/70' is not a date: there is no month 24\n" +
                Summary(2, 1, 2, 1, 0)},
           {Changed(records[0], {{"birthDate", "03/09/73"}, {"expirationDate", "01/03/27"}}), records[1], records[2]}},
          {"an order not taken",
           {"--date-order", "ydm"},
           Fixture("dates_iso.csv"),
           {2, "", "tarvik: --date-order: ydm not in {dmy,mdy,ymd} (see tarvik import --help)\n"},
           records},
      });
}

// set takes the same forms and order. Read in another order, the text of
// the date a record holds is another date, and is written; a stored date
// that is none, given as it is, is still never judged.
TEST(ScriptForms, SetTakesTheSameDates) {
  UserRecord odd = SampleRecord(0);
  odd.birthDate = RecordDate{31, 13, 99};
  odd.expirationDate = RecordDate{1, 3, 27};
  struct Case {
    std::vector<std::string> args;
    Expected expected;
    RecordDate expiration;
  };
  const Case cases[] = {
      {{"expirationDate=01/03/27"}, {0, "", ""}, {1, 3, 27}},
      {{"expirationDate=01/03/27", "--date-order", "mdy"},
       {0, "record 1 expirationDate: \"01/03/27\" -> \"03/01/27\"\n", ""},
       {3, 1, 27}},
      {{"expirationDate=27/03/01", "--date-order", "ymd"}, {0, "", ""}, {1, 3, 27}},
      {{"expirationDate=2027-03-01", "birthDate=31/13/99", "--date-order", "mdy"}, {0, "", ""}, {1, 3, 27}},
      {{"expirationDate=12/31/2099", "--date-order", "mdy"},
       {0, "record 1 expirationDate: \"01/03/27\" -> \"31/12/99\"\n", ""},
       {31, 12, 99}},
      {{"expirationDate=12/31/2099"},
       {1, "", "tarvik: record 1, field expirationDate: '12/31/2099' is not a date: there is no month 31 (read as "
               "DD/MM/YYYY)\n"},
       {1, 3, 27}},
      {{"expirationDate=1899-12-31"},
       {1, "", "tarvik: record 1, field expirationDate: '1899-12-31' is out of range: a record keeps the years 1900 "
               "to 2099, by their last two digits\n"},
       {1, 3, 27}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    UserBaseFile file({odd});
    std::vector<std::string> args = {"set", "1", "--users", "{users}"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ExpectOutcome(Tarvik(args, file.path), c.expected);
    UserRecord after = odd;
    after.expirationDate = c.expiration;
    EXPECT_EQ(file.Bytes(), UserBaseBytes({after}));
  }
}

// export --dates iso writes each real date with its century (a birth date
// the latest that keeps it from being after today, an expiration date
// 20YY), and none and a stored date that is none as they are.
TEST(ScriptForms, ExportWritesIsoDates) {
  std::vector<UserRecord> records = ThreeRecords();
  records[1].birthDate = RecordDate{0, 0, 0};
  records[1].expirationDate = RecordDate{31, 13, 99};
  records[2].birthDate = RecordDate{29, 2, 0};
  records[2].expirationDate = RecordDate{123, 4, 5};
  UserBaseFile file(records);
  const Outcome json = Tarvik({"export", "--users", "{users}", "--dates", "iso"}, file.path);
  ASSERT_EQ(json.status, 0) << json.err;
  const std::vector<std::pair<std::string, std::string>> dates = {
      {"1971-12-24", "2099-01-01"}, {"00/00/00", "31/13/99"}, {"2000-02-29", "123/04/05"}};
  std::size_t at = 0;
  for (const auto& [birth, expiration] : dates) {
    SCOPED_TRACE(birth);
    at = json.out.find("\"birthDate\":\"" + birth + "\"", at);
    ASSERT_NE(at, std::string::npos) << json.out;
    at = json.out.find("\"expirationDate\":\"" + expiration + "\"", at);
    ASSERT_NE(at, std::string::npos) << json.out;
  }
  EXPECT_EQ(Lines(json.out), 3);
  const Outcome csv = Tarvik({"export", "--users", "{users}", "--dates", "iso", "--format", "csv"}, file.path);
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_NE(csv.out.find(",Uppsala,Dragarbrunnsgatan 12,Lgh 1102,753 20 Uppsala,Runs the local Amiga echo.,,1971-12-24,"),
            std::string::npos)
      << csv.out;
  EXPECT_NE(csv.out.find(",NORMAL,2099-01-01,10,"), std::string::npos) << csv.out;
  ExpectOutcome(Tarvik({"export", "--users", "{users}", "--dates", "us"}, file.path),
                {2, "", "tarvik: --dates: us not in {dmy,iso} (see tarvik export --help)\n"});
}

// jq's own output is taken as jq reads it: pretty-printed over lines (its
// default), as an array (jq -s), compact in one line (jq -sc), each object
// named by the line it begins on.
TEST(ScriptForms, JsonAsJqWritesIt) {
  const std::string changed =
      "record 2 level: \"101\" -> \"130\"\n"
      "record 2 comment: \"Runs the local Amiga echo.\" -> \"a {brace} and \\\"quote\\\" ][\"\n"
      "record 2 setupFlags: \"deleted,ansi,pause\" -> \"ansi,pause\"\n"
      "record 3 city: \"Uppsala\" -> \"Tartu\"\n";
  const std::vector<UserRecord> records = ThreeRecords();
  const std::vector<UserRecord> after = {
      records[0],
      Changed(records[1], {{"level", "130"}, {"comment", "a {brace} and \"quote\" ]["}, {"setupFlags", "ansi,pause"}}),
      Changed(records[2], {{"city", "Tartu"}})};
  const std::string pretty = Fixture("jq_pretty.json");
  const std::string slurped = Fixture("jq_slurp.json");
  const std::vector<UserRecord> tartu = {records[0], records[1], Changed(records[2], {{"city", "Tartu"}})};
  ExpectImports(records, {
      {"jq's pretty print", {}, pretty, {0, changed, Summary(2, 2, 4, 0, 0)}, after},
      {"jq -s", {}, slurped, {0, changed, Summary(2, 2, 4, 0, 0)}, after},
      {"jq -sc, after blank lines",
       {},
       "\n\n[{\"record\":2,\"level\":130,\"setupFlags\":[\"ansi\",\"pause\"],\"comment\":\"a {brace} and \\\"quote\\\" ][\"},"
       "{\"record\":3,\"city\":\"Tartu\"}]",
       {0, changed, Summary(2, 2, 4, 0, 0)},
       after},
      {"objects side by side on a line, and a CRLF one",
       {},
       "{\"record\":2,\"level\":130,\"setupFlags\":[\"ansi\",\"pause\"],\"comment\":\"a {brace} and \\\"quote\\\" ][\"} "
       "\t{\"record\":3,\"city\":\"Tartu\"}\r\n{\"record\":1}\r\n",
       {0, changed, Summary(3, 2, 4, 0, 1)},
       after},
      {"a damaged object over lines is named by its first line, and cut where the next begins",
       {},
       "{\"record\":1}\n{\n  \"record\": 2,\n  \"level\" 5\n}\n{\"record\":3,\"level\":\n{\"record\":3,\"city\":\"Tartu\"}\n",
       {1, "record 3 city: \"Uppsala\" -> \"Tartu\"\n",
        "tarvik: line 2: not valid JSON: parse error at line 4, column 0: syntax error while parsing object separator - "
        "unexpected number literal; expected ':'\n"
        "tarvik: line 6: not valid JSON: parse error at line 1, column 21: syntax error while parsing value - "
        "unexpected end of input; expected '[', '{', or a literal\n" +
            Summary(4, 1, 1, 2, 1)},
       tartu},
      {"an array of other things than objects, and one not closed",
       {},
       "[1, \"two\", [3], null, {\"record\":3,\"city\":\"Tartu\"},\n{\"record\":2,\"level\"",
       {1, "record 3 city: \"Uppsala\" -> \"Tartu\"\n",
        "tarvik: line 1: not a JSON object\n"
        "tarvik: line 1: not a JSON object\n"
        "tarvik: line 1: not a JSON object\n"
        "tarvik: line 1: not a JSON object\n"
        "tarvik: line 2: not valid JSON: parse error at line 1, column 20: syntax error while parsing object separator - "
        "unexpected end of input; expected ':'\n"
        "tarvik: line 1: the array that begins here is not closed (the input ends inside it)\n" +
            Summary(6, 1, 1, 5, 0)},
       tartu},
      {"a word and a stray bracket between objects",
       {},
       "{\"record\":3,\"city\":\"Tartu\"}\noops\n]\n",
       {1, "record 3 city: \"Uppsala\" -> \"Tartu\"\n",
        "tarvik: line 2: not valid JSON: parse error at line 1, column 1: syntax error while parsing value - invalid "
        "literal; last read: 'o'\n"
        "tarvik: line 3: not valid JSON: parse error at line 1, column 1: syntax error while parsing value - unexpected "
        "']'; expected '[', '{', or a literal\n" +
            Summary(3, 1, 1, 2, 0)},
       tartu},
      {"an empty array", {}, " [ ]\n", {1, "", "tarvik: the input is an empty array: no object to import\n" + Summary(0, 0, 0, 0, 0)}, records},
  });
}

// An object holds 1 MiB at most, whatever its lines: one pretty-printed
// over many lines is passed over whole and said by its first line, and the
// objects of an array on one line longer than that are each taken.
TEST(ScriptForms, JsonObjectsAreBoundedNotTheirLines) {
  constexpr std::size_t kMost = std::size_t{1} << 20;
  const std::vector<UserRecord> records = ThreeRecords();
  // An object of length bytes over many lines, of unknown keys.
  auto longObject = [](std::size_t length) {
    std::string object = "{\n  \"record\": 1";
    const std::string member = ",\n  \"x\": 1";
    while (object.size() + member.size() + 2 <= length) object += member;
    object += std::string(length - 2 - object.size(), ' ');
    return object + "\n}";
  };
  const std::string good = "{\"record\":2,\"level\":7}\n";
  const std::string tooLong = "tarvik: line 1: is longer than 1048576 bytes (1 MiB); passed over\n";
  ExpectOutcome(Tarvik({"import", "--users", "{users}"}, UserBaseFile(records).path, longObject(kMost + 1) + "\n" + good),
                {1, "record 2 level: \"101\" -> \"7\"\n", tooLong + Summary(2, 1, 1, 1, 0)});
  UserBaseFile file(records);
  std::string array = "[";
  std::size_t objects = 0;
  while (array.size() <= kMost + 1000) {
    array += std::string(objects == 0 ? "" : ",") + "{\"record\":" + std::to_string(objects % 3 + 1) +
             ",\"comment\":\"" + std::string(60, 'c') + "\"}";
    ++objects;
  }
  array += "]";
  const Outcome outcome = Tarvik({"import", "--users", "{users}"}, file.path, array);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(Lines(outcome.out), 3) << "the three records' comments";
  const int n = static_cast<int>(objects);
  EXPECT_EQ(outcome.err, Summary(n, 3, 3, 0, n - 3));
}

// CSV as spreadsheets leave it: a cleared column's empty name at the end
// of the header (passed over with its cells, said once), rows of
// separators alone (passed over, counted), and blank cells of fields no
// blank can stand for (left as they were, counted); a blank text is the
// empty text still, blank setup flags none set.
TEST(ScriptForms, CsvAsSpreadsheetsLeaveIt) {
  const std::vector<UserRecord> records = ThreeRecords();
  ExpectImports(records, {
      {"a spreadsheet's file with two empty columns at the end",
       {},
       Fixture("trailing_empty_columns.csv"),
       {0,
        "record 3 level: \"102\" -> \"250\"\n"
        "record 3 birthDate: \"24/12/71\" -> \"01/01/80\"\n",
        "tarvik: line 1: columns 6 and 7 of the header have no name; passed over with their cells\n" +
            Summary(2, 1, 2, 0, 1, false, ", 3 blank cells left as they were, 1 row of separators alone passed over")},
       {records[0], records[1], Changed(records[2], {{"birthDate", "01/01/80"}, {"level", "250"}})}},
      {"blank cells of every kind of field",
       {},
       "record,level,screenHeight,netmailCredit,birthDate,sex,dateFormat,logLevel,defaultProtocol,accessFlags,"
       "exFlagsOn,city,setupFlags\n2, ,,,,,,,,,,,\n",
       {0,
        "record 2 city: \"Uppsala\" -> \"\"\n"
        "record 2 setupFlags: \"deleted,ansi,pause\" -> \"\"\n",
        Summary(1, 1, 2, 0, 0, false, ", 10 blank cells left as they were")},
       {records[0], Changed(records[1], {{"city", ""}, {"setupFlags", ""}}), records[2]}},
      {"a column with no name between others, and blank cells of a line refused",
       {},
       "record,,level\n1,x,\n9,,\n",
       {1, "",
        "tarvik: line 1: column 2 of the header has no name; passed over with its cells\n"
        "tarvik: line 3, field record: 9 is out of range 1..3\n" +
            Summary(2, 0, 0, 1, 1, false, ", 1 blank cell left as it was")},
       records},
      {"a blank record number is refused still", {}, "record,level\n,5\n",
       {1, "", "tarvik: line 2, field record: '' is not a record number\n" + Summary(1, 0, 0, 1, 0)}, records},
  });
}

// Encodings: UTF-16 with its byte order mark (a spreadsheet's "Unicode
// text") read as such with no options; a cp1252 file refused line by line
// as no UTF-8 until --encoding says what it is, and then a byte that is no
// character of it refused by its line; cp437 and latin1 alike.
TEST(ScriptForms, InputInOtherEncodings) {
  const std::vector<UserRecord> records = ThreeRecords();
  auto utf16 = [](const std::string& text, bool little) {
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (const char c : text) {  // ASCII only
      out += little ? std::string{c, '\0'} : std::string{'\0', c};
    }
    return out;
  };
  const std::string malmo = "record 2 city: \"Uppsala\" -> \"Malmö\"\n";
  ExpectImports(records, {
      {"UTF-16 with its mark, tab-separated, from a spreadsheet",
       {},
       Fixture("excel_unicode_text.txt"),
       {0,
        "record 2 city: \"Uppsala\" -> \"Göteborg\"\n"
        "record 2 comment: \"Runs the local Amiga echo.\" -> \"Said \\\"hi\\\" ☺\"\n"
        "record 3 city: \"Uppsala\" -> \"Malmö\"\n"
        "record 3 comment: \"Runs the local Amiga echo.\" -> \"\"\n",
        Summary(2, 2, 4, 0, 0)},
       {records[0], Changed(records[1], {{"city", "Göteborg"}, {"comment", "Said \"hi\" ☺"}}),
        Changed(records[2], {{"city", "Malmö"}, {"comment", ""}})}},
      {"UTF-16 whatever --encoding says", {"--encoding", "cp437"}, utf16("{\"record\":2,\"city\":\"Oulu\"}\n", true),
       {0, "record 2 city: \"Uppsala\" -> \"Oulu\"\n", Summary(1, 1, 1, 0, 0)},
       {records[0], Changed(records[1], {{"city", "Oulu"}}), records[2]}},
      {"UTF-16 big-endian, cut inside its last character", {}, utf16("record,city\n2,Oulu\n3,Oulu", false) + std::string(1, '\0'),
       {1, "record 2 city: \"Uppsala\" -> \"Oulu\"\n", "tarvik: line 3: is not valid UTF-16\n" + Summary(2, 1, 1, 1, 0)},
       {records[0], Changed(records[1], {{"city", "Oulu"}}), records[2]}},
      {"cp1252 without --encoding", {}, Fixture("cp1252.csv"),
       {1, "",
        "tarvik: line 2: is not valid UTF-8; give --encoding (cp1252, latin1 or cp437)\n"
        "tarvik: line 3: is not valid UTF-8; give --encoding (cp1252, latin1 or cp437)\n" +
            Summary(2, 0, 0, 2, 0)},
       records},
      {"cp1252, said", {"--encoding", "cp1252"}, Fixture("cp1252.csv"),
       {1, malmo + "record 2 comment: \"Runs the local Amiga echo.\" -> \"Müller paid £5\"\n",
        "tarvik: line 3: is not valid cp1252\n" + Summary(2, 1, 2, 1, 0)},
       {records[0], Changed(records[1], {{"city", "Malmö"}, {"comment", "Müller paid £5"}}), records[2]}},
      {"latin1, said, takes every byte", {"--encoding", "latin1"}, "record,city\n2,Malm\xF6\n",
       {0, malmo, Summary(1, 1, 1, 0, 0)}, {records[0], Changed(records[1], {{"city", "Malmö"}}), records[2]}},
      {"cp437, said", {"--encoding", "cp437"}, "{\"record\":2,\"city\":\"Malm\x94\"}\n",
       {0, malmo, Summary(1, 1, 1, 0, 0)}, {records[0], Changed(records[1], {{"city", "Malmö"}}), records[2]}},
      {"UTF-8, said", {"--encoding", "utf-8"}, "{\"record\":2,\"city\":\"Malm\x94\"}\n",
       {1, "", "tarvik: line 1: is not valid UTF-8\n" + Summary(1, 0, 0, 1, 0)}, records},
      {"a header that is not UTF-8", {}, "record,cit\xE9\n2,x\n",
       {1, "", "tarvik: line 1: the header line is not valid UTF-8; give --encoding (cp1252, latin1 or cp437)\n" +
                   Summary(1, 0, 0, 1, 0)},
       records},
      {"an encoding not taken", {"--encoding", "ebcdic"}, "",
       {2, "",
        "tarvik: --encoding: ebcdic not in {utf-8,cp1252,latin1,cp437} (see tarvik import --help)\n"},
       records},
  });
}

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
  struct Case {
    const char* fixture;
    std::vector<std::string> args;
    Expected expected;
    std::vector<UserRecord> after;
  };
  const Case cases[] = {
      {"dates_iso.csv", {}, {0, changed, Summary(2, 2, 4, 0, 0)}, dated},
      {"dates_iso.csv", {"--date-order", "mdy"}, {0, changed, Summary(2, 2, 4, 0, 0)}, dated},
      {"dates_us.csv", {"--date-order", "mdy"}, {0, changed, Summary(2, 2, 4, 0, 0)}, dated},
      {"dates_us.csv",
       {},
       {1,
        "record 1 birthDate: \"24/12/71\" -> \"03/09/73\"\n"
        "record 1 expirationDate: \"01/01/99\" -> \"01/03/27\"\n",
        "tarvik: line 3, record 2, field birthDate: '12/24/70' is not a date: there is no month 24\n" +
            Summary(2, 1, 2, 1, 0)},
       {Changed(records[0], {{"birthDate", "03/09/73"}, {"expirationDate", "01/03/27"}}), records[1], records[2]}},
      {"dates_iso.csv",
       {"--date-order", "ydm"},
       {2, "", "tarvik: --date-order: ydm not in {dmy,mdy,ymd} (see tarvik import --help)\n"},
       records},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + (c.args.empty() ? "" : " " + c.args.back()));
    UserBaseFile file(records);
    std::vector<std::string> args = {"import", "--users", "{users}"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ExpectOutcome(Tarvik(args, file.path, Fixture(c.fixture)), c.expected);
    EXPECT_EQ(file.Bytes(), UserBaseBytes(c.after));
  }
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

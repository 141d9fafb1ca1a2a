// stats: the counts of a small base worked out by hand, as JSON, CSV and
// text with bars, and from the built binary (--where, --as-of, bars of
// blocks on a UTF-8 terminal and of '#' into a pipe).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "command_support.h"
#include "pty_harness.h"
#include "query/base_stats.h"
#include "user_base_support.h"

namespace {

UserRecord Counted(std::initializer_list<std::pair<const char*, std::string>> values) {
  UserRecord record{};
  for (const auto& [field, value] : values) {
    std::string why;
    EXPECT_TRUE(SetFieldFromText(*FindRecordField(field), value, record.Bytes(), why)) << field << ": " << why;
  }
  return record;
}

const CalendarDay kDay{2027, 1, 15};

std::vector<UserRecord> Base() {
  std::vector<UserRecord> base = {
      // Expired five days ago; born in the 1970s.
      Counted({{"level", "10"}, {"accessFlags", AccessFlagsText("A")}, {"setupFlags", "ansi"}, {"expirationDate", "10/01/27"},
               {"birthDate", "09/03/73"}}),
      // Expires today: this month; 31/12/99 is 1999, not 2099.
      Counted({{"level", "10"}, {"accessFlags", AccessFlagsText("AC")}, {"setupFlags", "ansi,pause"},
               {"expirationDate", "15/01/27"}, {"birthDate", "31/12/99"}}),
      // Expires in the twelfth month from this one; no birth date.
      Counted({{"level", "100"}, {"accessFlags", AccessFlagsText("C")}, {"exFlagsOn", AccessFlagsText("B")}, {"expirationDate", "31/12/27"}}),
      // Flagged deleted: counted as a record and as deleted, nothing else.
      Counted({{"level", "100"}, {"accessFlags", AccessFlagsText("Z")}, {"setupFlags", "deleted,quiet"},
               {"expirationDate", "01/01/27"}, {"birthDate", "01/01/80"}}),
      // Expires in the thirteenth month: not counted; born on a leap day.
      Counted({{"level", "65535"}, {"accessFlags", AccessFlagsText("6")}, {"exFlagsOff", AccessFlagsText("6")}, {"setupFlags", "hotKeys"},
               {"expirationDate", "01/01/28"}, {"birthDate", "29/02/00"}}),
      // No expiration date; born the day after today's date: 1927.
      Counted({{"level", "0"}, {"birthDate", "16/01/27"}}),
  };
  // Stored dates that are no dates: month 13, a year byte over 99.
  UserRecord odd = Counted({{"level", "50"}});
  odd.expirationDate = RecordDate{1, 13, 27};
  odd.birthDate = RecordDate{1, 1, 120};
  base.push_back(odd);
  return base;
}

BaseStats CountedBase() {
  BaseStats stats(kDay);
  for (const UserRecord& record : Base()) stats.Count(record.Bytes());
  return stats;
}

std::string FlagCounts(std::initializer_list<std::pair<char, int>> held) {
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456";
  std::string out;
  for (char c : letters) {
    int count = 0;
    for (const auto& [flag, n] : held) {
      if (flag == c) count = n;
    }
    out += std::string(out.empty() ? "" : ",") + "\"" + c + "\":" + std::to_string(count);
  }
  return "{" + out + "}";
}

const std::string kJson =
    "{\"records\":7,\"deleted\":1,\"levels\":{\"0\":1,\"10\":2,\"50\":1,\"100\":1,\"65535\":1},"
    "\"accessFlags\":" + FlagCounts({{'A', 2}, {'C', 2}, {'6', 1}}) +
    ",\"exFlagsOn\":" + FlagCounts({{'B', 1}}) + ",\"exFlagsOff\":" + FlagCounts({{'6', 1}}) +
    ",\"setupFlags\":{\"deleted\":0,\"ansi\":2,\"pause\":1,\"scrnClr\":0,\"hotKeys\":1,\"ibmChr\":0,\"fsEdit\":0,"
    "\"noKill\":0,\"ignoreDl\":0,\"attentn\":0,\"noTops\":0,\"hidden\":0,\"quiet\":0,\"avatar0\":0,\"avtPlus\":0,"
    "\"guest\":0,\"pgPrior\":0,\"locOnly\":0,\"multiLog\":0,\"freeChat\":0,\"noRip\":0},\"expired\":1,"
    "\"expiring\":{\"2027-01\":1,\"2027-02\":0,\"2027-03\":0,\"2027-04\":0,\"2027-05\":0,\"2027-06\":0,"
    "\"2027-07\":0,\"2027-08\":0,\"2027-09\":0,\"2027-10\":0,\"2027-11\":0,\"2027-12\":1},"
    "\"birthDecades\":{\"1920\":1,\"1970\":1,\"1990\":1,\"2000\":1,\"none\":2}}\n";

std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

TEST(Stats, ASmallBaseCountedByHand) {
  const BaseStats stats = CountedBase();
  EXPECT_EQ(StatsJson(stats), kJson);

  const std::string csv = StatsCsv(stats);
  EXPECT_EQ(csv.substr(0, csv.find("accessFlags,")),
            "table,key,count\r\nrecords,,7\r\ndeleted,,1\r\nlevels,0,1\r\nlevels,10,2\r\nlevels,50,1\r\n"
            "levels,100,1\r\nlevels,65535,1\r\n");
  EXPECT_NE(csv.find("\r\naccessFlags,A,2\r\naccessFlags,B,0\r\naccessFlags,C,2\r\n"), std::string::npos);
  EXPECT_NE(csv.find("\r\nsetupFlags,noRip,0\r\nexpired,,1\r\nexpiring,2027-01,1\r\n"), std::string::npos);
  EXPECT_EQ(csv.substr(csv.find("expiring,2027-12")),
            "expiring,2027-12,1\r\nbirthDecades,1920,1\r\nbirthDecades,1970,1\r\nbirthDecades,1990,1\r\n"
            "birthDecades,2000,1\r\nbirthDecades,none,2\r\n");
  // One row a count: 2 of its own, the levels held, 3 x 32 flags, 21
  // setup flags, expired, 12 months, the decades and none, and the header.
  EXPECT_EQ(Lines(csv), 1 + 2 + 5 + 96 + 21 + 1 + 12 + 5);

  // The text: the counts, then bars scaled to each table's largest count,
  // the flags no caller holds left out, within 80 columns.
  const std::string text = StatsText(stats, "#");
  const std::vector<std::string> lines = TextLines(text);
  const std::vector<std::string> head(lines.begin(), lines.begin() + 11);
  const std::string bar56(56, '#');
  const std::string bar28 = std::string(28, '#') + std::string(28, ' ');
  EXPECT_EQ(head, (std::vector<std::string>{
                      "Records                      7",
                      "Flagged deleted              1",
                      "Not deleted                  6  (the callers counted below)",
                      "Expired                      1  (expiration date before 2027-01-15)",
                      "",
                      "Callers by level",
                      "  0         " + bar28 + "         1",
                      "  10        " + bar56 + "         2",
                      "  50        " + bar28 + "         1",
                      "  100       " + bar28 + "         1",
                      "  65535     " + bar28 + "         1",
                  }));
  EXPECT_NE(text.find("\nEx-flags on\n  B         " + bar56 + "         1\n\nEx-flags off\n"), std::string::npos);
  EXPECT_NE(text.find("\nExpiring, by month\n  2027-01   " + bar56 + "         1\n  2027-02   " +
                      std::string(56, ' ') + "         0\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n  none      " + bar56 + "         2\n"), std::string::npos);
  for (const std::string& line : lines) EXPECT_LE(line.size(), 79U) << line;

  // A table no caller is in says so; a count above none has a block.
  BaseStats one(kDay);
  std::vector<UserRecord> many(200, Counted({{"level", "10"}}));
  many.push_back(Counted({{"level", "20"}}));
  for (const UserRecord& record : many) one.Count(record.Bytes());
  const std::string scaled = StatsText(one, "\xe2\x96\x88");
  EXPECT_NE(scaled.find("\nAccess flags\n  (none)\n"), std::string::npos);
  std::string blocks;
  for (int k = 0; k < 56; ++k) blocks += "\xe2\x96\x88";
  EXPECT_NE(scaled.find("\n  10        " + blocks + "       200\n  20        \xe2\x96\x88" + std::string(55, ' ') +
                        "         1\n"),
            std::string::npos);
}

TEST(Stats, TheCommandCountsTheBaseOrTheRecordsChosen) {
  UserBaseFile file(Base());
  const Outcome json = Tarvik({"stats", "--as-of", "2027-01-15", "--format", "json", "--users", "{users}"}, file.path);
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, kJson);
  EXPECT_EQ(json.err, "");
  const Outcome csv = Tarvik({"stats", "--as-of", "2027-01-15", "--format", "csv", "--users", "{users}"}, file.path);
  EXPECT_EQ(csv.out, StatsCsv(CountedBase()));
  // Into a pipe the bars are '#'.
  const Outcome text = Tarvik({"stats", "--as-of", "2027-01-15", "--users", "{users}"}, file.path);
  EXPECT_EQ(text.out, StatsText(CountedBase(), "#"));

  const Outcome chosen =
      Tarvik({"stats", "--as-of", "2027-01-15", "--where", "level = 10", "--format", "json", "--users", "{users}"},
             file.path);
  const nlohmann::json counted = nlohmann::json::parse(chosen.out);
  EXPECT_EQ(counted["records"], 2);
  EXPECT_EQ(counted["deleted"], 0);
  EXPECT_EQ(counted["levels"], nlohmann::json::parse("{\"10\":2}"));
  EXPECT_EQ(counted["expired"], 1);
  EXPECT_EQ(counted["expiring"]["2027-01"], 1);

  // A month on, the day expired and expiring are judged by.
  const Outcome later =
      Tarvik({"stats", "--as-of", "2027-02-01", "--format", "json", "--users", "{users}"}, file.path);
  const nlohmann::json month = nlohmann::json::parse(later.out);
  EXPECT_EQ(month["expired"], 2);
  EXPECT_EQ(month["expiring"].begin().key(), "2027-02");
  EXPECT_EQ(month["expiring"]["2027-12"], 1);
  EXPECT_EQ(month["expiring"]["2028-01"], 1);
}

TEST(Stats, BarsAreBlocksOnAUtf8TerminalAndHashesOtherwise) {
  UserBaseFile file(Base());
  for (const bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "C locale");
    std::vector<std::string> env;
    if (!utf8) env.push_back("LC_ALL=C");
    ChildProgram stats =
        ChildProgram::InPty({TARVIK_BINARY, "stats", "--as-of", "2027-01-15", "--users", file.path}, 80, 25, env);
    EXPECT_EQ(stats.WaitExit(), 0);
    const std::string bar = utf8 ? "\xe2\x96\x88\xe2\x96\x88\xe2\x96\x88" : "###";
    EXPECT_NE(stats.output().find("  10        " + bar), std::string::npos) << stats.output();
    EXPECT_EQ(stats.output().find(utf8 ? "#" : "\xe2\x96\x88"), std::string::npos);
  }
}

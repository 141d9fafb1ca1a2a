// The condition language: which records each expression chooses, at the
// edge of every comparison, and what is said of an expression that is no
// condition, where, in words and column.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "query/condition.h"
#include "records/field_codec.h"
#include "records/user_record.h"
#include "test_host.h"

namespace {

// Parses condition expressions and checks two things: which records a good one matches, and the
// exact message, with its column, that a bad one gets. Records are built in memory from field
// texts; Chosen parses an expression, runs it over a fresh set of seven and returns the numbers of
// those that match, which the first test compares with a table. The other tests call
// Condition::Parse themselves and read the ConditionProblem it fills. This fixed day stands in for
// the clock, so results don't drift: a birth date of 03/01/27 falls on it and is read as 2027,
// while 04/01/27 would lie after it and is read as 1927.
const CalendarDay kToday{2027, 1, 3};

// A record with every byte zero but the fields given, in their text forms.
UserRecord Record(std::initializer_list<std::pair<const char*, std::string>> values) {
  // The braces zero the whole record, and the expected lists count on that: a record given no sex
  // is chosen by "sex < male", and one given no birth date by "birthDate = none".
  UserRecord record{};
  for (const auto& [name, value] : values) {
    std::string why;
    // Every name must be one that FindRecordField finds, as its result is dereferenced at once. A
    // refused value throws with the reason; carrying on would leave the field as it was and show
    // up only as a puzzling difference in some list of chosen records.
    if (!SetFieldFromText(*FindRecordField(name), value, record.Bytes(), why)) throw std::runtime_error(why);
  }
  return record;
}

// Seven callers, each field at the edges the comparisons meet.
std::vector<UserRecord> Base() {
  // The order is part of the tests: the tables name records by their place here, counted from 1,
  // so a new record belongs at the end, and every expected list must then be checked for it. The
  // values are picked to tell rules apart. With levels 99 and 100, "level >= 99" must choose both
  // records 2 and 3; compared as texts, "100" would sort before "99" and record 3 would be lost.
  std::vector<UserRecord> base = {
      Record({{"name", "\xc3\x85sa \xc3\x96" "berg"}, {"city", "Tampere"}, {"level", "10"}, {"sex", "FEMALE"},
              {"birthDate", "09/03/73"}, {"expirationDate", "00/00/00"}, {"accessFlags", AccessFlagsText("A")},
              {"setupFlags", "ansi"}, {"screenHeight", "-1"}, {"defaultProtocol", "Z"}}),
      Record({{"name", "Bob O'Brien"}, {"city", "New York"}, {"level", "99"}, {"sex", "MALE"},
              {"birthDate", "31/12/99"}, {"expirationDate", "01/02/27"}, {"accessFlags", AccessFlagsText("AC")},
              {"setupFlags", "deleted"}, {"screenHeight", "0"}, {"defaultProtocol", "z"}}),
      Record({{"name", "carl"}, {"city", "tampere"}, {"level", "100"}, {"sex", "UNKNOWN"}, {"birthDate", "03/01/27"},
              {"expirationDate", "31/01/27"}, {"accessFlags", AccessFlagsText("C5")},
              {"setupFlags", "pause,hotKeys"}, {"netmailCredit", "4294967295"}, {"comment", "moved to Tampere"}}),
      Record({{"name", "Dora"}, {"city", "Turku"}, {"level", "65535"}, {"sex", "7"}, {"birthDate", "04/01/27"},
              {"expirationDate", "01/02/27"}, {"setupFlags", "deleted,noRip"}, {"exFlagsOn", AccessFlagsText("5")}}),
      Record({{"name", "eve \"quoted\""}, {"city", "\xc3\x85" "bo"}, {"level", "0"}, {"sex", "FEMALE"},
              {"birthDate", "29/02/00"}, {"expirationDate", "02/02/27"}, {"accessFlags", AccessFlagsText("")}}),
      Record({{"name", "Frank"}, {"city", ""}, {"level", "50"}, {"expirationDate", "31/12/26"}, {"screenHeight", "32767"}}),
  };
  // A stored date that is no date: month 13.
  UserRecord odd = Record({{"name", "Gus"}, {"level", "50"}});
  // Day, month, year, set directly instead of through the text form. Such a date counts as neither
  // none nor a day: record 7 is chosen by "expirationDate != none" and "expirationDate !=
  // 01/02/27", but by no comparison of order, neither "< 2027-02-01" nor "> 01/02/27".
  odd.expirationDate = RecordDate{15, 13, 27};
  // A year byte beyond two digits. Read as 1900 + 120 it would be 2020 and "birthDate >=
  // 2000-01-01" would choose this record; the expected list, 3 and 5, says it must not. It is not
  // none either, as "birthDate = none" chooses record 6 alone.
  odd.birthDate = RecordDate{1, 1, 120};
  base.push_back(odd);
  return base;
}

// The record numbers (1-based) that the expression chooses.
std::vector<int> Chosen(const std::string& expression) {
  ConditionProblem problem;
  const std::optional<Condition> condition = Condition::Parse(expression, kToday, problem);
  if (!condition) {
    // Without this failure an expression that no longer parses would pass wherever no record is
    // expected, as with "level > 65535", because the empty list returned below would equal the
    // expected one.
    ADD_FAILURE() << expression << ": " << problem.Text();
    return {};
  }
  // The condition keeps its source text unchanged, including the case of keywords and the outer
  // blanks and tabs of "  level\t=\t50  ".
  EXPECT_EQ(condition->text(), expression);
  std::vector<int> chosen;
  const std::vector<UserRecord> base = Base();
  for (std::size_t i = 0; i < base.size(); ++i) {
    // Matches takes the index from 0, while the field "record" and the lists count from 1: index 0
    // is what "record = 1" chooses.
    if (condition->Matches(base[i].Bytes(), static_cast<std::int32_t>(i))) chosen.push_back(static_cast<int>(i) + 1);
  }
  return chosen;
}

// Each row is an expression and the records it must choose. Where a row settles how an expression
// is read, the other reading gives another list: "level = 10 or level = 99 and deleted" chooses 1
// and 2, since "and" binds first; were "or" to bind first, record 1, which is not deleted, would
// drop out and leave only 2.
TEST(Condition, EachExpressionChoosesItsRecords) {
  struct Case {
    const char* expression;
    // In ascending order, as Chosen collects them; the comparison of vectors is sensitive to
    // order.
    std::vector<int> chosen;
  };
  const Case cases[] = {
      // Numbers, at and past each edge.
      {"level >= 100", {3, 4}},
      {"level > 100", {4}},
      {"level >= 99", {2, 3, 4}},
      {"level < 10", {5}},
      {"level <= 10", {1, 5}},
      {"level = 65535", {4}},
      {"level != 10", {2, 3, 4, 5, 6, 7}},
      {"level > 65535", {}},
      {"level >= -1", {1, 2, 3, 4, 5, 6, 7}},
      {"level=0", {5}},
      {"level = \"99\"", {2}},
      {"screenHeight < 0", {1}},
      {"screenHeight >= 32767", {6}},
      {"netmailCredit > 4294967294", {3}},
      {"record = 1", {1}},
      {"record > 6", {7}},
      {"record <= 1", {1}},
      {"record < 1", {}},
      // Texts, folded as the find folds them, and ordered alike.
      {"city = tampere", {1, 3}},
      {"city = TAMPERE", {1, 3}},
      {"city != Tampere", {2, 4, 5, 6, 7}},
      {"city = \"New York\"", {2}},
      {"city = \"\"", {6, 7}},
      {"city < b", {6, 7}},
      {"city >= tampere", {1, 3, 4, 5}},
      {"city > \xc3\xa5" "bo", {}},
      {"city = \xc3\xa5" "BO", {5}},
      {"name = \"eve \"\"quoted\"\"\"", {5}},
      {"name = \"Bob O'Brien\"", {2}},
      {"name ~ \xc3\xb6" "B", {1}},
      {"city ~ YORK", {2}},
      {"city ~ e", {1, 2, 3}},
      {"any ~ tamp", {1, 3}},
      {"any ~ \"o'b\"", {2}},
      // Fields that are no text: their text form.
      {"birthDate ~ /27", {3, 4}},
      // Choice words in any case, as their values; a number too.
      {"sex = female", {1, 5}},
      {"sex = 2", {1, 5}},
      {"sex > MALE", {1, 4, 5}},
      {"sex = 7", {4}},
      {"sex < male", {3, 6, 7}},
      {"defaultProtocol = Z", {1, 2}},
      {"defaultProtocol = z", {1, 2}},
      // Dates, in 20YY for an expiration date, and in the latest century
      // that does not put a birth date after today.
      {"expirationDate = none", {1}},
      {"expirationDate = 00/00/00", {1}},
      {"expirationDate != none", {2, 3, 4, 5, 6, 7}},
      {"expirationDate < 2027-02-01", {3, 6}},
      {"expirationDate <= 2027-02-01", {2, 3, 4, 6}},
      {"expirationDate <= 01/02/27", {2, 3, 4, 6}},
      {"expirationDate = 01/02/2027", {2, 4}},
      {"expirationDate > 01/02/27", {5}},
      {"expirationDate != 01/02/27", {1, 3, 5, 6, 7}},
      {"expirationDate >= 2026-12-31", {2, 3, 4, 5, 6}},
      {"birthDate = 2027-01-03", {3}},
      {"birthDate = 1927-01-04", {4}},
      {"birthDate < 1974-01-01", {1, 4}},
      {"birthDate >= 2000-01-01", {3, 5}},
      {"birthDate = 29/02/00", {5}},
      {"birthDate = none", {6}},
      // Flags.
      {"accessFlags has c", {2, 3}},
      {"accessFlags has A", {1, 2}},
      {"accessFlags has 5", {3}},
      {"exFlagsOn has 5", {4}},
      {"setupFlags has PAUSE", {3}},
      {"setupFlags has noRip", {4}},
      {"deleted", {2, 4}},
      {"DELETED", {2, 4}},
      {"not deleted", {1, 3, 5, 6, 7}},
      {"accessFlags = A-------------------------------", {1}},
      {"accessFlags != --------------------------------", {1, 2, 3}},
      {"setupFlags = hotKeys,pause", {3}},
      {"setupFlags = \"\"", {5, 6, 7}},
      {"accessFlags ~ C", {2, 3}},
      // Joined: not before and before or; parentheses; keywords in any case.
      {"level >= 100 and not deleted", {3}},
      {"deleted or sex = female", {1, 2, 4, 5}},
      {"level = 10 or level = 99 and deleted", {1, 2}},
      {"(level = 10 or level = 99) and not deleted", {1}},
      {"not (level = 10 or city ~ e)", {4, 5, 6, 7}},
      {"NOT deleted AND record = 1 Or record = 7", {1, 7}},
      {"not not deleted", {2, 4}},
      {"((((deleted))))", {2, 4}},
      {"  level\t=\t50  ", {6, 7}},
  };
  for (const Case& c : cases) EXPECT_EQ(Chosen(c.expression), c.chosen) << c.expression;
}

// Columns count from 1, and an expression that ends too soon is reported just past its last
// character, blanks included: "level >=" has 8 characters and gives column 9, and with a blank
// after it column 10. In the row with the two-byte letter, the lone '!' is the 24th character but
// the 25th byte, and 24 is expected. For "level = abc \"x" the bad number at column 9 is told, not
// the unclosed quote at column 13.
TEST(Condition, AnExpressionThatIsNoneSaysWhereAndWhatWasExpected) {
  struct Case {
    std::string expression;
    const char* said;
  };
  const Case cases[] = {
      {"", "column 1: a condition"},
      {"   ", "column 4: a condition"},
      {"level >= and", "column 10: a value after '>='"},
      {"level >=", "column 9: a value after '>='"},
      {"level >= ", "column 10: a value after '>='"},
      {"level >= )", "column 10: a value after '>='"},
      {"level = 5 and", "column 14: a condition after 'and'"},
      {"level = 5 or or", "column 14: a condition after 'or'"},
      {"not", "column 4: a condition after 'not'"},
      {"= 5", "column 1: a condition"},
      {"\"level\" = 5", "column 1: a condition"},
      {"levle = 3", "column 1: 'levle' is no field; did you mean `level`?"},
      {"Level = 3", "column 1: 'Level' is no field; did you mean `level`?"},
      {"recrod > 5", "column 1: 'recrod' is no field; did you mean `record`?"},
      {"xyzzy = 3", "column 1: 'xyzzy' is no field (tarvik fields lists them)"},
      {"level", "column 6: a comparison (=, !=, <, <=, >, >= or ~) after 'level'"},
      {"level 5", "column 7: a comparison (=, !=, <, <=, >, >= or ~) after 'level'"},
      {"level has C",
       "column 7: a comparison (=, !=, <, <=, >, >= or ~) after 'level' ('has' is for accessFlags, exFlagsOn, "
       "exFlagsOff and setupFlags)"},
      {"accessFlags < A", "column 13: 'has', '=', '!=' or '~' after 'accessFlags' (flags have no order)"},
      {"setupFlags", "column 11: 'has', '=', '!=' or '~' after 'setupFlags'"},
      {"(level = 5", "column 11: ')' to close the '(' at column 1"},
      {"level = 5)", "column 10: 'and', 'or' or the end of the condition"},
      {"level = 5 city = x", "column 11: 'and', 'or' or the end of the condition"},
      {"(level = 5 x", "column 12: 'and', 'or' or ')'"},
      {"deleted = 1", "column 9: 'and', 'or' or the end of the condition"},
      {"city = \"abc", "column 12: a '\"' to end the text begun at column 8"},
      {"level ! 5", "column 7: '!=', not a lone '!'"},
      // The first problem in reading order is told.
      {"level = abc \"x", "column 9: a whole number after '=', not 'abc'"},
      {"level = 5 and ! ", "column 15: '!=', not a lone '!'"},
      {"level = 1.5", "column 9: a whole number after '=', not '1.5'"},
      {"record ~ 5", "column 8: a comparison (=, !=, <, <=, > or >=) after 'record'"},
      {"record = x", "column 10: a whole number after '=', not 'x'"},
      {"sex = x", "column 7: UNKNOWN, MALE, FEMALE or a number after '=', not 'x'"},
      {"logLevel < x", "column 12: FRIEND, NORMAL, SUSPICIOUS, DANGEROUS or a number after '<', not 'x'"},
      {"defaultProtocol = xy", "column 19: a letter or a number after '=', not 'xy'"},
      {"city ~ \"\"", "column 8: a text that is not empty after '~'"},
      {"city ~", "column 7: a text after '~'"},
      {"any = 3", "column 5: '~' after 'any'"},
      {"any ~ and", "column 7: a text after '~'"},
      {"accessFlags has CD", "column 17: a flag letter (A to Z or 1 to 6) after 'has', not 'CD'"},
      {"accessFlags has 7", "column 17: a flag letter (A to Z or 1 to 6) after 'has', not '7'"},
      {"accessFlags has", "column 16: a flag letter after 'has'"},
      {"setupFlags has foo", "column 16: a setup flag's name after 'has', not 'foo' (tarvik fields lists them)"},
      {"accessFlags = ABC",
       "column 15: 32 flag characters after '=': is 3 characters long, not 32 (a letter or - for each flag)"},
      {"setupFlags = ansi,foo", "column 14: setup flag names after '=': 'foo' is no setup flag"},
      {"expirationDate < none", "column 18: a date after '<' (none is before or after no date)"},
      {"expirationDate >= 00/00/00", "column 19: a date after '>=' (none is before or after no date)"},
      {"expirationDate < 31/13/27",
       "column 18: a date (or none) after '<': '31/13/27' is not a date: there is no month 13"},
      // Columns count characters, not bytes; one past the end when the
      // expression ends too soon.
      {"city = \"\xc3\x85" "bo\" and level ! 5", "column 24: '!=', not a lone '!'"},
      {"city = \"\xc3\x85" "bo\" and", "column 17: a condition after 'and'"},
      {"city = \"\xe6\x97\xa5\"", "column 8: a text after '=': holds the character U+65E5, which code page 437 has not"},
  };
  for (const Case& c : cases) {
    // A new problem for each row, so that a message left from the row before cannot pass for this
    // one's.
    ConditionProblem problem;
    EXPECT_FALSE(Condition::Parse(c.expression, kToday, problem).has_value()) << c.expression;
    // The whole message is compared, so a change of wording in the parser needs the same change in
    // the table.
    EXPECT_EQ(problem.Text(), c.said) << c.expression;
  }
}

TEST(Condition, NotAndParenthesesNestSixtyFourDeep) {
  std::string nots;
  // Exactly as many levels as are allowed; the tests below add one more to step over the limit.
  for (int k = 0; k < Condition::kDeepest; ++k) nots += "not ";
  ConditionProblem problem;
  const std::optional<Condition> even = Condition::Parse(nots + "deleted", kToday, problem);
  ASSERT_TRUE(even.has_value()) << problem.Text();
  // An even number of nots cancels out, so the result is that of "deleted" alone, which holds for
  // record 2. Were kDeepest odd, this expectation would turn round.
  EXPECT_TRUE(even->Matches(Base()[1].Bytes(), 1));
  EXPECT_FALSE(Condition::Parse(nots + "not deleted", kToday, problem).has_value());
  // The 64 nots, each with its blank, take 4 * 64 = 256 columns, so the 65th begins at column 257.
  EXPECT_EQ(problem.Text(), "column 257: no more than 64 levels of '(' and 'not'");

  const std::string open(static_cast<std::size_t>(Condition::kDeepest), '(');
  const std::string close(static_cast<std::size_t>(Condition::kDeepest), ')');
  ASSERT_TRUE(Condition::Parse(open + "deleted" + close, kToday, problem).has_value()) << problem.Text();
  EXPECT_FALSE(Condition::Parse("(" + open + "deleted" + close + ")", kToday, problem).has_value());
  // The parentheses stand side by side, so the 65th opening one is at column 65, and it is the one
  // refused.
  EXPECT_EQ(problem.Text(), "column 65: no more than 64 levels of '(' and 'not'");

  // A long chain of or is no nesting: it is one joining.
  std::string chain = "record = 1";
  // This makes 5000 comparisons with 4999 "or"s between them, far past the 64 levels, and it must
  // still parse.
  for (int k = 2; k <= 5000; ++k) chain += " or record = " + std::to_string(k);
  const std::optional<Condition> wide = Condition::Parse(chain, kToday, problem);
  ASSERT_TRUE(wide.has_value()) << problem.Text();
  // Index 4999 is record 5000, which only the last comparison matches, so the whole chain has to
  // be evaluated. The index may go past the seven records because "record" depends on the number
  // passed and not on the bytes. Index 5000 is record 5001, which the chain does not name.
  EXPECT_TRUE(wide->Matches(Base()[0].Bytes(), 4999));
  EXPECT_FALSE(wide->Matches(Base()[0].Bytes(), 5000));
}

}  // namespace

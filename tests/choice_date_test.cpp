// The choice fields (J, L, R, X), which cycle one step per press, and the
// date fields (H, Z), which take six digits and store them by the user's
// date format.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "screen_rows.h"
#include "state/module_state.h"
#include "test_host.h"

namespace {

enum class Choice { sex, dateFormat, logLevel };

void SetChoice(UserRecord& record, Choice field, unsigned value) {
  switch (field) {
    case Choice::sex: record.sex = static_cast<std::uint8_t>(value); break;
    case Choice::dateFormat: record.dateFormat = static_cast<std::uint8_t>(value); break;
    case Choice::logLevel: record.logLevel.Set(static_cast<std::uint16_t>(value)); break;
  }
}

unsigned GetChoice(const UserRecord& record, Choice field) {
  switch (field) {
    case Choice::sex: return record.sex;
    case Choice::dateFormat: return record.dateFormat;
    case Choice::logLevel: return record.logLevel.Get();
  }
  return 0;
}

// The date format texts as the screen shows them: pairs in colour 3,
// slashes in colour 7, then two blanks.
RowCells DateFormatCells(const char* a, const char* b, const char* c) {
  return RowCells().Add(a, '3').Add("/", '7').Add(b, '3').Add("/", '7').Add(c, '3').Blanks(2, '3');
}

TEST(ChoiceFields, EachPressStepsToTheNextValueOfItsSet) {
  struct Case {
    char key;
    Choice field;
    unsigned start;
    unsigned expected;
  } cases[] = {
      {'J', Choice::sex, 0, 1},          {'j', Choice::sex, 1, 2},          {'J', Choice::sex, 2, 0},
      {'J', Choice::sex, 3, 0},          {'J', Choice::sex, 7, 0},          {'J', Choice::sex, 255, 0},
      {'L', Choice::dateFormat, 0, 1},   {'l', Choice::dateFormat, 1, 2},   {'L', Choice::dateFormat, 2, 0},
      {'L', Choice::dateFormat, 9, 0},   {'L', Choice::dateFormat, 255, 0}, {'R', Choice::logLevel, 0, 1},
      {'r', Choice::logLevel, 1, 2},     {'R', Choice::logLevel, 2, 3},     {'R', Choice::logLevel, 3, 0},
      {'R', Choice::logLevel, 4, 0},     {'R', Choice::logLevel, 65535, 0}, {'R', Choice::logLevel, 256, 0},
  };
  const char* sexTexts[] = {"UNKNOWN ", "MALE    ", "FEMALE  "};
  const RowCells formatTexts[] = {DateFormatCells("MM", "DD", "YY"), DateFormatCells("YY", "DD", "MM"),
                                  DateFormatCells("DD", "MM", "YY")};
  // Colour codes as bytes: 3 before each pair, 7 before each slash.
  const char* formatBytes[] = {"\x03MM\x07/\x03" "DD\x07/\x03YY  ", "\x03YY\x07/\x03" "DD\x07/\x03MM  ",
                               "\x03" "DD\x07/\x03MM\x07/\x03YY  "};
  const char* logTexts[] = {"FRIEND    ", "NORMAL    ", "SUSPICIOUS", "DANGEROUS "};

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.key) + " from " + std::to_string(c.start));
    UserRecord record = SampleRecord(5);
    SetChoice(record, c.field, c.start);
    TestHost t({record});
    t.keys.Type(std::string("\r") + c.key);
    ASSERT_EQ(t.Run(), kScriptEnded);

    EXPECT_EQ(GetChoice(userRecord, c.field), c.expected);
    EXPECT_EQ(recordChanged, 1);
    int row = 0;
    RowCells line;
    switch (c.field) {
      case Choice::sex:
        row = 6;
        line.Add("J ", '2').Add("Sex........", '7').Add(" ", '3').Add(sexTexts[c.expected], '3');
        EXPECT_STREQ(sexText, sexTexts[c.expected]);
        break;
      case Choice::dateFormat: {
        row = 7;
        line.Add("L ", '2').Add("Date Fmt...", '7').Add(" ", '3');
        const RowCells& text = formatTexts[c.expected];
        line.Append(text).Blanks(3, '3');  // the five colour codes count in the width of 18
        EXPECT_STREQ(dateFormatText, formatBytes[c.expected]);
        break;
      }
      case Choice::logLevel:
        row = 11;
        line.Add("R ", '2').Add("Log Level..", '7').Add(" ", '3').Add(logTexts[c.expected], '3').Blanks(4, '3');
        EXPECT_STREQ(logLevelText, logTexts[c.expected]);
        break;
    }
    const Screen& shown = t.display.snapshots.back();
    EXPECT_TRUE(RowShows(shown, row, 49, line));
    // The rest of the row is the record view's, and the line ends with a
    // carriage return.
    const int end = 49 + static_cast<int>(line.text.size());
    EXPECT_TRUE(SameCells(shown, t.display.snapshots[1], row, end, 80));
    EXPECT_TRUE(SameCells(shown, t.display.snapshots[1], row, 1, 48));
    EXPECT_EQ(shown.CursorColumn(), 1);
    EXPECT_EQ(shown.CursorRow(), row);
  }
}

RowCells ProtocolLine(const char* text) {
  return RowCells().Add("X ", '2').Add("DefaultProt", '7').Add(" ", '3').Add(text, '3').Blanks(4, '3');
}

TEST(ChoiceFields, TheProtocolCycleRunsOnAcrossRecordsWhateverTheyHold) {
  UserRecord first = SampleRecord(6);
  first.defaultProtocol = 'Z';
  UserRecord second = SampleRecord(7);
  second.defaultProtocol = 'Z';
  TestHost t({first, second});
  t.keys.Type("\rXXX");
  t.keys.Type("\x1B\r");  // save
  t.keys.Type("+\rX");    // the next record, edit mode again
  ASSERT_EQ(t.Run(), kScriptEnded);

  const auto& shots = t.display.snapshots;
  // browse, edit, three X, question, "Writing Record", browse, next record,
  // edit, X
  ASSERT_EQ(shots.size(), 11U);
  EXPECT_TRUE(RowShows(shots[2], 14, 49, ProtocolLine("Y-MODEM   ")));
  EXPECT_TRUE(RowShows(shots[3], 14, 49, ProtocolLine("Z-MODEM   ")));
  EXPECT_TRUE(RowShows(shots[4], 14, 49, ProtocolLine("ZEDZAP 8k ")));
  EXPECT_EQ(Cells(shots[8], 14, 63, 63), "Z");  // what the next record holds
  EXPECT_TRUE(RowShows(shots[10], 14, 49, ProtocolLine("X-MODEM   ")));
  EXPECT_EQ(Cells(shots[10], 14, 77, 79), "  \xBA");
  EXPECT_EQ(shots[10].CursorColumn(), 1);

  EXPECT_EQ(t.StoredRecord(0).defaultProtocol, 'A');
  EXPECT_EQ(userRecord.defaultProtocol, 'X');
  EXPECT_EQ(recordChanged, 1);
}

struct DateCase {
  char key;
  std::uint8_t dateFormat;
  const char* digits;
  RecordDate expected;  // day, month, year
};

// The date's row, and the date field itself.
int DateRow(char key) { return key == 'H' ? 5 : 15; }
RecordDate& DateField(UserRecord& record, char key) { return key == 'H' ? record.birthDate : record.expirationDate; }

std::string TwoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

TEST(DateFields, SixDigitsAreStoredByTheDateFormat) {
  const RecordDate birth{24, 12, 71};
  const RecordDate expiry{1, 1, 99};
  const DateCase cases[] = {
      {'H', 0, "123199", {31, 12, 99}},   // MM/DD/YY
      {'H', 1, "991231", {31, 12, 99}},   // year, month, day
      {'Z', 1, "050403", {3, 4, 5}},
      {'Z', 2, "311299", {31, 12, 99}},   // DD/MM/YY
      {'H', 0, "010102", {1, 1, 2}},
      {'H', 2, "991300", {99, 13, 0}},    // not checked as a date
      {'Z', 0, "000000", {0, 0, 0}},
      {'H', 9, "123199", birth},          // no such format: nothing stored
      {'Z', 255, "311299", expiry},
      {'Z', 3, "010203", expiry},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(std::string(1, c.key) + " format " + std::to_string(c.dateFormat) + " " + c.digits);
    UserRecord record = SampleRecord(8);
    record.birthDate = birth;
    record.expirationDate = expiry;
    record.dateFormat = c.dateFormat;
    TestHost t({record});
    t.keys.Type(std::string("\r") + c.key + c.digits);
    ASSERT_EQ(t.Run(), kScriptEnded);

    UserRecord expected = record;
    DateField(expected, c.key) = c.expected;
    const RecordDate& stored = DateField(userRecord, c.key);
    EXPECT_EQ(stored.day, c.expected.day);
    EXPECT_EQ(stored.month, c.expected.month);
    EXPECT_EQ(stored.year, c.expected.year);
    const RecordDate& other = DateField(userRecord, c.key == 'H' ? 'Z' : 'H');
    const RecordDate& otherBefore = DateField(expected, c.key == 'H' ? 'Z' : 'H');
    EXPECT_EQ(other.day, otherBefore.day);
    EXPECT_EQ(other.month, otherBefore.month);
    EXPECT_EQ(other.year, otherBefore.year);
    EXPECT_EQ(recordChanged, 1);  // also when nothing was stored
    EXPECT_EQ(lastKey, -1);  // the digits are no keys of edit mode

    const int row = DateRow(c.key);
    const Screen& shown = t.display.snapshots.back();
    EXPECT_TRUE(RowShows(shown, row, 49,
                         RowCells()
                             .Add(std::string(1, c.key) + " ", '2')
                             .Add(c.key == 'H' ? "Birth Date. " : "Exp. Date.. ", '7')
                             .Add(TwoDigits(c.expected.day), '3')
                             .Add("/", '7')
                             .Add(TwoDigits(c.expected.month), '3')
                             .Add("/", '7')
                             .Add(TwoDigits(c.expected.year), '3')
                             .Blanks(1, '3')));
    EXPECT_TRUE(SameCells(shown, t.display.snapshots[1], row, 72, 80));
    EXPECT_EQ(shown.CursorColumn(), 1);
    EXPECT_EQ(shown.CursorRow(), row);
  }
}

TEST(DateFields, TheDigitsAreEchoedWithTheirSlashesBehindThePrompt) {
  UserRecord record = SampleRecord(9);
  record.dateFormat = 0;
  TestHost t({record});
  t.keys.Type("\rz123199");
  ASSERT_EQ(t.Run(), kScriptEnded);

  const auto& shots = t.display.snapshots;
  ASSERT_EQ(shots.size(), 9U);  // browse, edit, prompt, five digits, edit
  const RowCells prompt = RowCells().Add("Z ", '1').Add("Exp. Date..", '3').Add(":", '7');
  const char* echoes[] = {"", "1", "12/", "12/3", "12/31/", "12/31/9"};
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(echoes[k]);
    const Screen& shot = shots[2 + static_cast<std::size_t>(k)];
    EXPECT_TRUE(RowShows(shot, 15, 49, prompt));
    const std::string echo = echoes[k];
    EXPECT_TRUE(RowShows(shot, 15, 63, RowCells().Add(echo, '3')));
    EXPECT_EQ(shot.CursorColumn(), 63 + static_cast<int>(echo.size()));
    EXPECT_EQ(shot.CursorRow(), 15);
    // The record view's date stays where no digit has reached yet.
    const int from = 63 + static_cast<int>(echo.size());
    EXPECT_TRUE(SameCells(shot, shots[1], 15, from, 80));
  }
  EXPECT_EQ(userRecord.expirationDate.month, 12);
  EXPECT_EQ(userRecord.expirationDate.day, 31);
  EXPECT_EQ(userRecord.expirationDate.year, 99);
}

TEST(DateFields, OnlyDigitsAreTakenUntilTheSixthIsIn) {
  UserRecord record = SampleRecord(10);
  record.dateFormat = 2;
  record.sex = 1;
  TestHost t({record});
  t.keys.Type("\rH31");
  t.keys.Type("a\x1B\r\x7Fj ");  // none of these is a digit
  t.keys.Type("1299");
  ASSERT_EQ(t.Run(), kScriptEnded);

  EXPECT_EQ(userRecord.birthDate.day, 31);
  EXPECT_EQ(userRecord.birthDate.month, 12);
  EXPECT_EQ(userRecord.birthDate.year, 99);
  EXPECT_EQ(userRecord.sex, 1);  // the J never reached edit mode
  for (const Screen& shot : t.display.snapshots) {
    EXPECT_FALSE(ShowsText(shot, "Warning")) << "Escape was taken";
  }
  EXPECT_EQ(Cells(t.display.snapshots.back(), 5, 49, 71), "H Birth Date. 31/12/99 ");
}

TEST(DateFields, NoDigitOfTheDateActsAsAFieldKeyAfterwards) {
  // A date ending in 2 must not open the expiration level prompt, whose key
  // comes after both date keys in a pass.
  const DateCase cases[] = {{'H', 0, "010102", {1, 1, 2}}, {'Z', 2, "311202", {31, 12, 2}}};
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.key);
    UserRecord record = SampleRecord(11);
    record.dateFormat = c.dateFormat;
    record.sex = 0;
    record.expirationLevel.Set(10);
    TestHost t({record});
    t.keys.Type(std::string("\r") + c.key + c.digits);
    t.keys.Type("J");  // the next key goes to edit mode, not into a prompt
    ASSERT_EQ(t.Run(), kScriptEnded);

    const RecordDate& stored = DateField(userRecord, c.key);
    EXPECT_EQ(stored.day, c.expected.day);
    EXPECT_EQ(stored.month, c.expected.month);
    EXPECT_EQ(stored.year, c.expected.year);
    EXPECT_EQ(userRecord.sex, 1);
    EXPECT_EQ(userRecord.expirationLevel.Get(), 10);
    const auto& shots = t.display.snapshots;
    for (std::size_t i = 1; i < shots.size(); ++i) {
      EXPECT_TRUE(SameCells(shots[i], shots[1], 16, 1, 80)) << "snapshot " << i;
    }
    EXPECT_EQ(Cells(shots.back(), 6, 49, 70), "J Sex........ MALE    ");
  }
}

}  // namespace

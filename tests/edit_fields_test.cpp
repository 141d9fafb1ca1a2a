// Edit mode's text and number fields: prompt, echo, what is stored (byte
// for byte, in the file once saved) and the redrawn line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "finder_support.h"
#include "module_support.h"
#include "test_host.h"

namespace {

// Puts text into a field with '~' behind its terminator, so that the bytes
// behind a terminator show when a save disturbs them.
template <std::size_t N>
void OldText(char (&field)[N], std::string_view text) {
  std::memset(field, '~', N);
  std::memcpy(field, text.data(), text.size());
  field[text.size()] = '\0';
}

UserRecord Fixture(int seed) {
  UserRecord record = SampleRecord(seed);
  OldText(record.name, "Mara Lindqvist");
  OldText(record.alias, "Nightowl");
  OldText(record.password, "s3cret");
  OldText(record.city, "Uppsala");
  OldText(record.state, "Uppland");
  OldText(record.country, "Sweden");
  OldText(record.address1, "Dragarbrunnsgatan 12");
  OldText(record.address2, "Lgh 1102");
  OldText(record.address3, "753 20 Uppsala");
  OldText(record.forwardTo, "Areanet");
  OldText(record.comment, "Runs the local Amiga echo.");
  OldText(record.voicePhone, "555-0142");
  OldText(record.dataPhone, "555-0199");
  OldText(record.faxPhone, "555-0100");
  return record;
}

struct FieldCase {
  const char* keys;        // the key pressed (either case)
  int column, row;         // where prompt and redraw start
  const char* prompt;      // 14 characters
  int mode;                // of the input: 2 echoes '*'
  std::string typed;       // typed before Enter
  std::size_t offset;      // of the field in the record
  std::size_t size;        // of the field
  std::string storedText;  // a text field: the text before the new terminator
  std::vector<std::uint8_t> storedBytes;  // a number field: its bytes
  const char* redrawLabel;                // key, blank and label
  std::string shown;                      // the value on the redrawn line
  int width;                              // of the value
  std::string current;                    // the fixture's value on the line
};

const std::string k33 = "Bartholomew Fitzgerald-Montgomery";
const std::string k50 = "Flat 4, The Old Rectory, 12 Long Lane, Little Snor";

const std::vector<FieldCase> kFields = {
    {"A", 2, 2, "A User Name..:", 1, "Ann Example", 4, 36, "Ann Example", {}, "A User Name..", "Ann Example", 32,
     "Mara Lindqvist"},
    {"c", 2, 3, "C Alias......:", 1, k33, 40, 36, k33, {}, "C Alias......", k33.substr(0, 32), 32, "Nightowl"},
    {"E", 2, 4, "E Password...:", 2, "hunter2", 76, 20, "hunter2", {}, "E Password...", "XXXXXXXXXXXXX", 16,
     "XXXXXXXXXXXXX"},
    {"g", 2, 5, "G City.......:", 1, " ", 150, 26, " ", {}, "G City.......", " ", 26, "Uppsala"},
    {"I", 2, 6, "I State......:", 1, "Ontario", 124, 26, "Ontario", {}, "I State......", "Ontario", 26, "Uppland"},
    {"K", 2, 7, "K Country....:", 1, "Canada", 98, 26, "Canada", {}, "K Country....", "Canada", 26, "Sweden"},
    {"m", 2, 8, "M Address 1..:", 1, k50, 227, 51, k50, {}, "M Address 1..", k50, 51, "Dragarbrunnsgatan 12"},
    {"N", 2, 9, "N Address 2..:", 1, "Unit 4", 278, 51, "Unit 4", {}, "N Address 2..", "Unit 4", 51, "Lgh 1102"},
    {"o", 2, 10, "O Address 3..:", 1, "PO Box 12", 329, 51, "PO Box 12", {}, "O Address 3..", "PO Box 12", 32,
     "753 20 Uppsala"},
    {"Q", 2, 11, "Q ForwardTo..:", 1, "Sysop", 461, 36, "Sysop", {}, "Q ForwardTo..", "Sysop", 32, "Areanet"},
    {"3", 2, 17, "3 Comment....:", 1, "Moved to Canada in 1994.", 380, 81, "Moved to Canada in 1994.", {},
     "3 Comment....", "Moved to Canada in 1994.", 63, "Runs the local Amiga echo."},
    {"b", 49, 2, "B VoicePhone.:", 2, "0123456789ABCDEF", 500, 16, "0123456789ABCDE", {}, "B VoicePhone.",
     "0123456789ABCDE", 16, "555-0142"},
    {"D", 49, 3, "D DataPhone..:", 2, "1-800-555-0100x7", 516, 16, "1-800-555-0100x", {}, "D DataPhone..",
     "1-800-555-0100x", 16, "555-0199"},
    {"f", 49, 4, "F FaxPhone...:", 2, "+1-416-555-01234", 532, 16, "+1-416-555-0123", {}, "F FaxPhone...",
     "+1-416-555-0123", 16, "555-0100"},
    {"s", 2, 12, "S Level......:", 3, "65535", 96, 2, "", {0xFF, 0xFF}, "S Level......", "65535", 6, "101"},
    {"W", 2, 14, "W Scr.Height.:", 3, "-12", 562, 2, "", {0xF4, 0xFF}, "W Scr.Height.", "-12", 6, "24"},
    {"v", 49, 13, "V Netm.Credit:", 3, "1234567", 888, 4, "", {0x87, 0xD6, 0x12, 0x00}, "V Netm.Credit", "1234567",
     6, "70000"},
    {"2", 49, 16, "2 Exp. Level.:", 3, "00042", 871, 2, "", {0x2A, 0x00}, "2 Exp. Level.", "42", 6, "10"},
};

std::string Padded(const std::string& text, int width) {
  std::string padded = text;
  const auto w = static_cast<std::size_t>(width);
  if (padded.size() < w) padded.append(w - padded.size(), ' ');
  return padded;
}

std::string PromptColours(const FieldCase& f) {
  const bool greenKey = f.keys[0] == 'v' || f.keys[0] == 'V' || f.keys[0] == '2';
  return Runs({{greenKey ? '2' : '1', 2}, {'3', 11}, {'7', 1}});
}

std::string RedrawColours(int width) { return Runs({{'2', 2}, {'7', 11}, {'3', 1 + width}}); }

// Each field on record 1 of three: Enter, the key, the typed text, Enter,
// then Escape and the default answer to the save question.
TEST(EditFields, EveryTextAndNumberField) {
  for (const FieldCase& f : kFields) {
    SCOPED_TRACE(testing::Message() << "key " << f.keys);
    const std::vector<UserRecord> records = {Fixture(0), Fixture(1), Fixture(2)};
    TestHost t(records);
    const std::vector<std::uint8_t> before = t.FileBytes();
    t.keys.Type(std::string("2\r") + f.keys);
    t.keys.Type(f.typed);
    t.keys.Type("\r\x1B\r");
    EXPECT_EQ(t.Run(), kScriptEnded);
    const auto& snapshots = t.display.snapshots;
    const std::size_t typed = f.typed.size();
    // browse, edit, prompt, an echo per key, redraw, question, "Writing
    // Record", browse
    ASSERT_EQ(snapshots.size(), 8 + typed);

    // The prompt, with the cursor where the value begins.
    const Screen& prompt = snapshots[3];
    EXPECT_EQ(Cells(prompt, f.row, f.column, f.column + 13), f.prompt);
    EXPECT_EQ(Colours(prompt, f.row, f.column, f.column + 13), PromptColours(f));
    EXPECT_EQ(prompt.CursorColumn(), f.column + 14);
    EXPECT_EQ(prompt.CursorRow(), f.row);
    // The echo of what was typed.
    const Screen& echo = snapshots[3 + typed];
    const std::string echoed = f.mode == 2 ? std::string(typed, '*') : f.typed;
    const int echoEnd = f.column + 13 + static_cast<int>(typed);
    EXPECT_EQ(Cells(echo, f.row, f.column + 14, echoEnd), echoed);
    EXPECT_EQ(Colours(echo, f.row, f.column + 14, echoEnd), std::string(typed, '7'));
    // The redrawn line, the cursor back at column 1 of its row.
    const Screen& redraw = snapshots[4 + typed];
    const int width = std::max(f.width, static_cast<int>(f.shown.size()));  // a number is shown whole
    const int end = f.column + 14 + width - 1;
    EXPECT_EQ(Cells(redraw, f.row, f.column, end), std::string(f.redrawLabel) + " " + Padded(f.shown, f.width));
    EXPECT_EQ(Colours(redraw, f.row, f.column, end), RedrawColours(width));
    EXPECT_EQ(redraw.CursorColumn(), 1);
    EXPECT_EQ(redraw.CursorRow(), f.row);
    // The saved record differs from the file as read only in the field's
    // bytes up to the new terminator; the other records are untouched.
    std::vector<std::uint8_t> expected = before;
    std::uint8_t* field = expected.data() + kUserRecordSize + f.offset;
    if (f.storedBytes.empty()) {
      ASSERT_LT(f.storedText.size(), f.size);
      std::memcpy(field, f.storedText.data(), f.storedText.size());
      field[f.storedText.size()] = 0;
    } else {
      ASSERT_EQ(f.storedBytes.size(), f.size);
      std::memcpy(field, f.storedBytes.data(), f.size);
    }
    EXPECT_EQ(t.FileBytes(), expected);
    // The view drawn after the save shows the record as stored.
    EXPECT_EQ(Cells(snapshots.back(), 1, 34, 44), "Record 0002");
  }
}

// Enter alone on every field: nothing is stored, each line is redrawn with
// the value it had, and Escape finds nothing changed.
TEST(EditFields, EnterAloneChangesNothing) {
  const std::vector<UserRecord> records = {Fixture(0), Fixture(1)};
  TestHost t(records);
  const std::vector<std::uint8_t> before = t.FileBytes();
  t.keys.Type("2\r");
  for (const FieldCase& f : kFields) t.keys.Type(std::string(f.keys) + "\r");
  t.keys.Type("\x1B");
  std::vector<Screen> atSleep;
  t.clock.onSleep = [&] { atSleep.push_back(t.screen); };
  EXPECT_EQ(t.Run(), kScriptEnded);
  const auto& snapshots = t.display.snapshots;
  ASSERT_EQ(snapshots.size(), 3 + 2 * kFields.size() + 2);
  const Screen& edited = snapshots[2 + 2 * kFields.size()];
  for (const FieldCase& f : kFields) {
    SCOPED_TRACE(testing::Message() << "key " << f.keys);
    const int end = f.column + 14 + f.width - 1;
    EXPECT_EQ(Cells(edited, f.row, f.column, end), std::string(f.redrawLabel) + " " + Padded(f.current, f.width));
    EXPECT_EQ(Colours(edited, f.row, f.column, end), RedrawColours(f.width));
  }
  ASSERT_EQ(atSleep.size(), 1U);
  EXPECT_TRUE(ShowsText(atSleep[0], "User-record is not updated"));
  EXPECT_FALSE(AnyShowsText(snapshots, "save now"));
  EXPECT_EQ(t.FileBytes(), before);
}

// The row and the value's column of a number field's line.
struct NumberLine {
  int row, column;
};
NumberLine NumberLineOf(char key) {
  switch (key) {
    case 'S':
      return {12, 16};
    case 'W':
      return {14, 16};
    case 'V':
      return {13, 63};
    default:
      return {16, 63};
  }
}

// A number in the field's range is stored as typed, signs and leading
// zeros alike: the levels 0 to 65535, the screen height's 16-bit value,
// the credit from 0 up.
TEST(EditFields, NumbersInRangeAreStored) {
  struct Case {
    const char* key;
    const char* typed;
    std::size_t offset;
    std::vector<std::uint8_t> stored;
    const char* shown;  // on the redrawn line, from the value's column
  };
  const Case cases[] = {
      {"S", "65535", 96, {0xFF, 0xFF}, "65535 "},
      {"S", "0", 96, {0x00, 0x00}, "0     "},
      {"S", "-0", 96, {0x00, 0x00}, "0     "},
      {"S", "000042", 96, {0x2A, 0x00}, "42    "},
      {"2", "65535", 871, {0xFF, 0xFF}, "65535 "},
      {"2", "-0", 871, {0x00, 0x00}, "0     "},
      {"2", "0065535", 871, {0xFF, 0xFF}, "65535 "},
      {"V", "70000", 888, {0x70, 0x11, 0x01, 0x00}, "70000 "},
      {"V", "9999999", 888, {0x7F, 0x96, 0x98, 0x00}, "9999999"},
      {"V", "0", 888, {0x00, 0x00, 0x00, 0x00}, "0     "},
      {"V", "-0", 888, {0x00, 0x00, 0x00, 0x00}, "0     "},
      {"W", "-1", 562, {0xFF, 0xFF}, "-1    "},
      {"W", "9999", 562, {0x0F, 0x27}, "9999  "},
      {"W", "-999", 562, {0x19, 0xFC}, "-999  "},
      {"W", "0", 562, {0x00, 0x00}, "0     "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " " << c.typed);
    TestHost t({Fixture(0)});
    std::vector<std::uint8_t> expected = t.FileBytes();
    std::memcpy(expected.data() + c.offset, c.stored.data(), c.stored.size());
    t.keys.Type(std::string("\r") + c.key);
    t.keys.Type(c.typed);
    t.keys.Type("\r\x1B\r");
    EXPECT_EQ(t.Run(), kScriptEnded);
    const auto& snapshots = t.display.snapshots;
    ASSERT_EQ(snapshots.size(), 7 + std::strlen(c.typed));
    const Screen& redraw = snapshots[3 + std::strlen(c.typed)];
    const NumberLine line = NumberLineOf(c.key[0]);
    EXPECT_EQ(Cells(redraw, line.row, line.column, line.column + static_cast<int>(std::strlen(c.shown)) - 1),
              c.shown);
    EXPECT_EQ(TrimmedRow(redraw, 23), "");
    EXPECT_EQ(t.FileBytes(), expected);
  }
}

// A number outside the field's range, or a sign alone, is refused: the
// row under the view names the field's range, the entry is offered again
// on the field's line, and the field keeps its value. Escape there gives
// the entry up; nothing was changed, so nothing is asked or written.
TEST(EditFields, NumbersOutOfRangeAreRefused) {
  struct Case {
    const char* key;
    const char* typed;
  };
  const Case cases[] = {
      {"S", "65536"}, {"S", "99999"}, {"S", "999999"}, {"S", "-1"}, {"S", "-"},
      {"2", "65536"}, {"2", "9999999"}, {"2", "-1"}, {"2", "-"},
      {"V", "-1"}, {"V", "-999999"}, {"V", "-"},
      {"W", "-"},
  };
  const std::map<char, std::string> messages = {
      {'S', "Level must be a whole number 0 to 65535"},
      {'2', "Expiration level must be a whole number 0 to 65535"},
      {'V', "Netmail credit must be a whole number 0 to 4294967295"},
      {'W', "Screen height must be a whole number -32768 to 32767"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " " << c.typed);
    TestHost t({Fixture(0)});
    const std::vector<std::uint8_t> before = t.FileBytes();
    t.keys.Type(std::string("\r") + c.key);
    t.keys.Type(c.typed);
    t.keys.Type("\r\x1B\x1B");
    std::vector<Screen> atSleep;
    t.clock.onSleep = [&] { atSleep.push_back(t.screen); };
    EXPECT_EQ(t.Run(), kScriptEnded);
    const auto& snapshots = t.display.snapshots;
    const std::size_t typed = std::strlen(c.typed);
    // browse, edit, prompt, an echo per key, the entry offered again, the
    // field redrawn, the warning, browse
    ASSERT_EQ(snapshots.size(), 7 + typed);
    const NumberLine line = NumberLineOf(c.key[0]);
    const Screen& prompt = snapshots[2];
    const Screen& again = snapshots[3 + typed];
    const std::string& message = messages.at(c.key[0]);
    EXPECT_EQ(Cells(again, 23, 1, 80), message + std::string(80 - message.size(), ' '));
    EXPECT_EQ(Colours(again, 23, 1, static_cast<int>(message.size())), std::string(message.size(), '3'));
    // The field's line as the prompt showed it, the cursor where the entry
    // begins; nothing else of the screen but row 23 changed.
    for (const auto& [column, row] : ChangedCells(prompt, again)) EXPECT_EQ(row, 23) << column;
    EXPECT_EQ(again.CursorRow(), line.row);
    EXPECT_EQ(again.CursorColumn(), line.column);
    // Given up: the field's value, row 23 blank again.
    const Screen& redraw = snapshots[4 + typed];
    EXPECT_EQ(Cells(redraw, line.row, line.column, line.column + 5),
              Cells(snapshots[1], line.row, line.column, line.column + 5));
    EXPECT_EQ(Cells(redraw, 23, 1, 80), std::string(80, ' '));
    EXPECT_EQ(Colours(redraw, 23, 1, 80), std::string(80, '7'));
    ASSERT_EQ(atSleep.size(), 1U);
    EXPECT_TRUE(ShowsText(atSleep[0], "User-record is not updated"));
    EXPECT_EQ(t.FileBytes(), before);
  }
}

// The entry offered again takes a number in range: it is stored and the
// row under the view is blank again.
TEST(EditFields, ARefusedNumberThenOneInRange) {
  TestHost t({Fixture(0)});
  std::vector<std::uint8_t> expected = t.FileBytes();
  expected[96] = 0xF4;
  expected[97] = 0x01;
  t.keys.Type("\rs99999\r500\r\x1B\r");
  EXPECT_EQ(t.Run(), kScriptEnded);
  const auto& snapshots = t.display.snapshots;
  // browse, edit, prompt, five echoes, offered again, three echoes, the
  // field redrawn, the question, "Writing Record", browse
  ASSERT_EQ(snapshots.size(), 16U);
  EXPECT_EQ(TrimmedRow(snapshots[8], 23), "Level must be a whole number 0 to 65535");
  EXPECT_EQ(TrimmedRow(snapshots[11], 23), "Level must be a whole number 0 to 65535");
  EXPECT_EQ(Cells(snapshots[11], 12, 16, 21), "500   ");
  EXPECT_EQ(Cells(snapshots[12], 12, 2, 21), "S Level...... 500   ");
  EXPECT_EQ(Cells(snapshots[12], 23, 1, 80), std::string(80, ' '));
  EXPECT_TRUE(ShowsText(snapshots[13], "save now ??"));
  EXPECT_EQ(t.FileBytes(), expected);
}

// The password is never on the screen, neither while typed nor after.
TEST(EditFields, PasswordNeverShown) {
  TestHost t({Fixture(0)});
  t.keys.Type("\re");
  t.keys.Type("Swordfish9");
  t.keys.Type("\r\x1B\r\re\r\x1B");
  EXPECT_EQ(t.Run(), kScriptEnded);
  std::vector<Screen> all = t.display.snapshots;
  all.push_back(t.screen);
  for (const char* secret : {"s3cret", "Swordfish", "wordf"}) EXPECT_FALSE(AnyShowsText(all, secret)) << secret;
  EXPECT_TRUE(AnyShowsText(all, "**********"));
  EXPECT_EQ(std::string(t.StoredRecord(0).password, 10), "Swordfish9");
}

// The address 3 and forward-to lines are redrawn 32 wide: the two columns
// that the view shows beyond that keep what they held.
TEST(EditFields, NarrowRedrawLeavesTwoColumns) {
  UserRecord record = Fixture(0);
  OldText(record.address3, "Box 1234, Sunnyvale Business Park9");
  TestHost t({record});
  t.keys.Type("\rO");
  t.keys.Type("Box 9\r");
  EXPECT_EQ(t.Run(), kScriptEnded);
  const Screen& redraw = t.display.snapshots.back();
  EXPECT_EQ(Cells(redraw, 10, 2, 50), "O Address 3.. Box 9" + std::string(27, ' ') + "kP ");
  EXPECT_EQ(Colours(redraw, 10, 48, 49), "32");
}

// Any non-empty entry counts as a change, also one that repeats the value.
TEST(EditFields, SameTextAgainIsAChange) {
  TestHost t({Fixture(0)});
  t.keys.Type("\rK");
  t.keys.Type("Sweden\r\x1B");
  EXPECT_EQ(t.Run(), kScriptEnded);
  EXPECT_TRUE(ShowsText(t.display.snapshots.back(), "save now ??"));
  EXPECT_EQ(t.clock.totalSeconds, 0U);
}

// Escape inside an entry gives the entry up: the field keeps its value and
// edit mode goes on with the next key.
TEST(EditFields, EscapeInAnEntryGivesItUp) {
  TestHost t({Fixture(0)});
  const std::vector<std::uint8_t> before = t.FileBytes();
  t.keys.Type("\rA");
  t.keys.Type("Bob\x1B");
  t.keys.Type("C");
  EXPECT_EQ(t.Run(), kScriptEnded);
  const Screen& s = t.display.snapshots.back();
  EXPECT_EQ(Cells(s, 2, 2, 47), "A User Name.. Mara Lindqvist" + std::string(18, ' '));
  EXPECT_EQ(Cells(s, 3, 2, 15), "C Alias......:");
  EXPECT_EQ(t.FileBytes(), before);
}

}  // namespace

namespace {

// Typing over a field through the module: the input line's cells show only
// what was typed, nothing outside them changes (the right column's line
// ends at column 78 and does not wrap), the screen is as before the input
// when the line returns, and the redraw then shows the new value.
TEST(EditFields, TheInputLineShowsWhatIsStored) {
  struct Case {
    const char* key;
    int row, column, maxLength;
    std::string typed;
    std::string echo;    // in the cells after the last key
    std::string redraw;  // the value on the redrawn line
  };
  const Case cases[] = {
      {"I", 6, 16, 25, "West", "West", "West"},
      {"b", 2, 63, 16, "0123456789ABCDEF", std::string(16, '*'), "0123456789ABCDE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    UserRecord record = Fixture(0);
    OldText(record.state, "West Yorkshire");
    OldText(record.voicePhone, "+44 113 496 000");
    TestHost t({record});
    t.keys.Type(std::string("\r") + c.key + c.typed + "\r");
    // The screen as the first Print after the line's last wait finds it.
    std::vector<Screen> atOutput;
    t.host->SetOutputTap([&](std::string_view) {
      if (t.display.snapshots.size() == 3 + c.typed.size() && atOutput.empty()) atOutput.push_back(t.screen);
    });
    EXPECT_EQ(t.Run(), kScriptEnded);
    const auto& snapshots = t.display.snapshots;
    ASSERT_EQ(snapshots.size(), 4 + c.typed.size());
    const Screen& prompt = snapshots[2];
    const int last = c.column + c.maxLength - 1;
    for (std::size_t i = 2; i < snapshots.size() - 1; ++i) {
      for (const auto& [column, row] : ChangedCells(prompt, snapshots[i])) {
        EXPECT_EQ(row, c.row);
        EXPECT_GE(column, c.column);
        EXPECT_LE(column, last);
      }
    }
    std::string echo = c.echo;
    echo.resize(static_cast<std::size_t>(c.maxLength), ' ');
    EXPECT_EQ(Cells(snapshots[snapshots.size() - 2], c.row, c.column, last), echo);
    // Before the input: the view with the overlay, the prompt written over
    // the line's label.
    Screen before = snapshots[1];
    for (int column = c.column - 14; column < c.column; ++column) {
      before.SetCell(column, c.row, prompt.At(column, c.row));
    }
    EXPECT_NE(Cells(before, c.row, c.column, last), Cells(prompt, c.row, c.column, last));
    ASSERT_EQ(atOutput.size(), 1U);
    EXPECT_TRUE(SameCells(atOutput[0], before));
    EXPECT_EQ(Cells(snapshots.back(), c.row, c.column, c.column + 15), Padded(c.redraw, 16));
  }
}

}  // namespace

// The host's input line: what the keys make of the line, that its cells
// show exactly the text it will return (and nothing beyond its row), and
// that it gives the screen back as it found it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "module_support.h"
#include "test_host.h"

namespace {

const std::string kLeft = "\x1B[D";
const std::string kRight = "\x1B[C";
const std::string kHome = "\x1B[H";
const std::string kEnd = "\x1B[F";
const std::string kDelete = "\x1B[3~";
const std::string kEscape = "\x1B";
const std::string kBackspace = "\x7F";
const std::string kCtrlU = "\x15";

constexpr int kRow = 5;
constexpr int kEchoColour = 3;

// A screen whose every cell differs from its neighbours in glyph and
// colour, so that a cell put back wrong shows.
void FillScreen(Screen& screen) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      screen.GotoXY(column, row);
      screen.SetColour(1 + (column + row) % 7);
      screen.PutGlyph(static_cast<std::uint8_t>('a' + (column * 3 + row) % 26));
    }
  }
}

struct Case {
  const char* what;
  int column;  // where the input line starts, on row kRow
  int maxLength;
  int mode;
  std::vector<std::string> keys;  // an escape sequence is one key, other texts a key a byte
  std::string returned;
  std::string shown;  // in the line's cells before the last key, blanks after it
  int cursor;         // the cursor's column then
};

const std::vector<Case> kCases = {
    {"typed over old cells", 16, 25, 1, {"West", "\r"}, "West", "West", 20},
    {"home and end", 16, 25, 1, {"ork", kHome, "Y", kEnd, "s", "\r"}, "Yorks", "Yorks", 21},
    {"left inserts", 16, 25, 1, {"Wst", kLeft, kLeft, "e", "\r"}, "West", "West", 18},
    {"right stops at the end", 16, 25, 1, {"ab", kLeft, kRight, kRight, "c", "\r"}, "abc", "abc", 19},
    {"nothing left of the start", 16, 25, 1, {"ab", kHome, kLeft, kBackspace, "\r"}, "ab", "ab", 16},
    {"backspace in the middle", 16, 25, 1, {"abcd", kLeft, kBackspace, "\r"}, "abd", "abd", 18},
    {"backspace of the first character", 16, 25, 1, {"ab", kLeft, kBackspace, "\r"}, "b", "b", 16},
    {"a line of no characters", 16, 0, 1, {"ab", "\r"}, "", "", 16},
    {"a line of one", 16, 1, 3, {"-", "5", "7", "\r"}, "-", "-", 17},
    {"delete under the cursor", 16, 25, 1, {"abcd", kHome, kDelete, kEnd, kDelete, "\r"}, "bcd", "bcd", 19},
    {"ctrl-u erases the line", 16, 25, 1, {"abc", kLeft, kCtrlU, "xy", "\r"}, "xy", "xy", 18},
    {"a full line takes no more", 16, 4, 1, {"12345", kHome, "9", "\r"}, "1234", "1234", 16},
    {"escape gives the entry up", 16, 25, 1, {"Bob", kEscape}, "", "Bob", 19},
    {"password echo", 63, 16, 2, {"abc", kLeft, "X", "\r"}, "abXc", "****", 66},
    {"digits only", 16, 6, 3, {"1a2 b3", "\r"}, "123", "123", 19},
    {"a sign in front", 16, 6, 3, {"12", kHome, "-", "\r"}, "-12", "-12", 17},
    {"one sign only", 16, 6, 3, {"-1", kHome, "-", "\r"}, "-1", "-1", 16},
    {"no sign after a digit", 16, 6, 3, {"12", kLeft, "-", "\r"}, "12", "12", 17},
    {"nothing before the sign", 16, 6, 3, {"-12", kHome, "5", "\r"}, "-12", "-12", 16},
    {"a digit where the sign was", 16, 6, 3, {"-5", kHome, kDelete, "7", "\r"}, "75", "75", 17},
    {"a sign again at the front", 16, 6, 3, {"-5", kBackspace, kBackspace, "-", "4", "\r"}, "-4", "-4", 18},
    {"right column to 78", 63, 16, 1, {"0123456789ABCDEF", "\r"}, "0123456789ABCDEF", "0123456789ABCDEF", 79},
    {"the cells end at 80", 70, 16, 1, {"0123456789ABCDEF", "\r"}, "0123456789ABCDEF", "56789ABCDEF", 80},
    {"back to the start of a long line", 70, 16, 1, {"0123456789ABCDEF", kHome, "\r"}, "0123456789ABCDEF",
     "0123456789A", 70},
    {"the cursor in view", 70, 16, 1, {"0123456789ABCDEF", kHome, kLeft, kEnd, kLeft, "\r"}, "0123456789ABCDEF",
     "56789ABCDEF", 80},
};

void Script(ScriptedKeys& keys, const std::vector<std::string>& script) {
  for (const std::string& k : script) {
    if (k.size() > 1 && k[0] == '\x1B') {
      keys.Press(k);
    } else {
      keys.Type(k);
    }
  }
}

TEST(InputLine, ShowsWhatItReturnsAndGivesTheCellsBack) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TestHost t({SampleRecord()});
    FillScreen(t.screen);
    t.screen.GotoXY(c.column, kRow);
    t.screen.SetColour(kEchoColour);
    const Screen before = t.screen;
    Script(t.keys, c.keys);
    char buffer[100];
    t.host->InputLine(buffer, c.maxLength, c.mode);
    EXPECT_EQ(std::string(buffer), c.returned);

    const int width = std::min(c.maxLength, kScreenColumns - c.column + 1);
    const int last = c.column + width - 1;
    ASSERT_FALSE(t.display.snapshots.empty());
    // While the line is edited only its own cells change, in the echo
    // colour, and none past the end of the row.
    for (const Screen& s : t.display.snapshots) {
      for (const auto& [column, row] : ChangedCells(before, s)) {
        EXPECT_EQ(row, kRow);
        EXPECT_GE(column, c.column);
        EXPECT_LE(column, last);
      }
      EXPECT_EQ(Colours(s, kRow, c.column, last), std::string(static_cast<std::size_t>(width), '0' + kEchoColour));
    }
    const Screen& editing = t.display.snapshots.back();
    std::string shown = c.shown;
    shown.resize(static_cast<std::size_t>(width), ' ');
    EXPECT_EQ(Cells(editing, kRow, c.column, last), shown);
    EXPECT_EQ(editing.CursorColumn(), c.cursor);
    EXPECT_EQ(editing.CursorRow(), kRow);
    // On return every cell is as it was, and the cursor and colour too.
    EXPECT_TRUE(SameCells(t.screen, before));
    EXPECT_EQ(t.screen.CursorColumn(), c.column);
    EXPECT_EQ(t.screen.CursorRow(), kRow);
    EXPECT_EQ(t.screen.Colour(), kEchoColour);
  }
}

}  // namespace

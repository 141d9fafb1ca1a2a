// The record view: the whole screen of one record cell by cell, the edge
// records, the choice texts that fall back on the last one drawn, the
// default-protocol rule and the access-flag rows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "module_support.h"
#include "screen_rows.h"
#include "test_host.h"

namespace {

// The first snapshot: the view of record 0 as the browse loop waits.
const Screen& FirstView(TestHost& t) {
  EXPECT_FALSE(t.display.snapshots.empty());
  return t.display.snapshots.front();
}

TEST(RecordView, SampleRecordCellByCell) {
  const std::vector<std::string> text = {
      "╔═══════════════════════════════ Record 0001 ═════════════════════════════════╗",
      "║  User Name.. Mara Lindqvist 0                   VoicePhone. +46-18-555-0142 ║",
      "║  Alias...... Nightowl                           DataPhone.. +46-18-555-0199 ║",
      "║  Password... XXXXXXXXXXXXX                      FaxPhone...                 ║",
      "║  City....... Uppsala                            Birth Date. 24/12/71        ║",
      "║  State...... Uppland                            Sex........ FEMALE          ║",
      "║  Country.... Sweden                             Date Fmt... DD/MM/YY        ║",
      "║  Address 1.. Dragarbrunnsgatan 12                                           ║",
      "║  Address 2.. Lgh 1102                                                       ║",
      "║  Address 3.. 753 20 Uppsala                     Language... Swedish         ║",
      "║  ForwardTo..                                    Log Level.. NORMAL          ║",
      "║  Level...... 100                                User Setup Flags            ║",
      "║  Flags...... A------------------------------6   Netm.Credit 70000           ║",
      "║  Scr.Height. 24                                 DefaultProt Z               ║",
      "║  Ex.FlagsOn. -------------------------Z------   Exp. Date.. 01/01/99        ║",
      "║  Ex.FlagsOff --------------------------------   Exp. Level. 10              ║",
      "║  Comment.... Runs the local Amiga echo.                                     ║",
      "╚═════════════════════════════════════════════════════════════════════════════╝",
      "╔═════════════════════════════════════════════════════════════════════════════╗",
      "║ [1] Last Record   [2] 1 Record Up     [3] 10 Records Up   [<─┘] Edit Record ║",
      "║ [7] 1'st Record   [8] 1 Record Dw     [9] 10 Records Dw   [ESC] Back to BBS ║",
      "╚═════════════════════════════════════════════════════════════════════════════╝",
  };
  const std::vector<std::string> colours = {
      "4444444444444444444444444444444447777777666664444444444444444444444444444444444",
      "4477777777777733333333333333333333333333333333333377777777777333333333333333334",
      "4477777777777733333333333333333333333333333333333377777777777333333333333333334",
      "4477777777777733333333333333333333333333333333333377777777777333333333333333334",
      "4477777777777733333333333333333333333333333333333377777777777333733733333333334",
      "4477777777777733333333333333333333333333333333333377777777777333333333333333334",
      "4477777777777733333333333333333333333333333333333377777777777333733733333333334",
      "4477777777777733333333333333333333333333333333333333333333333333333333333333334",
      "4477777777777733333333333333333333333333333333333333333333333333333333333333334",
      "4477777777777733333333333333333333333333333333333377777777777333333333333333334",
      "4477777777777733333333333333333333333333333333333377777777777333333333333333334",
      "4477777777777733333333333333333333333333333333333377777777777777777777777777774",
      "4477777777777731333333333333333333333333333333133377777777777333333333333333334",
      "4477777777777733333333333333333333333333333333333377777777777333333333333333334",
      "4477777777777733333333333333333333333333133333333377777777777333733733333333334",
      "4477777777777733333333333333333333333333333333333377777777777333333333333333334",
      "4477777777777733333333333333333333333333333333333333333333333333333333333333334",
      "4444444444444444444444444444444444444444444444444444444444444444444444444444444",
      "4444444444444444444444444444444444444444444444444444444444444444444444444444444",
      "4331377777777777777731377777777777777777313777777777777777773111377777777777774",
      "4331377777777777777731377777777777777777313777777777777777773111377777777777774",
      "4444444444444444444444444444444444444444444444444444444444444444444444444444444",
  };
  TestHost t({SampleRecord(0), SampleRecord(1)});
  EXPECT_EQ(t.Run(), kScriptEnded);
  const Screen& s = FirstView(t);
  for (int row = 1; row <= 22; ++row) {
    EXPECT_EQ(Cells(s, row, 1, 79), Cp437(text[static_cast<std::size_t>(row - 1)])) << "row " << row;
    EXPECT_EQ(Colours(s, row, 1, 79), colours[static_cast<std::size_t>(row - 1)]) << "row " << row;
  }
  EXPECT_EQ(s.CursorColumn(), 1);
  EXPECT_EQ(s.CursorRow(), 23);
}

// Cells of one row from a column on: their text, and their colours when
// given.
struct RowPiece {
  int row;
  int first;
  std::string text;
  std::string colours = "";
};

void ExpectPieces(const Screen& s, const std::vector<RowPiece>& pieces) {
  for (const RowPiece& p : pieces) {
    const int last = p.first + static_cast<int>(p.text.size()) - 1;
    EXPECT_EQ(Cells(s, p.row, p.first, last), p.text) << "row " << p.row << ", column " << p.first;
    if (!p.colours.empty()) {
      EXPECT_EQ(Colours(s, p.row, p.first, last), p.colours) << "row " << p.row << ", column " << p.first;
    }
  }
}

const std::string kDashes(32, '-');

TEST(RecordView, AllZeroRecord) {
  TestHost t({BlankRecord()});
  EXPECT_EQ(t.Run(), kScriptEnded);
  ExpectPieces(FirstView(t), {
                                 {1, 41, "0001"},
                                 {2, 16, std::string(32, ' ')},  // name
                                 {2, 63, std::string(16, ' ')},
                                 {4, 16, "XXXXXXXXXXXXX   "},
                                 {5, 63, "00/00/00", "33733733"},
                                 {6, 63, "UNKNOWN "},
                                 {7, 63, "MM/DD/YY     ", "3373373333333"},
                                 {11, 63, "FRIEND    "},
                                 {12, 16, "0     "},
                                 {13, 16, kDashes, std::string(32, '3')},
                                 {13, 63, "0     "},
                                 {14, 16, "0  "},
                                 {14, 63, "?"},
                                 {15, 16, kDashes, std::string(32, '3')},
                                 {15, 63, "00/00/00"},
                                 {16, 16, kDashes, std::string(32, '3')},
                                 {16, 63, "0     "},
                                 {17, 16, std::string(63, ' ')},
                             });
}

TEST(RecordView, LongNameIsCutAndTheFrameStays) {
  UserRecord record = SampleRecord(0);
  SetText(record.name, "Bartholomew Fitzgerald-Montgomery III");  // 37
  SetText(record.address3, "1234567890123456789012345678901234567890");
  SetText(record.comment, std::string(70, 'c'));
  SetText(record.password, "a-password-of-19-ch");
  TestHost t({record});
  EXPECT_EQ(t.Run(), kScriptEnded);
  const Screen& s = FirstView(t);
  std::vector<RowPiece> pieces = {
      {2, 16, "Bartholomew Fitzgerald-Montgomer   "},
      {10, 16, "1234567890123456789012345678901234 "},
      {17, 16, std::string(63, 'c')},
      {4, 16, "XXXXXXXXXXXXX   "},
  };
  for (int row = 2; row <= 17; ++row) pieces.push_back({row, 79, "\xBA"});
  ExpectPieces(s, pieces);
  EXPECT_FALSE(ShowsText(s, "a-password"));
}

TEST(RecordView, FortyCharacterNameShowsItsFirst32) {
  UserRecord record = SampleRecord(0);
  // 36 characters fill the name's bytes with no terminator, and the alias
  // behind them carries the text on to 40 characters.
  const std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij";
  std::memcpy(record.name, name.data(), sizeof record.name);
  SetText(record.alias, "klmn");
  TestHost t({record});
  EXPECT_EQ(t.Run(), kScriptEnded);
  const Screen& s = FirstView(t);
  EXPECT_EQ(Cells(s, 2, 16, 50), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef   ");
  EXPECT_EQ(Cells(s, 2, 51, 61), "VoicePhone.");
  EXPECT_EQ(Cells(s, 2, 79, 79), "\xBA");
}

// An out-of-range sex, date format or log level shows the text last drawn
// in its field, or blanks while none has been drawn since the start.
TEST(RecordView, OutOfRangeChoicesShowTheLastTextDrawn) {
  UserRecord first = SampleRecord(0);
  first.sex = 3;
  first.dateFormat = 3;
  first.logLevel.Set(4);
  UserRecord second = SampleRecord(1);
  second.sex = 1;
  second.dateFormat = 1;
  second.logLevel.Set(3);
  UserRecord third = SampleRecord(2);
  third.sex = 255;
  third.dateFormat = 200;
  third.logLevel.Set(65535);
  TestHost t({first, second, third});
  t.keys.Type("227");
  EXPECT_EQ(t.Run(), kScriptEnded);
  ASSERT_EQ(t.display.snapshots.size(), 4U);
  struct Expected {
    const char* sex;
    const char* dateFormat;  // 13 visible columns
    const char* logLevel;
  };
  const Expected expected[] = {
      {"        ", "             ", "          "},
      {"MALE    ", "YY/DD/MM     ", "DANGEROUS "},
      {"MALE    ", "YY/DD/MM     ", "DANGEROUS "},
      {"MALE    ", "YY/DD/MM     ", "DANGEROUS "},
  };
  for (std::size_t k = 0; k < 4; ++k) {
    const Screen& s = t.display.snapshots[k];
    EXPECT_EQ(Cells(s, 6, 63, 70), expected[k].sex) << "view " << k;
    EXPECT_EQ(Cells(s, 7, 63, 75), expected[k].dateFormat) << "view " << k;
    EXPECT_EQ(Cells(s, 11, 63, 72), expected[k].logLevel) << "view " << k;
    EXPECT_EQ(Cells(s, 7, 76, 79), "   \xBA") << "view " << k;
  }
  EXPECT_EQ(Colours(t.display.snapshots[2], 7, 63, 70), "33733733");
  // The records themselves keep their values.
  EXPECT_EQ(t.StoredRecord(2).sex, 255);
}

// The default protocol is shown as its byte; anything outside 'A'..'y'
// becomes '?' in the buffer, which reaches the file only with a save.
TEST(RecordView, DefaultProtocolRule) {
  struct Case {
    std::uint8_t stored;
    char shown;
  };
  const Case cases[] = {{'z', '?'}, {'A', 'A'}, {'Z', 'Z'}, {'a', 'a'}, {'y', 'y'},  {'X', 'X'},
                        {'@', '?'}, {0, '?'},   {'5', '?'}, {0x7F, '?'}, {0xE1, '?'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "protocol byte " << int{c.stored});
    UserRecord record = SampleRecord(0);
    record.defaultProtocol = c.stored;
    TestHost t({record});
    // Shown, then left without a save: the file keeps the byte.
    t.keys.Type("7\r\x1B\x1B");
    EXPECT_EQ(t.Run(), 0);
    EXPECT_EQ(Cells(FirstView(t), 14, 63, 64), std::string(1, c.shown) + " ");
    EXPECT_EQ(t.StoredRecord(0).defaultProtocol, c.stored);
    // Edited and saved: the buffer's byte goes with the record.
    t.keys.Type("\ra");
    t.keys.Type("New name\r\x1B\r\x1B");
    EXPECT_EQ(t.Run(), 0);
    EXPECT_EQ(t.StoredRecord(0).defaultProtocol, static_cast<std::uint8_t>(c.shown));
  }
}

// The three access-flag rows, A on the top bit of the little-endian word.
TEST(RecordView, AccessFlagRows) {
  struct Case {
    std::uint8_t bytes[4];  // as stored, low byte first
    const char* shown;
  };
  const Case cases[] = {
      {{0x00, 0x00, 0x00, 0x00}, "--------------------------------"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456"},
      {{0x01, 0x00, 0x00, 0x80}, "A------------------------------6"},
      {{0x40, 0x00, 0x00, 0x00}, "-------------------------Z------"},
      {{0x20, 0x00, 0x00, 0x00}, "--------------------------1-----"},
      {{0x00, 0x00, 0xFF, 0x00}, "--------IJKLMNOP----------------"},
      {{0x00, 0xFF, 0x00, 0x01}, "-------H--------QRSTUVWX--------"},
  };
  constexpr std::size_t n = std::size(cases);
  std::vector<UserRecord> records;
  for (std::size_t k = 0; k < n; ++k) {
    UserRecord record = SampleRecord(static_cast<int>(k));
    std::memcpy(record.accessFlags.bytes, cases[k].bytes, 4);
    std::memcpy(record.exFlagsOn.bytes, cases[(k + 1) % n].bytes, 4);
    std::memcpy(record.exFlagsOff.bytes, cases[(k + 2) % n].bytes, 4);
    records.push_back(record);
  }
  TestHost t(records);
  t.keys.Type(std::string(n - 1, '2'));
  EXPECT_EQ(t.Run(), kScriptEnded);
  ASSERT_EQ(t.display.snapshots.size(), n);
  for (std::size_t k = 0; k < n; ++k) {
    const Screen& s = t.display.snapshots[k];
    const std::pair<int, std::size_t> rows[] = {{13, k}, {15, (k + 1) % n}, {16, (k + 2) % n}};
    for (const auto& [row, c] : rows) {
      const std::string shown = cases[c].shown;
      std::string colours;
      for (char ch : shown) colours.push_back(ch == '-' ? '3' : '1');
      EXPECT_EQ(Cells(s, row, 16, 47), shown) << "record " << k << " row " << row;
      EXPECT_EQ(Colours(s, row, 16, 47), colours) << "record " << k << " row " << row;
      // What follows starts with its own colour.
      EXPECT_EQ(Cells(s, row, 48, 50), "   ");
      EXPECT_EQ(Colours(s, row, 48, 51), "3337");
    }
  }
}

// Record numbers of any width keep the title line within the terminal's
// 80 columns, so that the view below it never moves: a fifth digit pushes
// the corner to the last column, and from the sixth on the number takes
// its columns from the rule after it. The base is made sparse to reach the
// numbers, and 1 shows its last record.
TEST(RecordView, WideRecordNumbersKeepTheFrame) {
  struct Case {
    std::int32_t records;
    const char* title;
    int corner;  // the column of the top-right corner
    int rule;    // horizontal lines between the number and the corner
  };
  const Case cases[] = {
      {9999, " Record 9999 ", 79, 33},        {10000, " Record 10000 ", 80, 33},
      {99999, " Record 99999 ", 80, 33},      {100000, " Record 100000 ", 80, 32},
      {1000000, " Record 1000000 ", 80, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TestHost t({SampleRecord(0)});
    ASSERT_EQ(::truncate(t.usersPath.c_str(), static_cast<off_t>(c.records) * kUserRecordSize), 0);
    t.keys.Type("1\r");
    EXPECT_EQ(t.Run(), kScriptEnded);
    ASSERT_GE(t.display.snapshots.size(), 2U);
    const Screen& s = t.display.snapshots[t.display.snapshots.size() - 2];
    EXPECT_TRUE(ShowsOverlayLetters(t.display.snapshots.back()));
    const std::string title = s.RowText(1);
    const std::size_t number = title.find(c.title);
    ASSERT_NE(number, std::string::npos) << title;
    EXPECT_EQ(number, 32U) << title;  // the rule before the number keeps its 31 lines
    EXPECT_EQ(s.At(1, 1).glyph, 0xC9);
    EXPECT_EQ(s.At(c.corner, 1).glyph, 0xBB) << title;
    const int ruleStart = 33 + static_cast<int>(std::string(c.title).size());
    EXPECT_EQ(Cells(s, 1, ruleStart, c.corner - 1), std::string(static_cast<std::size_t>(c.rule), '\xCD')) << title;
    if (c.corner < 80) {
      EXPECT_EQ(s.At(80, 1).glyph, ' ');
    }
    EXPECT_EQ(s.At(1, 2).glyph, 0xBA);  // the field rows stay where they are
    EXPECT_EQ(s.At(79, 2).glyph, 0xBA);
    EXPECT_EQ(s.At(1, 22).glyph, 0xC8);
  }
}

// Whether the screen has the view's frame where it belongs: nothing wrapped
// or scrolled, and every row's right frame (or corner) within the last
// column.
testing::AssertionResult FrameInPlace(const Screen& s) {
  const std::pair<int, std::uint8_t> left[] = {{1, 0xC9}, {18, 0xC8}, {19, 0xC9}, {22, 0xC8}};
  for (const auto& [row, glyph] : left) {
    if (s.At(1, row).glyph != glyph) return testing::AssertionFailure() << "row " << row << " has moved";
  }
  for (int row = 1; row <= 22; ++row) {
    if (row >= 2 && row <= 17 && s.At(1, row).glyph != 0xBA) {
      return testing::AssertionFailure() << "row " << row << " has moved";
    }
    const std::uint8_t right = row == 1 || row == 19 ? 0xBB : row == 18 || row == 22 ? 0xBC : 0xBA;
    if (s.At(79, row).glyph != right && !(s.At(80, row).glyph == right && s.At(79, row).glyph != 0xBA)) {
      return testing::AssertionFailure() << "row " << row << " has no right frame in column 79 or 80";
    }
  }
  return testing::AssertionSuccess();
}

// Values wider than their fields push the rest of their row, but never
// past the last column: the blanks before the right frame give way first.
// Nothing wraps or scrolls, the overlay letters stay on their rows, and the
// field's edit line shows the value whole and leaves no digit of a wider
// old one behind.
TEST(RecordView, PushedValuesStayWithinTheLastColumn) {
  struct Case {
    const char* what;
    void (*set)(UserRecord&);
    int row;
    int column;            // where `shown` starts
    std::string shown;     // on the view, before and after edit mode
    int frame;             // the right frame's column on that row
    const char* editKeys;  // a field key and its entry
    std::string redrawn;   // the edit line from `column`
    std::string after;     // on the view after edit mode, if not `shown`
    int afterFrame;        // and its right frame
  };
  const std::string blanks32(32, ' ');
  const Case cases[] = {
      {"credit", [](UserRecord& r) { r.netmailCredit.Set(4294967295U); }, 13, 63, "4294967295       ", 80, "V\r",
       "4294967295      ", "", 0},
      {"credit typed as long as its entry takes", [](UserRecord& r) { r.netmailCredit.Set(12); }, 13, 63,
       "12              ", 79, "V9999999\r", "9999999         ", "9999999          ", 80},
      {"narrower credit over a wide one", [](UserRecord& r) { r.netmailCredit.Set(4294967295U); }, 13, 63,
       "4294967295       ", 80, "V5\r", "5               ", "5               ", 79},
      {"credit of seven digits", [](UserRecord& r) { r.netmailCredit.Set(1234567); }, 13, 63,
       "1234567          ", 80, "V\r", "1234567         ", "", 0},
      {"birth date", [](UserRecord& r) { r.birthDate = RecordDate{255, 255, 255}; }, 5, 63, "255/255/255      ", 80,
       "H010203", "01/02/03        ", "01/02/03        ", 79},
      {"expiration date", [](UserRecord& r) { r.expirationDate = RecordDate{255, 255, 255}; r.dateFormat = 9; }, 15,
       63, "255/255/255      ", 80, "Z010203", "255/255/255     ", "", 0},
      {"a date byte of 100", [](UserRecord& r) { r.birthDate = RecordDate{100, 1, 1}; }, 5, 63, "100/01/01        ",
       80, "", "", "", 0},
      {"level", [](UserRecord& r) { r.level.Set(65535); }, 12, 16, "65535 ", 79, "S65535\r", "65535 ", "", 0},
      {"expiration level", [](UserRecord& r) { r.expirationLevel.Set(65535); }, 16, 63, "65535 ", 79, "265535\r",
       "65535 ", "", 0},
      {"screen height", [](UserRecord& r) { r.screenHeight.Set(-32768); }, 14, 16,
       "-32768" + blanks32 + "DefaultProt Z" + std::string(13, ' '), 80, "W\r", "-32768", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UserRecord record = SampleRecord(0);
    c.set(record);
    TestHost t({record});
    t.keys.Type("\r");
    t.keys.Type(c.editKeys);
    t.keys.Type("\x1Bn");  // leave edit mode, unsaved if asked
    EXPECT_EQ(t.Run(), kScriptEnded);
    const auto& shots = t.display.snapshots;
    ASSERT_GE(shots.size(), 3U);
    const Screen& redraw = shots[1 + std::strlen(c.editKeys)];
    const std::string after = c.after.empty() ? c.shown : c.after;
    const std::pair<const Screen*, std::pair<std::string, int>> views[] = {
        {&shots.front(), {c.shown, c.frame}}, {&shots.back(), {after, c.after.empty() ? c.frame : c.afterFrame}}};
    for (const auto& [view, expected] : views) {
      const auto& [shown, frame] = expected;
      EXPECT_EQ(Cells(*view, c.row, c.column, c.column + static_cast<int>(shown.size()) - 1), shown);
      EXPECT_EQ(view->At(frame, c.row).glyph, 0xBA);
      EXPECT_TRUE(FrameInPlace(*view));
    }
    EXPECT_TRUE(FrameInPlace(shots[1]));
    EXPECT_TRUE(ShowsOverlayLetters(shots[1]));
    EXPECT_TRUE(FrameInPlace(redraw));
    EXPECT_EQ(Cells(redraw, c.row, c.column, c.column + static_cast<int>(c.redrawn.size()) - 1), c.redrawn);
  }
}

}  // namespace

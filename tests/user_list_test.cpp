// The user list: its lines, the highlight moved by the browse and cursor
// keys and paged at the edges, Enter and Escape, find in the list, and
// reading only the records it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "finder_support.h"
#include "module_support.h"
#include "test_host.h"

namespace {

constexpr int kLines = 19;  // rows 3 to 21

bool IsList(const Screen& s) { return Cells(s, 1, 34, 42) == "User List"; }

// The record number on a list row, -1 for an empty line.
int LineRecord(const Screen& s, int row) {
  const std::string number = Cells(s, row, 3, 9);
  if (number.find_first_not_of(' ') == std::string::npos) return -1;
  return std::stoi(number) - 1;
}

// Keys from the view of record `start`, then L and the list keys.
void OpenList(TestHost& t, int start, const std::vector<std::string>& keys) {
  t.keys.Type(std::string(static_cast<std::size_t>(start / 10), '3') +
              std::string(static_cast<std::size_t>(start % 10), '2'));
  t.keys.Type("l");
  for (const std::string& key : keys) t.keys.Press(key);
}

TEST(UserList, HighlightAndPagingInListsOf1And2And20) {
  const std::string up = "\x1b[A", down = "\x1b[B", pageUp = "\x1b[5~", pageDown = "\x1b[6~", home = "\x1b[H",
                    end = "\x1b[F";
  struct Case {
    int records;
    int start;
    std::vector<std::string> keys;
    int highlight;
    int top;  // the record on the first line
  };
  const Case cases[] = {
      {1, 0, {}, 0, 0},
      {1, 0, {"2", "3", "1", "+"}, 0, 0},
      {1, 0, {"8", "9", "7", "-"}, 0, 0},
      {2, 0, {}, 0, 0},
      {2, 0, {"2"}, 1, 0},
      {2, 0, {"2", "2", down}, 1, 0},
      {2, 1, {}, 1, 0},
      {2, 1, {"8", "8"}, 0, 0},
      {2, 0, {"3"}, 1, 0},
      {2, 1, {"9"}, 0, 0},
      {20, 0, {}, 0, 0},
      {20, 5, {}, 5, 1},
      {20, 19, {}, 19, 1},
      {20, 0, {down, down, "+"}, 3, 0},
      {20, 0, {"3"}, 19, 1},
      {20, 0, {pageDown, pageDown}, 19, 1},
      {20, 0, {"1"}, 19, 1},
      {20, 0, {end, up}, 18, 1},
      {20, 5, {"9"}, 0, 0},
      {20, 19, {pageUp}, 0, 0},
      {20, 19, {"7"}, 0, 0},
      {20, 19, {home, "-", "8"}, 0, 0},
      {20, 0, {"2", "2", "2", "9"}, 0, 0},
      {20, 18, {"2", "2"}, 19, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.records << " records from " << c.start << ", " << c.keys.size()
                                    << " keys, to " << c.highlight);
    TestHost t(Callers(c.records));
    WatchedUserBase users(*t.users);
    t.Rebuild(&users);
    OpenList(t, c.start, c.keys);
    EXPECT_EQ(t.Run(), kScriptEnded);
    const Screen& s = t.display.snapshots.back();
    ASSERT_TRUE(IsList(s));
    for (int line = 0; line < kLines; ++line) {
      const int row = 3 + line;
      const int index = c.top + line;
      EXPECT_EQ(LineRecord(s, row), index < c.records ? index : -1) << "row " << row;
      if (index >= c.records) {
        EXPECT_EQ(Cells(s, row, 2, 78), std::string(77, ' ')) << "row " << row;
        continue;
      }
      EXPECT_EQ(Cells(s, row, 11, 34), NameOf(index).append(24 - NameOf(index).size(), ' ')) << "row " << row;
      const bool lit = index == c.highlight;
      EXPECT_EQ(s.At(2, row).glyph, lit ? '>' : ' ') << "row " << row;
      EXPECT_EQ(Colours(s, row, 11, 11), lit ? "2" : "3") << "row " << row;
    }
    EXPECT_EQ(s.RowText(25).rfind(" Record " + std::to_string(c.highlight + 1) + " of " +
                                      std::to_string(c.records) + "  ",
                                  0),
              0U);
    // One run of at most a page for each drawing of the list, and no
    // record read with its lock.
    EXPECT_EQ(users.runs.size(), c.keys.size() + 1);
    for (const auto& run : users.runs) EXPECT_LE(run.second, kLines);
    EXPECT_EQ(users.reads.size(), static_cast<std::size_t>(c.start / 10 + c.start % 10 + 1));

    // Enter shows the highlighted record in the view, read afresh.
    TestHost again(Callers(c.records));
    WatchedUserBase againUsers(*again.users);
    again.Rebuild(&againUsers);
    OpenList(again, c.start, c.keys);
    again.keys.Type("\r");
    EXPECT_EQ(again.Run(), kScriptEnded);
    const Screen& view = again.display.snapshots.back();
    EXPECT_EQ(ShownRecord(view), c.highlight);
    EXPECT_EQ(againUsers.reads.back(), c.highlight);
    EXPECT_EQ(view.RowText(25).rfind(" Record " + std::to_string(c.highlight + 1) + " of ", 0), 0U);
  }
}

TEST(UserList, LineCellsAndColours) {
  std::vector<UserRecord> records = Callers(3);
  SetText(records[1].name, "Maximiliane Wilhelmina von Ostheim");
  SetText(records[1].alias, "Code\x03\x0C" "Alias");  // a colour code and a clear
  SetText(records[1].city, "Heidelberg-Altstadt-Nord");
  records[1].level.Set(65535);
  records[1].setupFlags.Set(0x1U);  // Deleted
  TestHost t(records);
  OpenList(t, 1, {});
  EXPECT_EQ(t.Run(), kScriptEnded);
  const Screen& s = t.display.snapshots.back();
  EXPECT_EQ(s.RowText(1), Cp437("╔═══════════════════════════════ User List ═══════════════════════════════════╗ "));
  EXPECT_EQ(Colours(s, 1, 33, 43), Runs({{'4', 1}, {'7', 9}, {'4', 1}}));
  EXPECT_EQ(s.RowText(2), Cp437("║  Record Name                      Alias            City           Level Del ║ "));
  EXPECT_EQ(Colours(s, 2, 2, 78), std::string(77, '7'));
  EXPECT_EQ(s.RowText(4), Cp437("║") + ">" + "      2 Maximiliane Wilhelmina vo Code\xFE\xFE" "Alias      " +
                              "Heidelberg-Alt 65535 Del " + Cp437("║") + " ");
  EXPECT_EQ(Colours(s, 4, 1, 79), Runs({{'4', 1}, {'1', 1}, {'2', 72}, {'1', 4}, {'4', 1}}));
  EXPECT_EQ(Colours(s, 3, 3, 9), std::string(7, '6'));
  EXPECT_EQ(Colours(s, 3, 11, 11), "3");
  EXPECT_EQ(s.RowText(22), Cp437("╚═════════════════════════════════════════════════════════════════════════════╝ "));
  EXPECT_EQ(s.RowText(25), " Record 2 of 3  deleted" + std::string(6, ' ') +
                               Cp437("<─┘ Show  / Find  N Next  P Prev  Esc Back  ? Help "));
  EXPECT_EQ(Colours(s, 25, 30, 79), Runs({{'1', 3}, {'7', 7}, {'1', 1}, {'7', 7}, {'1', 1}, {'7', 7}, {'1', 1},
                                          {'7', 7}, {'1', 3}, {'7', 7}, {'1', 1}, {'7', 5}}));
  EXPECT_EQ(s.CursorRow(), 23);
  EXPECT_EQ(s.CursorColumn(), 1);
}

// Escape goes back to the view of the record shown before, drawn from the
// buffer: an edit not saved is still there, and a save afterwards writes
// the record it was read from.
TEST(UserList, EscapeKeepsTheBufferAndTheRecordLastRead) {
  TestHost t(Callers(30));
  WatchedUserBase users(*t.users);
  t.Rebuild(&users);
  t.keys.Type("22\ra");
  t.keys.Press("Edited Name\r");
  t.keys.Type("\x1Bn");  // not saved
  t.keys.Type("l33");
  t.keys.Press("\x1b[A");
  t.keys.Type("\x1B");
  EXPECT_EQ(t.Run(), kScriptEnded);
  const auto& shots = t.display.snapshots;
  const Screen& back = shots.back();
  // The view before L: the snapshot at the key wait that read the L.
  const Screen& before = shots[shots.size() - 6];
  EXPECT_FALSE(IsList(before));
  EXPECT_TRUE(IsList(shots[shots.size() - 2]));
  EXPECT_TRUE(SameCells(before, back));
  EXPECT_EQ(Cells(back, 2, 16, 26), "Edited Name");
  EXPECT_EQ(users.reads, (std::vector<std::int32_t>{0, 1, 2}));

  TestHost again(Callers(30));
  again.keys.Type("22\ra");
  again.keys.Press("Edited Name\r");
  again.keys.Type("\x1Bnl33");
  again.keys.Press("\x1b[A");
  again.keys.Type("\x1B\ra");
  again.keys.Press("Edited Again\r");
  again.keys.Type("\x1By");
  EXPECT_EQ(again.Run(), kScriptEnded);
  EXPECT_EQ(std::string(again.StoredRecord(2).name), "Edited Again");
  for (int i : {1, 3, 20, 21}) EXPECT_EQ(std::string(again.StoredRecord(i).name), NameOf(i)) << i;
}

TEST(UserList, FindMovesTheHighlight) {
  struct Case {
    std::vector<std::string> keys;
    int highlight;
    const char* message;
  };
  const Case cases[] = {
      {{"/", "alias 2\r"}, 2, ""},
      {{"/", "alias 2\r", "N"}, 20, ""},
      {{"/", "alias 2\r", "N", "N"}, 21, ""},
      {{"/", "alias 2\r", "P"}, 29, ""},
      {{"N", "caller 25\r"}, 25, ""},
      {{"/", "nobody\r"}, 0, "Not found: nobody"},
      {{"/", "\x1b"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.keys.size() << " keys, to " << c.highlight);
    TestHost t(Callers(30));
    WatchedUserBase users(*t.users);
    t.Rebuild(&users);
    OpenList(t, 0, c.keys);
    EXPECT_EQ(t.Run(), kScriptEnded);
    const Screen& s = t.display.snapshots.back();
    ASSERT_TRUE(IsList(s));
    const int top = std::max(0, c.highlight - kLines + 1);
    EXPECT_EQ(s.At(2, 3 + c.highlight - top).glyph, '>');
    std::string message = s.RowText(23);
    message.erase(message.find_last_not_of(' ') + 1);
    EXPECT_EQ(message, c.message);
    // The list moves its highlight; the view's buffer is not read.
    EXPECT_EQ(users.reads, std::vector<std::int32_t>{0});
  }
}

TEST(UserList, UnreadableRecordsAndAGrowingBase) {
  TestHost t(Callers(5));
  WatchedUserBase users(*t.users);
  users.unreadableInRuns = {3};
  bool grown = false;
  t.display.onFlush = [&](const Screen& s) {
    if (!grown && IsList(s)) {
      grown = true;
      WriteFileBytes(t.usersPath, UserBaseBytes(Callers(8)));
    }
  };
  t.Rebuild(&users);
  OpenList(t, 0, {"1"});
  EXPECT_EQ(t.Run(), kScriptEnded);
  const Screen& s = t.display.snapshots.back();
  EXPECT_EQ(Cells(s, 6, 11, 29), "(could not be read)");
  EXPECT_EQ(LineRecord(s, 6), 3);
  EXPECT_EQ(Cells(s, 7, 11, 18), NameOf(4));
  // The base grew while the list was up: End goes to its new last record.
  EXPECT_EQ(LineRecord(s, 10), 7);
  EXPECT_EQ(s.At(2, 10).glyph, '>');
  EXPECT_EQ(s.RowText(25).rfind(" Record 8 of 8  ", 0), 0U);
}

// Six callers whose names, cities and levels sort differently, ties and
// case and an accented letter among them.
std::vector<UserRecord> SortedCallers() {
  struct Row {
    const char* name;
    const char* city;
    std::uint16_t level;
  };
  const Row rows[] = {
      {"delta", "Oulu", 10},      {"Alpha", "bergen", 200}, {"charlie", "\x8F" "bo", 200},  // Åbo
      {"Bravo", "Cork", 5},       {"alpha", "oulu", 65535}, {"\x90" "cho", "Aarhus", 0},     // Écho
  };
  std::vector<UserRecord> records = Callers(6);
  for (std::size_t i = 0; i < records.size(); ++i) {
    SetText(records[i].name, rows[i].name);
    SetText(records[i].city, rows[i].city);
    records[i].level.Set(rows[i].level);
  }
  return records;
}

// The records the list shows, top to bottom.
std::vector<int> ListedRecords(const Screen& s) {
  std::vector<int> listed;
  for (int row = 3; row < 3 + kLines && LineRecord(s, row) >= 0; ++row) listed.push_back(LineRecord(s, row));
  return listed;
}

// Row 1 with a title (code page 437 bytes) where the plain list's stands,
// the rule after it to the frame's corner.
std::string TitleRow(const std::string& title) {
  std::string left;
  std::string right;
  for (int k = 0; k < 31; ++k) left += "═";
  for (int k = 0; k < 77 - 31 - 2 - static_cast<int>(title.size()); ++k) right += "═";
  return Cp437("╔" + left) + " " + title + " " + Cp437(right + "╗") + " ";
}

TEST(UserList, SStepsThroughTheOrdersAndKeepsTheHighlightedRecord) {
  struct Case {
    int presses;
    const char* title;
    std::vector<int> listed;
  };
  const Case cases[] = {
      {0, "User List", {0, 1, 2, 3, 4, 5}},
      // A to Z without regard to case, ties by number; É after the ASCII
      // letters, as the bytes are.
      {1, "User List by name", {1, 4, 3, 2, 0, 5}},
      // The highest first, ties by number.
      {2, "User List by level", {4, 1, 2, 0, 3, 5}},
      {3, "User List by city", {5, 1, 3, 0, 4, 2}},
      {4, "User List", {0, 1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TestHost t(SortedCallers());
    WatchedUserBase users(*t.users);
    t.Rebuild(&users);
    OpenList(t, 3, {});  // Bravo highlighted
    for (int k = 0; k < c.presses; ++k) t.keys.Type(k % 2 == 0 ? "s" : "S");
    EXPECT_EQ(t.Run(), kScriptEnded);
    const Screen& s = t.display.snapshots.back();
    EXPECT_EQ(s.RowText(1), TitleRow(c.title));
    EXPECT_EQ(Colours(s, 1, 34, 33 + static_cast<int>(std::string(c.title).size())),
              std::string(std::string(c.title).size(), '7'));
    EXPECT_EQ(ListedRecords(s), c.listed);
    const int lit = static_cast<int>(std::find(c.listed.begin(), c.listed.end(), 3) - c.listed.begin());
    EXPECT_EQ(s.At(2, 3 + lit).glyph, '>');
    EXPECT_EQ(s.RowText(25).rfind(" Record 4 of 6  ", 0), 0U);
    // Sorting reads no record under its lock: only the view's steps to
    // record 4 did. Enter shows the record highlighted.
    EXPECT_EQ(users.reads, (std::vector<std::int32_t>{0, 1, 2, 3}));
    TestHost again(SortedCallers());
    OpenList(again, 3, {});
    for (int k = 0; k < c.presses; ++k) again.keys.Type("s");
    again.keys.Type("22\r");
    EXPECT_EQ(again.Run(), kScriptEnded);
    EXPECT_EQ(ShownRecord(again.display.snapshots.back()), c.listed[std::min<std::size_t>(lit + 2, 5)]);
  }
}

TEST(UserList, FTakesAConditionAndSaysWhyOneIsNone) {
  struct Case {
    std::vector<std::string> keys;
    std::string title;  // code page 437
    std::vector<int> listed;
    int lit;              // the record highlighted
    const char* message;  // row 23
  };
  const Case cases[] = {
      // The record highlighted stays so when it is shown, else the first.
      {{"f", "level >= 200\r"}, "User List where level >= 200", {1, 2, 4}, 1, ""},
      {{"f", "level < 200\r"}, "User List where level < 200", {0, 3, 5}, 0, ""},
      {{"f", "level >= 200\r", "s"}, "User List by name where level >= 200", {1, 4, 2}, 1, ""},
      {{"s", "f", "level >= 200\r"}, "User List by name where level >= 200", {1, 4, 2}, 1, ""},
      // Typed UTF-8 reaches the condition as the record's letters.
      {{"f", "city ~ OULU or name = \xc3\x89" "CHO\r"},
       "User List where city ~ OULU or name = \x90" "CHO",
       {0, 4, 5},
       0,
       ""},
      {{"f", "record > 6\r"}, "User List", {0, 1, 2, 3, 4, 5}, 0, "No record meets: record > 6"},
      {{"f", "level >=\r"}, "User List", {0, 1, 2, 3, 4, 5}, 0, "Not a condition: column 9: a value after '>='"},
      {{"f", "level >= 200\r", "f", "nosuch = 1\r"},
       "User List where level >= 200",
       {1, 2, 4},
       1,
       "Not a condition: column 1: 'nosuch' is no field (tarvik fields lists them)"},
      // Empty, blank or Escape: no filter, the order kept.
      {{"s", "f", "level >= 200\r", "f", "\r"}, "User List by name", {1, 4, 3, 2, 0, 5}, 1, ""},
      {{"f", "level >= 200\r", "f", "   \r"}, "User List", {0, 1, 2, 3, 4, 5}, 1, ""},
      {{"f", "level >= 200\r", "f", "level\x1B"}, "User List", {0, 1, 2, 3, 4, 5}, 1, ""},
      // Find within what is shown, round it.
      {{"f", "level >= 200\r", "/", "alpha\r"}, "User List where level >= 200", {1, 2, 4}, 4, ""},
      {{"f", "level >= 200\r", "/", "alpha\r", "n"}, "User List where level >= 200", {1, 2, 4}, 1, ""},
      {{"f", "level >= 200\r", "/", "alpha\r", "p"}, "User List where level >= 200", {1, 2, 4}, 1, ""},
      {{"f", "not level = 200\r", "/", "oulu\r", "n"}, "User List where not level = 200", {0, 3, 4, 5}, 0, ""},
      {{"s", "s", "/", "oulu\r"}, "User List by level", {4, 1, 2, 0, 3, 5}, 4, ""},
      {{"f", "level >= 200\r", "/", "bravo\r"}, "User List where level >= 200", {1, 2, 4}, 1, "Not found: bravo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.keys.size() << " keys, " << c.title);
    TestHost t(SortedCallers());
    OpenList(t, 0, c.keys);
    EXPECT_EQ(t.Run(), kScriptEnded);
    const Screen& s = t.display.snapshots.back();
    EXPECT_EQ(s.RowText(1), TitleRow(c.title));
    EXPECT_EQ(ListedRecords(s), c.listed);
    const int lit = static_cast<int>(std::find(c.listed.begin(), c.listed.end(), c.lit) - c.listed.begin());
    EXPECT_EQ(s.At(2, 3 + lit).glyph, '>');
    EXPECT_EQ(s.RowText(25).rfind(" Record " + std::to_string(c.lit + 1) + " of 6  ", 0), 0U);
    EXPECT_EQ(TrimmedRow(s, 23), c.message);
  }
}

TEST(UserList, EmptyBaseOpensNoList) {
  TestHost t({});
  t.keys.Type("l");
  EXPECT_EQ(t.Run(), kScriptEnded);
  ASSERT_EQ(t.display.snapshots.size(), 2U);
  EXPECT_TRUE(SameCells(t.display.snapshots[0], t.display.snapshots[1]));
}

}  // namespace

// The browse loop: the navigation keys, the keys that do nothing, small and
// empty user bases, and leaving with the banner and the countdown.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "module_support.h"
#include "test_host.h"

namespace {

// Takes the 1-based number, where NameOf() takes the 0-based index. Padding to at least four
// digits makes record 1 "Record 0001", the 11 characters in columns 34 to 44 of the title row.
std::string Title(int recordNumber) {
  char text[24];
  std::snprintf(text, sizeof text, "Record %04d", recordNumber);
  return text;
}

std::string NameOf(int index) { return "Caller " + std::to_string(index); }

// Gives each record its own name, so that row 2 of the view tells which record was loaded, apart
// from the number in the title.
std::vector<UserRecord> Callers(int count) {
  std::vector<UserRecord> records;
  for (int i = 0; i < count; ++i) {
    UserRecord record = SampleRecord(i);
    SetText(record.name, NameOf(i));
    records.push_back(record);
  }
  return records;
}

// Keys that bring the browse loop from record 0 to index i.
std::string KeysTo(int index) {
  // '3' goes ten records on and '2' one, so index 24 gives "332222". This holds only from record 0
  // and for an index inside the base, since both keys stop at the last record.
  return std::string(static_cast<std::size_t>(index / 10), '3') + std::string(static_cast<std::size_t>(index % 10), '2');
}

TEST(Browse, NavigationKeyTable) {
  constexpr int n = 25;
  struct Case {
    int start;
    char key;
    int result;  // -1: no read and no redraw
  };
  // With 25 records the last index is 24. A step past an end stops there: 15 plus 10 gives 24, and
  // 5 minus 10 gives 0.
  const Case cases[] = {
      {0, '7', 0},   {5, '7', 0},   {24, '7', 0},  {0, '+', 1},   {0, '2', 1},   {23, '2', 24},
      {24, '2', 24}, {24, '+', 24}, {0, '3', 10},  {13, '3', 23}, {14, '3', 24}, {15, '3', 24},
      {24, '3', 24}, {0, '1', 24},  {24, '1', 24}, {2, '8', 1},   {1, '8', 0},   {0, '8', 0},
      {2, '-', 1},   {0, '-', 0},   {24, '9', 14}, {11, '9', 1},  {10, '9', 0},  {5, '9', 0},
      {0, '9', 0},   {3, 'q', -1},  {3, 'Q', -1},  {24, 'q', -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.start << " key " << c.key);
    TestHost t(Callers(n));
    WatchedUserBase users(*t.users);
    t.Rebuild(&users);
    // The way to the start, then the same way and the key.
    t.keys.Type(KeysTo(c.start));
    // The first run takes the way alone, the second the way and the key, both from record 0. What
    // differs in reads and screen is then the key's doing.
    EXPECT_EQ(t.Run(), kScriptEnded);
    // For start 24 these are seven reads: the opening one and one for each of the six keys on the
    // way.
    const std::vector<std::int32_t> readsBefore = users.reads;
    // Has to be a copy, because the second run changes the snapshots.
    const Screen before = t.display.snapshots.back();
    users.reads.clear();
    t.keys.Type(KeysTo(c.start) + c.key);
    EXPECT_EQ(t.Run(), kScriptEnded);
    const Screen& after = t.display.snapshots.back();
    std::vector<std::int32_t> expectedReads = readsBefore;
    if (c.result >= 0) {
      expectedReads.push_back(c.result);
      EXPECT_EQ(Cells(after, 1, 34, 44), Title(c.result + 1));
      // The name is padded to the nine columns compared, so "Caller 5" needs a blank after it; a
      // digit left over from a longer name such as "Caller 24" would fail.
      EXPECT_EQ(Cells(after, 2, 16, 24), NameOf(c.result).append(9 - NameOf(c.result).size(), ' '));
    } else {
      EXPECT_TRUE(SameCells(before, after));
    }
    EXPECT_EQ(users.reads, expectedReads);
  }
}

// A navigation key re-reads the record even when the index stays: a record
// changed in the file meanwhile shows its new bytes.
TEST(Browse, KeysAtTheEndsReReadTheRecord) {
  struct Case {
    const char* way;
    char key;
    int index;
  };
  const Case cases[] = {{"", '7', 0}, {"", '8', 0}, {"", '-', 0}, {"", '9', 0},
                        {"1", '1', 2}, {"1", '2', 2}, {"1", '+', 2}, {"1", '3', 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key);
    TestHost t(Callers(3));
    WatchedUserBase users(*t.users);
    // The opening read plus one for each key on the way: 1 for "", 2 for "1". The hook thus
    // rewrites the file just before the read that the tested key causes. Without that read the
    // file keeps its old bytes and the new name never shows.
    const std::size_t readsOnTheWay = std::string(c.way).size() + 1;
    users.beforeRead = [&](std::int32_t, std::size_t readsBefore) {
      if (readsBefore != readsOnTheWay) return;
      std::vector<UserRecord> changed = Callers(3);
      SetText(changed[static_cast<std::size_t>(c.index)].name, "Renamed meanwhile");
      WriteFileBytes(t.usersPath, UserBaseBytes(changed));
    };
    t.Rebuild(&users);
    t.keys.Type(std::string(c.way) + c.key);
    EXPECT_EQ(t.Run(), kScriptEnded);
    const Screen& s = t.display.snapshots.back();
    EXPECT_EQ(Cells(s, 1, 34, 44), Title(c.index + 1));
    EXPECT_EQ(Cells(s, 2, 16, 32), "Renamed meanwhile");
    EXPECT_EQ(users.reads.back(), c.index);
  }
}

TEST(Browse, OneRecordBase) {
  TestHost t(Callers(1));
  WatchedUserBase users(*t.users);
  t.Rebuild(&users);
  const std::string keys = "7+2318-9";
  t.keys.Type(keys);
  EXPECT_EQ(t.Run(), kScriptEnded);
  // One snapshot for the opening view and one after each key: 8 keys give 9 snapshots, and
  // likewise 9 reads of index 0.
  ASSERT_EQ(t.display.snapshots.size(), keys.size() + 1);
  for (const Screen& s : t.display.snapshots) {
    EXPECT_EQ(Cells(s, 1, 34, 44), Title(1));
    EXPECT_EQ(Cells(s, 2, 16, 23), NameOf(0));
  }
  EXPECT_EQ(users.reads, std::vector<std::int32_t>(keys.size() + 1, 0));
}

TEST(Browse, RecordNumberOfALaterRecord) {
  TestHost t(Callers(45));
  // Four steps of ten and one of one lead to index 41, which the title shows as 42.
  t.keys.Type("33332");
  EXPECT_EQ(t.Run(), kScriptEnded);
  EXPECT_EQ(Cells(t.display.snapshots.back(), 1, 34, 44), Title(42));
}

TEST(Browse, EmptyUserBase) {
  TestHost t({});
  WatchedUserBase users(*t.users);
  t.Rebuild(&users);
  t.keys.Type("\r");
  // Enter, letters and navigation keys must neither read nor write when there is no record; Escape
  // still leaves through the usual five-second countdown.
  t.keys.Type("a\r2719\x1B");
  EXPECT_EQ(t.Run(), 0);
  ASSERT_GE(t.display.snapshots.size(), 2U);
  const Screen& view = t.display.snapshots[0];
  EXPECT_TRUE(ShowsText(view, "holds no records"));
  // Enter opens nothing: the screen stays as it was.
  EXPECT_TRUE(SameCells(view, t.display.snapshots[1]));
  EXPECT_FALSE(AnyShowsText(t.display.snapshots, "Some options require"));
  EXPECT_TRUE(users.reads.empty());
  EXPECT_EQ(users.writes, 0);
  EXPECT_TRUE(t.FileBytes().empty());
  EXPECT_EQ(t.clock.totalSeconds, 5U);
}

// A record that cannot be read is not shown, nor can it be edited or
// saved under its number; browsing goes on.
TEST(Browse, FailedReadShowsNoRecord) {
  TestHost t(Callers(3));
  WatchedUserBase users(*t.users);
  users.failReadOf = 1;
  t.Rebuild(&users);
  // '2' moves to index 1, whose read fails; Enter and 'A' must then do nothing. The last '2' still
  // counts from index 1 and shows index 2, so the failed read does not hold up the position.
  t.keys.Type("2\rA2");
  EXPECT_EQ(t.Run(), kScriptEnded);
  const auto& snapshots = t.display.snapshots;
  ASSERT_GE(snapshots.size(), 3U);
  const Screen& failed = snapshots[1];
  EXPECT_EQ(Cells(failed, 1, 34, 44), Title(2));
  EXPECT_TRUE(ShowsText(failed, "could not be read"));
  EXPECT_FALSE(ShowsText(failed, "GGGG"));
  EXPECT_TRUE(SameCells(failed, snapshots[2]));  // Enter opens nothing
  EXPECT_EQ(users.writes, 0);
  EXPECT_EQ(Cells(snapshots.back(), 2, 16, 23), NameOf(2));
}

// Escape: the banner, the exit line on row 10, the countdown 5..1 over five
// one-second pauses, and 0 for the host. Nothing is written.
TEST(Browse, ExitSequence) {
  TestHost t(Callers(2));
  const std::vector<std::uint8_t> fileBefore = t.FileBytes();
  std::vector<Screen> atSleep;
  // Copies the screen at each pause, the moment when a countdown digit stands there; the next
  // digit overwrites it.
  t.clock.onSleep = [&] { atSleep.push_back(t.screen); };
  t.keys.Type("\x1B");
  EXPECT_EQ(t.Run(), 0);
  EXPECT_EQ(t.clock.sleeps, (std::vector<std::uint32_t>{1, 1, 1, 1, 1}));
  EXPECT_EQ(t.clock.totalSeconds, 5U);
  ASSERT_EQ(atSleep.size(), 5U);

  const std::string exitLine = "5 seconds to overthink all good things you did today (that should do it) :-)";
  // The runs below add up to 77 columns: the leading blank and the 76 characters of this line.
  const std::string exitColours =
      Runs({{'1', 2}, {'3', 52}, {'7', 1}, {'2', 17}, {'7', 2}, {'1', 1}, {'7', 1}, {'4', 1}});
  for (int k = 0; k < 5; ++k) {
    const Screen& s = atSleep[static_cast<std::size_t>(k)];
    std::string line = " " + exitLine;
    // Index 0 is the leading blank, so the digit is at index 1: '5' for k = 0 down to '1' for k =
    // 4.
    line[1] = static_cast<char>('5' - k);
    EXPECT_EQ(Cells(s, 10, 1, 80), line + "   ") << "second " << k;
    EXPECT_EQ(Colours(s, 10, 1, 77), exitColours) << "second " << k;
  }

  // The banner above it: figures in colours 1, 7 and 4 side by side, the
  // product line on row 3 from column 28; rows 8 and 9 blank.
  const Screen& s = atSleep[0];
  for (int row = 1; row <= 7; ++row) {
    EXPECT_EQ(Colours(s, row, 1, 9), std::string(9, '1')) << "row " << row;
    EXPECT_EQ(Colours(s, row, 10, 17), std::string(8, '7')) << "row " << row;
    // The third figure ends on row 5, so its colour is checked only down to row 6.
    if (row <= 6) {
      EXPECT_EQ(Colours(s, row, 18, 25), std::string(8, '4')) << "row " << row;
    }
  }
  EXPECT_EQ(Cells(s, 3, 28, 40), "Tarvik v0.02 ");
  EXPECT_EQ(Colours(s, 3, 28, 39), std::string(12, '3'));
  EXPECT_NE(Cells(s, 5, 28, 28), " ");
  EXPECT_EQ(Colours(s, 5, 28, 28), "7");
  std::string wordColours;  // the colours of row 6's words, in turn
  for (int column = 28; column <= 80; ++column) {
    if (s.At(column, 6).glyph == ' ') continue;
    const char colour = static_cast<char>('0' + s.At(column, 6).colour);
    // Adds a colour only when it differs from the one before, and blanks are skipped, so letters
    // coloured 1 1 1 7 7 4 give "174".
    if (wordColours.empty() || wordColours.back() != colour) wordColours.push_back(colour);
  }
  EXPECT_EQ(wordColours, "174");
  struct Figure {
    int firstColumn, lastColumn, firstRow, lastRow, colour;
  };
  // The rectangle each figure must keep to. Their columns do not overlap, so a cell belongs to one
  // figure at most.
  const Figure figures[] = {{2, 9, 2, 6, 1}, {11, 17, 3, 7, 7}, {19, 25, 1, 5, 4}};
  const std::string box = "\xDA\xBF\xC0\xD9\xC4\xB3";
  for (const Figure& f : figures) {
    for (char corner : std::string("\xDA\xBF\xC0\xD9")) {
      int found = 0;
      for (int row = 1; row <= 7; ++row) {
        for (int column = 1; column <= 27; ++column) {
          const Cell& cell = s.At(column, row);
          // The cast matters: where char is signed these corner values are negative and would
          // never equal the unsigned glyph. Corners outside the rectangle are passed over here and
          // caught by the second scan below.
          if (cell.glyph != static_cast<std::uint8_t>(corner)) continue;
          if (column >= f.firstColumn && column <= f.lastColumn && row >= f.firstRow && row <= f.lastRow) {
            ++found;
          }
        }
      }
      EXPECT_EQ(found, 1) << "figure in colour " << f.colour;
    }
  }
  // The check the other way round: a box character anywhere in columns 1 to 27 must lie in one of
  // the rectangles and have that figure's colour. Together with the corner counts this rules out
  // stray or shifted pieces.
  for (int row = 1; row <= 7; ++row) {
    for (int column = 1; column <= 27; ++column) {
      const Cell& cell = s.At(column, row);
      if (box.find(static_cast<char>(cell.glyph)) == std::string::npos) continue;
      bool inside = false;
      for (const Figure& f : figures) {
        if (column >= f.firstColumn && column <= f.lastColumn && row >= f.firstRow && row <= f.lastRow) {
          inside = true;
          EXPECT_EQ(cell.colour, f.colour) << "column " << column << " row " << row;
        }
      }
      EXPECT_TRUE(inside) << "column " << column << " row " << row;
    }
  }
  EXPECT_EQ(Cells(s, 8, 1, 80), std::string(80, ' '));
  EXPECT_EQ(Cells(s, 9, 1, 80), std::string(80, ' '));

  EXPECT_EQ(t.FileBytes(), fileBefore);
}

}  // namespace

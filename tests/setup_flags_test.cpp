// The user setup flags screen (key T in edit mode): what it shows, how its
// keys toggle the flags, and how leaving it ends edit mode.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "screen_rows.h"
#include "state/module_state.h"
#include "test_host.h"

namespace {

constexpr char kVertical[] = "\xBA";

std::string Rule(int count) { return std::string(static_cast<std::size_t>(count), '\xCD'); }

// Label of the flag on bit k, three flags to a row, rows 5 to 11.
constexpr const char* kLabels[21] = {
    "Deleted", "Ansi",    "Pause",   "ScrnClr", "HotKeys", "IbmChr",   "FS-Edit",  "NoKill", "IgnoreDL", "Attentn",
    "NoTops",  "Hidden",  "Quiet",   "Avatar0", "AvtPlus", "Guest",    "PgPrior",  "LocOnly", "MultiLog", "FreeChat",
    "No Rip"};
// Key-letter and YES/NO columns of the first, second and third flag of a row.
constexpr int kKeyColumn[3] = {3, 31, 61};
constexpr int kValueColumn[3] = {15, 44, 72};

// A row of 79 cells, blank in colour 3, with pieces put at their columns.
struct PlacedRow {
  std::string text = std::string(79, ' ');
  std::string colours = std::string(79, '3');
  void Put(int column, std::string_view piece, char colour) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      text[static_cast<std::size_t>(column - 1) + i] = piece[i];
      colours[static_cast<std::size_t>(column - 1) + i] = colour;
    }
  }
  RowCells Cells() const { return RowCells{text, colours}; }
};

// The setup flags screen as it must look, rows 1 to 15, each 79 cells.
RowCells ExpectedRow(int row, int recordNumber, const std::string& name, std::uint32_t flags) {
  RowCells cells;
  switch (row) {
    case 1: {
      char number[16];
      std::snprintf(number, sizeof number, "%04d ", recordNumber);
      return cells.Add("\xC9" + Rule(31) + " ", '4').Add("Record ", '7').Add(number, '6').Add(Rule(33) + "\xBB", '4');
    }
    case 2: {
      std::string shown = name.substr(0, 32);
      shown.resize(32, ' ');
      return cells.Add("\xBA ", '4')
          .Add(" User Name..", '7')
          .Add(" " + shown, '3')
          .Blanks(31, '3')
          .Add(kVertical, '4');
    }
    case 3:
    case 12:
    case 15:
      return cells.Add("\xC8" + Rule(77) + "\xBC", '4');
    case 4:
    case 13:
      return cells.Add("\xC9" + Rule(77) + "\xBB", '4');
    case 14:
      return cells.Add(kVertical, '4')
          .Add(" Press ", '7')
          .Add("[", '3').Add(" A ", '2').Add("]", '3')
          .Add(" to ", '7')
          .Add("[", '3').Add(" U ", '2').Add("]", '3')
          .Add(" to change the corresponding user-flag Or ", '7')
          .Add("[", '3').Add("ESC", '1').Add("]", '3')
          .Add(" to EXIT ", '7')
          .Add(kVertical, '4');
    default: {
      PlacedRow placed;
      placed.Put(1, "\xBA ", '4');
      for (int slot = 0; slot < 3; ++slot) {
        const int bit = (row - 5) * 3 + slot;
        placed.Put(kKeyColumn[slot], std::string(1, static_cast<char>('A' + bit)) + " ", '1');
        placed.Put(kKeyColumn[slot] + 2, kLabels[bit], '7');
        placed.Put(kValueColumn[slot], (flags >> bit & 1U) != 0 ? "YES" : "NO ", '3');
      }
      placed.Put(79, kVertical, '4');
      return placed.Cells();
    }
  }
}

void ExpectSetupScreen(const Screen& screen, int recordNumber, const std::string& name, std::uint32_t flags) {
  for (int row = 1; row <= 15; ++row) {
    EXPECT_TRUE(RowShows(screen, row, 1, ExpectedRow(row, recordNumber, name, flags)));
  }
  for (int row = 16; row <= kScreenRows; ++row) EXPECT_EQ(screen.RowText(row), std::string(80, ' ')) << row;
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 16);
}

TEST(SetupFlagsScreen, ShowsEveryFlagOfTheRecordCellByCell) {
  struct Case {
    const char* what;
    int records;
    const char* browseKeys;  // to reach the record
    int recordNumber;
    std::string name;
    std::uint32_t flags;
  } cases[] = {
      // A, C, Q and U set, and some of the bits that are never shown.
      {"some flags, first record", 2, "", 1, "Mara Lindqvist", 0xA0110005U},
      // Every bit set: YES 21 times; a name longer than 32 is cut.
      {"all bits, record 42", 42, "1", 42, "Anastasia Fitzgerald-Wainwright II", 0xFFFFFFFFU},
      {"no flags", 3, "+", 2, "Al", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<UserRecord> records;
    for (int i = 0; i < c.records; ++i) {
      UserRecord record = SampleRecord(i);
      SetText(record.name, c.name);
      record.setupFlags.Set(c.flags);
      records.push_back(record);
    }
    TestHost t(records);
    t.keys.Type(c.browseKeys);
    t.keys.Type("\rT");
    ASSERT_EQ(t.Run(), kScriptEnded);
    ExpectSetupScreen(t.display.snapshots.back(), c.recordNumber, c.name, c.flags);
    EXPECT_EQ(recordChanged, 0);  // opening the screen changes nothing
  }
}

TEST(SetupFlagsScreen, KeysToggleTheirFlagAndLeaveTheUpperBitsAlone) {
  // Bits 21..31 hold a pattern of their own that must survive.
  constexpr std::uint32_t kStart = 0x5AC12345U;
  struct Case {
    std::uint32_t start;
    const char* keys;
    std::uint32_t expected;
  } cases[] = {
      {kStart, "a", kStart ^ 1U},
      {kStart, "A", kStart ^ 1U},
      {kStart, "u", kStart ^ (1U << 20)},
      {kStart, "U", kStart ^ (1U << 20)},
      {kStart, "q", kStart ^ (1U << 16)},  // the lowest bit of the word's upper half
      {kStart, "t", kStart ^ (1U << 19)},
      {kStart, "aA", kStart},              // back as it was, but still a change
      {kStart, " ", kStart},               // the blank toggles nothing, but counts
      {kStart, "abcdefghijklmnopqrstu", kStart ^ 0x1FFFFFU},
      {kStart, "ABCDEFGHIJKLMNOPQRSTUabcdefghijklmnopqrstu", kStart},
      {0xFFFFFFFFU, "abcdefghijklmnopqrstu", 0xFFE00000U},
      {0, "UQ", 0x00110000U},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    UserRecord original = SampleRecord(3);
    original.setupFlags.Set(c.start);
    TestHost t({original});
    t.keys.Type("\rT");
    t.keys.Type(c.keys);
    t.keys.Type("\x1B\r");  // leave, and take the default answer: save
    ASSERT_EQ(t.Run(), kScriptEnded);

    // The screen was redrawn with the new values before Escape was read.
    const std::size_t question = FirstShowing(t.display.snapshots, "save now ??  (Y/n) ");
    ASSERT_LT(question, t.display.snapshots.size()) << "no save question";
    ASSERT_GE(question, 1U);
    const Screen& beforeEscape = t.display.snapshots[question - 1];
    for (int row = 5; row <= 11; ++row) {
      EXPECT_TRUE(RowShows(beforeEscape, row, 1, ExpectedRow(row, 1, "", c.expected)));
    }

    // The record written back differs from the one read in setupFlags only.
    UserRecord expected = original;
    expected.setupFlags.Set(c.expected);
    const UserRecord stored = t.StoredRecord(0);
    for (std::size_t i = 0; i < kUserRecordSize; ++i) {
      ASSERT_EQ(stored.Bytes()[i], expected.Bytes()[i]) << "byte " << i;
    }
  }
}

TEST(SetupFlagsScreen, EscapeWithoutAnyChangeWarnsBelowTheScreenForOneSecond) {
  TestHost t({SampleRecord(1), SampleRecord(2)});
  const std::vector<std::uint8_t> before = t.FileBytes();
  Screen atPause;
  t.clock.onSleep = [&] { atPause = t.screen; };
  t.keys.Type("\rT\x1B");
  ASSERT_EQ(t.Run(), kScriptEnded);  // still browsing: the module did not end

  ASSERT_EQ(t.clock.sleeps, std::vector<std::uint32_t>{1});
  // The setup screen stays above the warning for the pause.
  const Screen& setup = t.display.snapshots[2];
  for (int row = 1; row <= 22; ++row) EXPECT_TRUE(SameCells(atPause, setup, row, 1, 80));
  const std::string warning = "Warning: User-record is not updated and therefore it will not be saved !!";
  EXPECT_TRUE(RowShows(atPause, 23, 1,
                       RowCells().Add("Warning", '1').Add(":", '7').Add(warning.substr(8), '3')));
  EXPECT_EQ(FirstShowing(t.display.snapshots, "(Y/n)"), t.display.snapshots.size()) << "asked although nothing changed";

  // Then the record view, without the overlay, and the browse loop waits.
  const Screen& last = t.display.snapshots.back();
  EXPECT_EQ(Cells(last, 1, 34, 44), "Record 0001");
  EXPECT_EQ(Cells(last, 2, 1, 14), "\xBA  User Name..");
  EXPECT_EQ(Cells(last, 20, 1, 20), "\xBA [1] Last Record   ");
  EXPECT_EQ(t.FileBytes(), before);
}

TEST(SetupFlagsScreen, AChangeMadeBeforeKeyTIsOfferedForSaving) {
  UserRecord original = SampleRecord(4);
  original.setupFlags.Set(0x00000007U);
  TestHost t({original});
  t.keys.Type("\rA");
  t.keys.Type("Olof Berg\r");
  t.keys.Type("T\x1B\r");  // no flag toggled; Escape, then yes
  ASSERT_EQ(t.Run(), kScriptEnded);

  const std::size_t question = FirstShowing(t.display.snapshots, "(Y/n) ");
  ASSERT_LT(question, t.display.snapshots.size()) << "no save question";
  const Screen& asking = t.display.snapshots[question];
  // The question stands below the setup screen of the changed name.
  EXPECT_TRUE(RowShows(asking, 2, 1, ExpectedRow(2, 1, "Olof Berg", 0)));
  EXPECT_TRUE(RowShows(asking, 5, 1, ExpectedRow(5, 1, "", 0x00000007U)));
  const std::string asked = "Warning: User-record is updated but not saved, save now ??  (Y/n) ";
  EXPECT_EQ(Cells(asking, 23, 1, static_cast<int>(asked.size())), asked);
  EXPECT_TRUE(t.clock.sleeps.empty());

  // The name is copied over the old one with its terminator; the bytes
  // behind it stay.
  UserRecord expected = original;
  std::memcpy(expected.name, "Olof Berg", 10);
  const UserRecord stored = t.StoredRecord(0);
  EXPECT_EQ(std::memcmp(stored.Bytes(), expected.Bytes(), kUserRecordSize), 0);
  EXPECT_EQ(Cells(t.display.snapshots.back(), 2, 16, 24), "Olof Berg");  // the view again
}

}  // namespace

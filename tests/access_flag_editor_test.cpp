// The three access flag editors of edit mode (keys U, Y and 1): each edits
// one 32-flag set in place on its own row of the record view.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "screen_rows.h"
#include "state/module_state.h"
#include "test_host.h"

namespace {

struct Editor {
  const char* what;
  char openKey;    // as typed in edit mode
  char keyLetter;  // as shown at column 2
  int row;
  const char* label;
  AccessFlags UserRecord::*set;
};

const Editor kEditors[] = {
    {"Flags", 'u', 'U', 13, "Flags......", &UserRecord::accessFlags},
    {"Ex.FlagsOn", 'Y', 'Y', 15, "Ex.FlagsOn.", &UserRecord::exFlagsOn},
    {"Ex.FlagsOff", '1', '1', 16, "Ex.FlagsOff", &UserRecord::exFlagsOff},
};

// Distinct values in the three sets, so that a toggle in the wrong one shows.
UserRecord FlagsRecord() {
  UserRecord record = SampleRecord(12);
  record.accessFlags.Set(0x12345678U);
  record.exFlagsOn.Set(0x9ABCDEF0U);
  record.exFlagsOff.Set(0x0F1E2D3CU);
  return record;
}

const char kFlagNames[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456";

// The 32 flag characters of the edit line: set ones in colour 1, clear ones
// in colour 4.
RowCells EditLineFlags(std::uint32_t set) {
  RowCells cells;
  for (int n = 1; n <= 32; ++n) cells.Add(std::string(1, kFlagNames[n - 1]), (set >> (32 - n) & 1U) != 0 ? '1' : '4');
  return cells;
}

RowCells EditLine(const Editor& e, std::uint32_t set) {
  return RowCells()
      .Add(std::string(1, e.keyLetter) + " ", '1')
      .Add(e.label, '3')
      .Add(":", '7')
      .Append(EditLineFlags(set));
}

// The row as the record view shows it once the editor has ended: letters
// in colour 1, dashes in colour 3.
RowCells ClosingLine(const Editor& e, std::uint32_t set) {
  RowCells cells = RowCells().Add(std::string(1, e.keyLetter), '2').Add(" ", '7').Add(e.label, '7').Add(" ", '3');
  for (int n = 1; n <= 32; ++n) {
    if ((set >> (32 - n) & 1U) != 0) {
      cells.Add(std::string(1, kFlagNames[n - 1]), '1');
    } else {
      cells.Add("-", '3');
    }
  }
  return cells;
}

TEST(AccessFlagEditors, EachKeyTogglesItsFlagInTheEditedSetOnly) {
  struct Toggle {
    const char* keys;
    int bit;
  } toggles[] = {
      {"a", 31}, {"A", 31}, {"z", 6}, {"1", 5}, {"6", 0}, {"m", 19}, {"3", 3},
  };
  for (const Editor& e : kEditors) {
    for (const Toggle& toggle : toggles) {
      SCOPED_TRACE(std::string(e.what) + " key " + toggle.keys);
      const UserRecord original = FlagsRecord();
      TestHost t({original});
      t.keys.Type(std::string("\r") + e.openKey + toggle.keys);
      t.keys.Type("\r\x1B\r");  // end the editor, leave edit mode, save
      ASSERT_EQ(t.Run(), kScriptEnded);

      UserRecord expected = original;
      (expected.*e.set).Set((original.*e.set).Get() ^ (1U << toggle.bit));
      const UserRecord stored = t.StoredRecord(0);
      for (std::size_t i = 0; i < kUserRecordSize; ++i) {
        ASSERT_EQ(stored.Bytes()[i], expected.Bytes()[i]) << "byte " << i;
      }
    }
  }
}

TEST(AccessFlagEditors, TheEditLineShowsEveryFlagByItsCharacter) {
  const std::uint32_t values[] = {0, 0xFFFFFFFFU, 0x80000041U, 0x00000020U};
  for (const Editor& e : kEditors) {
    for (std::uint32_t value : values) {
      SCOPED_TRACE(std::string(e.what) + " " + std::to_string(value));
      UserRecord record = FlagsRecord();
      (record.*e.set).Set(value);
      TestHost t({record});
      t.keys.Type(std::string("\r") + e.openKey);
      ASSERT_EQ(t.Run(), kScriptEnded);

      const auto& shots = t.display.snapshots;
      ASSERT_EQ(shots.size(), 3U);  // browse, edit, editor
      const Screen& editing = shots[2];
      EXPECT_TRUE(RowShows(editing, e.row, 2, EditLine(e, value)));
      EXPECT_EQ(editing.CursorColumn(), 48);
      EXPECT_EQ(editing.CursorRow(), e.row);
      // Nothing else of the edit screen is touched.
      EXPECT_TRUE(SameCells(editing, shots[1], e.row, 1, 1));
      EXPECT_TRUE(SameCells(editing, shots[1], e.row, 48, 80));
      for (int row = 1; row <= kScreenRows; ++row) {
        if (row != e.row) {
          EXPECT_TRUE(SameCells(editing, shots[1], row, 1, 80));
        }
      }
    }
  }
}

TEST(AccessFlagEditors, LeavingShowsTheRowAsTheRecordViewDoes) {
  for (const Editor& e : kEditors) {
    SCOPED_TRACE(e.what);
    UserRecord record = FlagsRecord();
    (record.*e.set).Set(0);
    TestHost t({record});
    t.keys.Type(std::string("\r") + e.openKey + "a6\r");
    t.keys.Type("\x1Bn\r");  // leave unsaved, then edit mode again on the buffer
    ASSERT_EQ(t.Run(), kScriptEnded);

    const auto& shots = t.display.snapshots;
    // browse, edit, editor, after a, after 6, edit, question, the answer
    // (sent before the view clears it), browse, edit
    ASSERT_EQ(shots.size(), 10U);
    EXPECT_TRUE(RowShows(shots[2], e.row, 2, EditLine(e, 0)));
    EXPECT_TRUE(RowShows(shots[3], e.row, 2, EditLine(e, 0x80000000U)));
    EXPECT_TRUE(RowShows(shots[4], e.row, 2, EditLine(e, 0x80000001U)));

    const Screen& closed = shots[5];
    EXPECT_TRUE(RowShows(closed, e.row, 2, ClosingLine(e, 0x80000001U)));
    EXPECT_TRUE(SameCells(closed, shots[1], e.row, 48, 80));
    // The same row as the record view with the overlay draws it for the set.
    EXPECT_TRUE(SameCells(closed, shots[9], e.row, 1, 80));
  }
}

TEST(AccessFlagEditors, EndingWithoutAToggleKeepsRecordChangedAsItWas) {
  struct Case {
    const char* what;
    const char* before;  // edit-mode keys before the editor
    const char* close;
    bool asked;
  } cases[] = {
      {"Enter, nothing changed", "", "\r", false},
      {"Escape, nothing changed", "", "\x1B", false},
      {"Enter after a change", "J", "\r", true},
      {"Escape after a change", "J", "\x1B", true},
  };
  for (const Editor& e : kEditors) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(e.what) + ", " + c.what);
      const UserRecord original = FlagsRecord();
      TestHost t({original});
      t.keys.Type(std::string("\r") + c.before + e.openKey + c.close);
      // Edit mode goes on after the editor: this Escape is its own.
      t.keys.Type("\x1B");
      ASSERT_EQ(t.Run(), kScriptEnded);

      EXPECT_EQ((userRecord.*e.set).Get(), (original.*e.set).Get());
      if (c.asked) {
        EXPECT_LT(FirstShowing(t.display.snapshots, "(Y/n) "), t.display.snapshots.size()) << "no save question";
        EXPECT_TRUE(t.clock.sleeps.empty());
      } else {
        EXPECT_EQ(FirstShowing(t.display.snapshots, "(Y/n)"), t.display.snapshots.size()) << "asked although nothing changed";
        EXPECT_EQ(t.clock.sleeps, std::vector<std::uint32_t>{1});
        // The browse loop waits on the record view again.
        EXPECT_EQ(Cells(t.display.snapshots.back(), 20, 1, 20), "\xBA [1] Last Record   ");
      }
    }
  }
}

TEST(AccessFlagEditors, TheSameKeyTwiceRestoresTheSetButNotRecordChanged) {
  for (const Editor& e : kEditors) {
    SCOPED_TRACE(e.what);
    const UserRecord original = FlagsRecord();
    TestHost t({original});
    t.keys.Type(std::string("\r") + e.openKey + "kk\r\x1B");
    ASSERT_EQ(t.Run(), kScriptEnded);  // waiting for the answer
    EXPECT_EQ((userRecord.*e.set).Get(), (original.*e.set).Get());
    EXPECT_EQ(recordChanged, 1);
    EXPECT_TRUE(ShowsText(t.display.snapshots.back(), "save now ??  (Y/n) "));
  }
}

TEST(AccessFlagEditors, OneInsideAnEditorTogglesFlag27AndOpensNothing) {
  const UserRecord original = FlagsRecord();
  TestHost t({original});
  t.keys.Type("\rU1\rJ");  // then a field key: edit mode is still running
  ASSERT_EQ(t.Run(), kScriptEnded);

  EXPECT_EQ(userRecord.accessFlags.Get(), original.accessFlags.Get() ^ (1U << 5));
  EXPECT_EQ(userRecord.exFlagsOff.Get(), original.exFlagsOff.Get());
  EXPECT_EQ(userRecord.exFlagsOn.Get(), original.exFlagsOn.Get());
  const auto& shots = t.display.snapshots;
  ASSERT_EQ(shots.size(), 6U);  // browse, edit, editor, after 1, edit, after J
  for (std::size_t i = 2; i < shots.size(); ++i) {
    EXPECT_TRUE(SameCells(shots[i], shots[1], 16, 1, 80)) << "snapshot " << i;
  }
  EXPECT_EQ(userRecord.sex, (original.sex + 1) % 3);
  EXPECT_EQ(shots.back().CursorRow(), 6);
}

TEST(AccessFlagEditors, EachEditorStartsAfreshAfterAnother) {
  // One edit-mode visit opens all three editors in turn, and Flags again.
  const UserRecord original = FlagsRecord();
  TestHost t({original});
  t.keys.Type("\rUa\rYb\x1B" "1c\rUd\r");
  ASSERT_EQ(t.Run(), kScriptEnded);

  EXPECT_EQ(userRecord.accessFlags.Get(), original.accessFlags.Get() ^ (1U << 31) ^ (1U << 28));
  EXPECT_EQ(userRecord.exFlagsOn.Get(), original.exFlagsOn.Get() ^ (1U << 30));
  EXPECT_EQ(userRecord.exFlagsOff.Get(), original.exFlagsOff.Get() ^ (1U << 29));
  const Screen& last = t.display.snapshots.back();
  for (const Editor& e : kEditors) {
    EXPECT_TRUE(RowShows(last, e.row, 2, ClosingLine(e, (userRecord.*e.set).Get()))) << e.what;
  }
}

}  // namespace

// The edit overlay: Enter prints the 29 field keys beside their items and
// the two help lines over the navigation lines, takes away the view's
// status line (edit mode has none), and changes nothing else.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "module_support.h"
#include "screen_rows.h"
#include "test_host.h"

namespace {

const char kHelp1[] = " Some options require numeric input, others don't, and some are toggleable ! ";
// The first text is 77 characters long and fills columns 2 to 78; this one is 76 and ends at
// column 77, which leaves a blank before the frame.
const char kHelp2[] = " Press A to Z or 1 to 3 to change the corresponding data,     Or ESC to exit";

TEST(EditOverlay, ChangesOnlyItsLettersAndHelpLines) {
  ASSERT_EQ(kOverlayLetters.size(), 29U);
  UserRecord wide = SampleRecord(1);
  // 34 characters: the 34th stands in column 49, where P and R go.
  SetText(wide.address3, "Box 1234, Sunnyvale Business Park9");
  SetText(wide.forwardTo, "The Sysop of the Nightowl BBS node4");
  for (int index : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "record " << index);
    TestHost t({SampleRecord(0), wide});
    // Index 0 goes straight to Enter, index 1 first steps to the wide record with one '2'. With a
    // snapshot at each wait for a key that makes index + 2, and the last two are the view and the
    // overlay.
    t.keys.Type(std::string(static_cast<std::size_t>(index), '2') + "\r");
    EXPECT_EQ(t.Run(), kScriptEnded);
    const auto& snapshots = t.display.snapshots;
    ASSERT_EQ(snapshots.size(), static_cast<std::size_t>(index) + 2);
    const Screen& view = snapshots[snapshots.size() - 2];
    const Screen& overlay = snapshots.back();

    std::set<std::pair<int, int>> allowed;
    for (const OverlayLetter& l : kOverlayLetters) {
      allowed.insert({l.column, l.row});
      EXPECT_EQ(overlay.At(l.column, l.row).glyph, static_cast<std::uint8_t>(l.glyph)) << l.glyph;
      EXPECT_EQ(overlay.At(l.column, l.row).colour, l.colour - '0') << l.glyph;
      // A letter that the view already showed would pass the two checks above without being
      // printed, so the cell must differ as well.
      EXPECT_FALSE(view.At(l.column, l.row) == overlay.At(l.column, l.row)) << l.glyph;
    }
    // These cells may change but need not, since a help character can equal the one it replaces.
    // Row 25 is allowed whole because the status line is blanked across it.
    for (int column = 2; column <= 78; ++column) allowed.insert({column, 20});
    for (int column = 2; column <= 77; ++column) allowed.insert({column, 21});
    for (int column = 1; column <= 80; ++column) allowed.insert({column, 25});
    for (const auto& cell : ChangedCells(view, overlay)) {
      EXPECT_TRUE(allowed.count(cell) == 1) << "column " << cell.first << " row " << cell.second;
    }

    EXPECT_EQ(Cells(overlay, 20, 1, 79), "\xBA" + std::string(kHelp1) + "\xBA");
    // Colour 4 falls on the two commas: 35 characters stand before the first and 13 between them.
    EXPECT_EQ(Colours(overlay, 20, 2, 78), Runs({{'7', 35}, {'4', 1}, {'7', 13}, {'4', 1}, {'7', 27}}));
    EXPECT_EQ(Cells(overlay, 21, 1, 79), "\xBA" + std::string(kHelp2) + " \xBA");
    // The runs follow the words: ' Press' takes 6 cells, ' A ' 3, 'to change the corresponding
    // data' 32, its comma 1 and 'ESC' the 3 in colour 1.
    EXPECT_EQ(Colours(overlay, 21, 2, 77),
              Runs({{'7', 6}, {'2', 3}, {'7', 3}, {'2', 2}, {'7', 2}, {'2', 3}, {'7', 2}, {'2', 3}, {'7', 32},
                    {'4', 1}, {'7', 8}, {'1', 3}, {'7', 8}}));
    // Without a status line in the view, the blank row checked next would prove nothing.
    EXPECT_EQ(Cells(view, 25, 2, 7), "Record");
    EXPECT_EQ(Cells(overlay, 25, 1, 80), std::string(80, ' '));
    EXPECT_EQ(Colours(overlay, 25, 1, 80), std::string(80, '7'));
  }
}

TEST(EditOverlay, PAndRTakeTheThirtyFourthCharacter) {
  UserRecord wide = SampleRecord(1);
  SetText(wide.address3, "Box 1234, Sunnyvale Business Park9");
  SetText(wide.forwardTo, "The Sysop of the Nightowl BBS node4");
  SetText(wide.comment, "0123456789012345678901234567890123456789");
  TestHost t({wide});
  t.keys.Type("\r");
  EXPECT_EQ(t.Run(), kScriptEnded);
  const Screen& overlay = t.display.snapshots.back();
  EXPECT_EQ(Cells(overlay, 10, 16, 50), "Box 1234, Sunnyvale Business ParkP ");
  EXPECT_EQ(Cells(overlay, 11, 16, 50), "The Sysop of the Nightowl BBS nodR ");
  EXPECT_EQ(Cells(overlay, 8, 49, 49), " ");
  EXPECT_EQ(Cells(overlay, 9, 49, 49), " ");
  // The comment starts at column 16, so column 48 holds the digit at index 32, a '2'.
  EXPECT_EQ(Cells(overlay, 17, 48, 50), "234");  // the comment's own characters
}

// P, p and 4 are edit keys without a handler: nothing is printed or changed.
TEST(EditOverlay, KeysWithoutAHandlerDoNothing) {
  TestHost t({SampleRecord(0)});
  t.keys.Type("\rpP4");
  EXPECT_EQ(t.Run(), kScriptEnded);
  const auto& snapshots = t.display.snapshots;
  // View, overlay, then one snapshot after each of the three keys; the overlay at index 1 is what
  // the later ones must equal.
  ASSERT_EQ(snapshots.size(), 5U);
  for (std::size_t k = 2; k < snapshots.size(); ++k) {
    EXPECT_TRUE(SameCells(snapshots[1], snapshots[k])) << "after key " << k - 1;
  }
  EXPECT_EQ(t.clock.totalSeconds, 0U);
}

}  // namespace

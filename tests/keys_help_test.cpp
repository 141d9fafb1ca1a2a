// The help box: ? and F1 on the record view and in the user list show
// every key in a frame over the screen; any key closes it, is not acted
// on, and the screen is as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "finder_support.h"
#include "module_support.h"
#include "screen_rows.h"
#include "state/module_state.h"
#include "test_host.h"

namespace {

// The box, rows 3 to 18 from column 2 to 78.
const std::vector<std::string> kBox = {
    "╔══════════════════════════════════ Help ═══════════════════════════════════╗",
    "║ Record view                          User list                            ║",
    "║ 8 2  Up Down   previous, next record 8 2  Up Down   a line up, down       ║",
    "║ 9 3  PgUp PgDn ten records back, on  9 3  PgUp PgDn a page up, down       ║",
    "║ 7 1  Home End  first, last record    7 1  Home End  first, last record    ║",
    "║ Enter          edit the record       / N P          find in the list      ║",
    "║ Esc            leave the editor      Enter          show the record       ║",
    "║ Ctrl-L         repaint the screen    Esc            back to the view      ║",
    "║                                      ? F1           this help             ║",
    "║ Finder                                                                    ║",
    "║ G              go to a record        History                              ║",
    "║ /              find a text           H              the record's history  ║",
    "║ N P            next, previous match  Enter  U       an entry whole, undo  ║",
    "║ L              the user list         Esc            back to the view      ║",
    "║ ? F1           this help             Letters work in either case.         ║",
    "╚═════════════════════════ Any key closes the help ═════════════════════════╝",
};

// Whether the box stands on the screen, glyphs and colours: frame 4, title
// 7, headings 3, keys 1, what they do 7.
testing::AssertionResult ShowsBox(const Screen& s) {
  for (std::size_t k = 0; k < kBox.size(); ++k) {
    const int row = 3 + static_cast<int>(k);
    if (Cells(s, row, 2, 78) != Cp437(kBox[k])) {
      return testing::AssertionFailure() << "row " << row << ": " << Printable(Cells(s, row, 2, 78));
    }
  }
  const std::string frame(1, '4');
  const std::vector<std::pair<int, std::string>> colours = {
      {3, Runs({{'4', 35}, {'7', 6}, {'4', 36}})},
      {4, frame + Runs({{'7', 1}, {'3', 36}, {'7', 1}, {'3', 36}, {'7', 1}}) + frame},
      {5, frame + Runs({{'7', 1}, {'1', 15}, {'7', 21}, {'7', 1}, {'1', 15}, {'7', 21}, {'7', 1}}) + frame},
      {11, frame + Runs({{'7', 1}, {'3', 36}, {'7', 1}, {'1', 15}, {'7', 21}, {'7', 1}}) + frame},
      {17, frame + Runs({{'7', 1}, {'1', 15}, {'7', 21}, {'7', 1}, {'3', 36}, {'7', 1}}) + frame},
      {18, Runs({{'4', 26}, {'7', 25}, {'4', 26}})},
  };
  for (const auto& [row, expected] : colours) {
    if (Colours(s, row, 2, 78) != expected) {
      return testing::AssertionFailure() << "colours of row " << row << ": " << Colours(s, row, 2, 78);
    }
  }
  return testing::AssertionSuccess();
}

// The screens of a run: the one before the help key, the one with the box
// (the flush before the key that closes it), and the last.
struct HelpRun {
  Screen before, help, after;
  int result;
};

HelpRun RunHelp(TestHost& t, const std::string& way, const std::string& helpKey, const std::string& closeKey) {
  t.keys.Type(way);
  t.keys.Press(helpKey);
  t.keys.Press(closeKey);
  HelpRun run;
  run.result = t.Run();
  const auto& shots = t.display.snapshots;
  EXPECT_GE(shots.size(), 3U);
  if (shots.size() < 3) return run;
  run.before = shots[shots.size() - 3];
  run.help = shots[shots.size() - 2];
  run.after = shots.back();
  return run;
}

// On the view: ?, F1 as the terminals send it; closed by keys that would
// each do something on the view (a move, the list, leaving, edit mode, the
// help again), none of which does: the view is as it was, a message on
// row 23 with it, and nothing was read.
TEST(KeysHelp, OverTheViewAndClosedByAnyKey) {
  struct Case {
    std::string way;  // keys before the help
    std::string help, close;
    std::string row23;  // what row 23 says before and after
  };
  const Case cases[] = {
      {"2", "?", "2", ""},
      {"2", "\x1bOP", "\x1b", ""},
      {"2", "\x1b[11~", "\r", ""},
      {"2", "\x1b[[A", "l", ""},
      {"2", "?", "?", ""},
      {"2", "?", "\x1b[B", ""},
      {"2/Nowhere\r", "?", "x", "Not found: Nowhere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.way + " " + c.help + " " + c.close));
    TestHost t(Callers(3));
    WatchedUserBase users(*t.users);
    t.Rebuild(&users);
    const HelpRun run = RunHelp(t, c.way, c.help, c.close);
    EXPECT_EQ(run.result, kScriptEnded);
    EXPECT_EQ(TrimmedRow(run.before, 23), c.row23);
    EXPECT_TRUE(ShowsBox(run.help));
    // Only the box's cells changed.
    for (const auto& [column, row] : ChangedCells(run.before, run.help)) {
      EXPECT_TRUE(column >= 2 && column <= 78 && row >= 3 && row <= 18) << column << "," << row;
    }
    EXPECT_TRUE(SameCells(run.before, run.after)) << ChangedCells(run.before, run.after).size() << " cells differ";
    EXPECT_EQ(run.after.CursorRow(), 23);
    EXPECT_EQ(run.after.CursorColumn(), 1);
    EXPECT_EQ(recordIndex, 1);
    EXPECT_EQ(users.reads, (std::vector<std::int32_t>{0, 1}));
  }
}

// In the list: the box over the list, and the list as it was after it.
TEST(KeysHelp, OverTheUserList) {
  for (const std::string help : {"?", "\x1bOP"}) {
    SCOPED_TRACE(testing::PrintToString(help));
    TestHost t(Callers(30));
    const HelpRun run = RunHelp(t, "22l2", help, "2");
    EXPECT_EQ(run.result, kScriptEnded);
    EXPECT_EQ(Cells(run.before, 1, 34, 42), "User List");
    EXPECT_TRUE(ShowsBox(run.help));
    EXPECT_TRUE(SameCells(run.before, run.after));
    EXPECT_EQ(run.after.RowText(25).rfind(" Record 4 of 30  ", 0), 0U);
  }
}

// The help is the browse loop's and the list's: in edit mode ? is no key.
TEST(KeysHelp, NotInEditMode) {
  TestHost t(Callers(3));
  t.keys.Type("\r?");
  t.keys.Press("\x1bOP");
  EXPECT_EQ(t.Run(), kScriptEnded);
  EXPECT_FALSE(AnyShowsText(t.display.snapshots, "Any key closes the help"));
}

}  // namespace

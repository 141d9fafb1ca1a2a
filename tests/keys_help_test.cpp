// The help box: ? and F1 on the record view, in the user list, on the
// history list and on an entry shown whole show every key in a frame over
// the screen, the keys of that screen first; any key at all closes it, is
// not acted on, and the screen is as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "finder_support.h"
#include "history_support.h"
#include "journal_support.h"
#include "journal/journal.h"
#include "module_support.h"
#include "screen_rows.h"
#include "state/module_state.h"
#include "test_host.h"

namespace {

// The box, rows 2 to 17 from column 2 to 78, inside the frame of the
// screen under it: over the view, the list and the history.
const std::vector<std::string> kViewBox = {
    "╔══════════════════════════════════ Help ═══════════════════════════════════╗",
    "║ Record view                          User list                            ║",
    "║ 8 2  Up Down   one record down, up   8 2  Up Down   a line up, down       ║",
    "║ 9 3  PgUp PgDn ten records down, up  9 3  PgUp PgDn a page up, down       ║",
    "║ 7 1  Home End  first, last record    7 1  Home End  first, last record    ║",
    "║ Enter          edit the record       / N P          find in the list      ║",
    "║ Esc            leave the editor      S  F           sort, filter          ║",
    "║ G              go to number or name  Enter  Esc     show, back to view    ║",
    "║ /              find a text           History                              ║",
    "║ N P            next, previous match  H              the record's history  ║",
    "║ L              the user list         8 2  Up Down   a line up, down       ║",
    "║ ? F1           this help             9 3  PgUp PgDn a page up, down       ║",
    "║ Ctrl-L         repaint the screen    7 1  Home End  first, last line      ║",
    "║ Ctrl-Z         suspend the editor    Enter  U       an entry whole, undo  ║",
    "║ Ctrl-C Ctrl-\\  end at once, unsaved  Esc            go back               ║",
    "╚══════════ Letters work in either case. Any key closes the help ═══════════╝",
};
const std::vector<std::string> kListBox = {
    "╔══════════════════════════════════ Help ═══════════════════════════════════╗",
    "║ User list                            Record view                          ║",
    "║ 8 2  Up Down   a line up, down       8 2  Up Down   one record down, up   ║",
    "║ 9 3  PgUp PgDn a page up, down       9 3  PgUp PgDn ten records down, up  ║",
    "║ 7 1  Home End  first, last record    7 1  Home End  first, last record    ║",
    "║ / N P          find in the list      Enter          edit the record       ║",
    "║ S  F           sort, filter          Esc            leave the editor      ║",
    "║ Enter  Esc     show, back to view    G              go to number or name  ║",
    "║ History                              /              find a text           ║",
    "║ H              the record's history  N P            next, previous match  ║",
    "║ 8 2  Up Down   a line up, down       L              the user list         ║",
    "║ 9 3  PgUp PgDn a page up, down       ? F1           this help             ║",
    "║ 7 1  Home End  first, last line      Ctrl-L         repaint the screen    ║",
    "║ Enter  U       an entry whole, undo  Ctrl-Z         suspend the editor    ║",
    "║ Esc            go back               Ctrl-C Ctrl-\\  end at once, unsaved  ║",
    "╚══════════ Letters work in either case. Any key closes the help ═══════════╝",
};
const std::vector<std::string> kHistoryBox = {
    "╔══════════════════════════════════ Help ═══════════════════════════════════╗",
    "║ History                              Record view                          ║",
    "║ H              the record's history  8 2  Up Down   one record down, up   ║",
    "║ 8 2  Up Down   a line up, down       9 3  PgUp PgDn ten records down, up  ║",
    "║ 9 3  PgUp PgDn a page up, down       7 1  Home End  first, last record    ║",
    "║ 7 1  Home End  first, last line      Enter          edit the record       ║",
    "║ Enter  U       an entry whole, undo  Esc            leave the editor      ║",
    "║ Esc            go back               G              go to number or name  ║",
    "║ User list                            /              find a text           ║",
    "║ 8 2  Up Down   a line up, down       N P            next, previous match  ║",
    "║ 9 3  PgUp PgDn a page up, down       L              the user list         ║",
    "║ 7 1  Home End  first, last record    ? F1           this help             ║",
    "║ / N P          find in the list      Ctrl-L         repaint the screen    ║",
    "║ S  F           sort, filter          Ctrl-Z         suspend the editor    ║",
    "║ Enter  Esc     show, back to view    Ctrl-C Ctrl-\\  end at once, unsaved  ║",
    "╚══════════ Letters work in either case. Any key closes the help ═══════════╝",
};

constexpr int kTopRow = 2;
constexpr int kBottomRow = 17;

// Whether the box stands on the screen, glyphs and colours: frame 4, title
// 7, headings 3, keys 1, what they do 7. Row 10 has a heading on one side
// (the right over the view, the left elsewhere).
testing::AssertionResult ShowsBox(const Screen& s, const std::vector<std::string>& box) {
  for (std::size_t k = 0; k < box.size(); ++k) {
    const int row = kTopRow + static_cast<int>(k);
    if (Cells(s, row, 2, 78) != Cp437(box[k])) {
      return testing::AssertionFailure() << "row " << row << ": " << Printable(Cells(s, row, 2, 78));
    }
  }
  const std::string frame(1, '4');
  const std::string keys = Runs({{'1', 15}, {'7', 21}});
  const std::string heading = Runs({{'3', 36}});
  const bool headingRight = &box == &kViewBox;
  const std::vector<std::pair<int, std::string>> colours = {
      {2, Runs({{'4', 35}, {'7', 6}, {'4', 36}})},
      {3, frame + "7" + heading + "7" + heading + "7" + frame},
      {4, frame + "7" + keys + "7" + keys + "7" + frame},
      {10, frame + "7" + (headingRight ? keys : heading) + "7" + (headingRight ? heading : keys) + "7" + frame},
      {16, frame + "7" + keys + "7" + keys + "7" + frame},
      {17, Runs({{'4', 11}, {'7', 54}, {'4', 12}})},
  };
  for (const auto& [row, expected] : colours) {
    if (Colours(s, row, 2, 78) != expected) {
      return testing::AssertionFailure() << "colours of row " << row << ": " << Colours(s, row, 2, 78);
    }
  }
  // The frame of the screen under it keeps its own corners: the view's
  // ends on row 18, the list's and the history's on row 22.
  for (const int column : {1, 79}) {
    for (const int row : {1, headingRight ? 18 : 22}) {
      const std::uint8_t glyph = s.At(column, row).glyph;
      if (glyph != 0xC9 && glyph != 0xBB && glyph != 0xC8 && glyph != 0xBC) {
        return testing::AssertionFailure() << "no corner at " << column << "," << row;
      }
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

// Every key a terminal sends, one a case: each would do something on the
// view, in an input line or nowhere. Ctrl-C, Ctrl-Z and Ctrl-\ are the
// terminal's signals, not keys.
std::vector<std::string> EveryKind() {
  std::vector<std::string> keys = {
      "2", "x", "G", " ", "?", "\xE9",
      "\r", "\x1b", "\t", "\x7f", "\x08",
      "\x1b[3~", "\x1b[2~", "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D",
      "\x1b[H", "\x1b[F", "\x1b[1~", "\x1b[4~", "\x1b[5~", "\x1b[6~",
      "\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1b[15~", "\x1b[17~", "\x1b[18~", "\x1b[19~",
      "\x1b[20~", "\x1b[21~", "\x1b[23~", "\x1b[24~", "\x1b[[A", "\x1b[[E",
      "\x1b[99;7q", "\x1bx",
  };
  for (char control = 1; control <= 26; ++control) {
    if (control == 3 || control == 26) continue;
    keys.push_back(std::string(1, control));
  }
  return keys;
}

// On the view: ?, and F1 as the terminals send it; closed by every kind
// of key, none of which is acted on: the view is as it was, a message on
// row 23 with it, and nothing was read.
TEST(KeysHelp, OverTheViewAndClosedByAnyKey) {
  struct Case {
    std::string way;  // keys before the help
    std::string help, close;
    std::string row23;  // what row 23 says before and after
  };
  std::vector<Case> cases = {
      {"2", "\x1bOP", "\x1b", ""},
      {"2", "\x1b[11~", "\r", ""},
      {"2", "\x1b[[A", "l", ""},
      {"2/Nowhere\r", "?", "x", "Not found: Nowhere"},
  };
  for (const std::string& key : EveryKind()) cases.push_back({"2", "?", key, ""});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.way + " " + c.help + " " + c.close));
    TestHost t(Callers(3));
    WatchedUserBase users(*t.users);
    t.Rebuild(&users);
    const HelpRun run = RunHelp(t, c.way, c.help, c.close);
    EXPECT_EQ(run.result, kScriptEnded);
    EXPECT_EQ(TrimmedRow(run.before, 23), c.row23);
    EXPECT_TRUE(ShowsBox(run.help, kViewBox));
    // Only the box's cells changed.
    for (const auto& [column, row] : ChangedCells(run.before, run.help)) {
      EXPECT_TRUE(column >= 2 && column <= 78 && row >= kTopRow && row <= kBottomRow) << column << "," << row;
    }
    EXPECT_TRUE(SameCells(run.before, run.after)) << ChangedCells(run.before, run.after).size() << " cells differ";
    EXPECT_EQ(run.after.CursorRow(), 23);
    EXPECT_EQ(run.after.CursorColumn(), 1);
    EXPECT_EQ(recordIndex, 1);
    EXPECT_EQ(users.reads, (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(users.writes, 0);
  }
}

// In the list: the box over the list, its keys first, and the list as it
// was after it, whatever key closed it.
TEST(KeysHelp, OverTheUserList) {
  struct Case {
    std::string help, close;
  };
  const Case cases[] = {{"?", "2"}, {"\x1bOP", "\r"}, {"?", "\x1b"}, {"?", "\t"}, {"?", "\x1b[2~"}, {"?", "\x0c"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.help + " " + c.close));
    TestHost t(Callers(30));
    const HelpRun run = RunHelp(t, "22l2", c.help, c.close);
    EXPECT_EQ(run.result, kScriptEnded);
    EXPECT_EQ(Cells(run.before, 1, 34, 42), "User List");
    EXPECT_TRUE(ShowsBox(run.help, kListBox));
    EXPECT_TRUE(SameCells(run.before, run.after));
    EXPECT_EQ(run.after.RowText(25).rfind(" Record 4 of 30  ", 0), 0U);
  }
}

// On the history list and on an entry shown whole: the box, the history's
// keys first, and the screen as it was after any key.
TEST(KeysHelp, OnTheHistoryListAndTheWholeEntry) {
  struct Case {
    std::string way;  // from the view of record 1
    std::string help, close;
    const char* row2;  // the start of row 2 from column 2, before and after
  };
  const Case cases[] = {
      {"2h", "?", "2", " Time"},       {"2h", "\x1bOP", "\r", " Time"},     {"2h", "?", "u", " Time"},
      {"2h", "?", "\x1b", " Time"},    {"2h\r", "?", "2", " Entry"},        {"2h\r", "\x1b[11~", "u", " Entry"},
      {"2h\r", "?", "\x1b", " Entry"}, {"2h\r", "?", "\x1b[6~", " Entry"},  {"2h", "?", "\x7f", " Time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.way + " " + c.help + " " + c.close));
    TestHost t(Callers(3));
    const std::string journal = t.dir.path() + Journal::kFileName;
    WrittenEntry entry;
    entry.id = EntryId(1);
    const std::string lines = JournalLines(entry, RealPath(t.usersPath));
    WriteFileBytes(journal, std::vector<std::uint8_t>(lines.begin(), lines.end()));
    ::chmod(journal.c_str(), 0600);
    t.users->AttachJournal(journal, "screen", t.node, true, SystemCalls::Posix());
    const std::vector<std::uint8_t> before = t.FileBytes();
    const HelpRun run = RunHelp(t, c.way, c.help, c.close);
    EXPECT_EQ(run.result, kScriptEnded);
    EXPECT_EQ(Cells(run.before, 1, 29, 50), "History of Record 0002");
    EXPECT_EQ(Cells(run.before, 2, 2, 1 + static_cast<int>(std::string(c.row2).size())), c.row2);
    EXPECT_TRUE(ShowsBox(run.help, kHistoryBox));
    EXPECT_TRUE(SameCells(run.before, run.after)) << ChangedCells(run.before, run.after).size() << " cells differ";
    EXPECT_EQ(t.FileBytes(), before);
    EXPECT_EQ(ReadJournalFile(journal).entries.size(), 1U);
  }
}

// The help is the browse loop's, the list's and the history's: in edit
// mode ? is no key.
TEST(KeysHelp, NotInEditMode) {
  TestHost t(Callers(3));
  t.keys.Type("\r?");
  t.keys.Press("\x1bOP");
  EXPECT_EQ(t.Run(), kScriptEnded);
  EXPECT_FALSE(AnyShowsText(t.display.snapshots, "Any key closes the help"));
}

}  // namespace

// The virtual screen at its edges: the colours it takes, the cells it
// writes, wrapping at column 80 and scrolling at row 25.
#include <gtest/gtest.h>

#include <string>

#include "host/screen.h"

namespace {

TEST(Screen, ColoursOneToSevenOnly) {
  struct Case {
    int colour;
    int taken;  // the colour afterwards, from 5 before
  };
  for (const Case c : {Case{0, 5}, Case{1, 1}, Case{7, 7}, Case{8, 5}, Case{-1, 5}}) {
    Screen screen;
    screen.SetColour(5);
    screen.SetColour(c.colour);
    EXPECT_EQ(screen.Colour(), c.taken) << c.colour;
  }
}

TEST(Screen, CellsOnlyOnTheScreen) {
  struct Case {
    int column, row;
    bool on;
  };
  const Case cases[] = {{1, 1, true},  {80, 25, true}, {0, 1, false},  {81, 1, false},
                        {1, 0, false}, {1, 26, false}, {80, 26, false}, {81, 25, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.column << "," << c.row);
    Screen screen;
    const Screen before = screen;
    screen.GotoXY(3, 3);
    screen.SetCell(c.column, c.row, Cell{'#', 2});
    int changed = 0;
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        changed += screen.At(column, row) == before.At(column, row) ? 0 : 1;
      }
    }
    EXPECT_EQ(changed, c.on ? 1 : 0);
    if (c.on) {
      EXPECT_EQ(screen.At(c.column, c.row), (Cell{'#', 2}));
    }
    EXPECT_EQ(screen.CursorColumn(), 3);
    EXPECT_EQ(screen.CursorRow(), 3);
  }
}

// A glyph in column 80 leaves the cursor there; the next one wraps to the
// next row, and on row 25 scrolls the screen up a row. The cursor goes no
// further left than column 1.
TEST(Screen, WrapsAtColumn80AndScrollsAtRow25) {
  Screen screen;
  screen.GotoXY(80, 24);
  screen.Write("ab");
  EXPECT_EQ(screen.At(80, 24).glyph, 'a');
  EXPECT_EQ(screen.At(1, 25).glyph, 'b');
  EXPECT_EQ(screen.CursorRow(), 25);
  screen.GotoXY(79, 25);
  screen.Write("cd");
  EXPECT_EQ(screen.CursorColumn(), 80);
  EXPECT_EQ(screen.CursorRow(), 25);
  EXPECT_EQ(screen.At(80, 24).glyph, 'a');  // nothing scrolled yet
  screen.Write("e");
  EXPECT_EQ(screen.At(80, 23).glyph, 'a');
  EXPECT_EQ(screen.At(1, 24).glyph, 'b');
  EXPECT_EQ(screen.At(80, 24).glyph, 'd');
  EXPECT_EQ(screen.At(1, 25).glyph, 'e');
  EXPECT_EQ(screen.RowText(25), "e" + std::string(79, ' '));
  screen.GotoXY(2, 1);
  screen.CursorLeft();
  screen.CursorLeft();
  EXPECT_EQ(screen.CursorColumn(), 1);
}

}  // namespace

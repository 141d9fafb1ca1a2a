// The renderer on its own: screens the module never draws (column 80, the
// last cell, every glyph, random cells), checked on libvterm, and what it
// sends when little or nothing changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "host/ascii_glyphs.h"
#include "host/line_drawing.h"
#include "host/renderer.h"
#include "records/cp437.h"
#include "test_host.h"
#include "vterm_screen.h"

namespace {

// A terminal of the old BBS kind, as ANSI.SYS was: a write into column 80
// wraps at once, so a write into the last cell scrolls the screen unless
// wrapping is off. It knows only the sequences such terminals know and
// notes any other as a fault. It takes UTF-8.
class ImmediateWrapTerminal {
 public:
  void Feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte == 0x1B) {
        i = Sequence(bytes, i + 1);
      } else if (byte == '\r') {
        column_ = 1;
      } else if (byte == '\b') {
        if (column_ > 1) --column_;
      } else if (byte < 0x20 || byte == 0x7F) {
        faults += "control byte " + std::to_string(byte) + "; ";
      } else {
        const int more = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
        char32_t code = more == 0 ? byte : byte & (0x3F >> more);
        for (int k = 0; k < more && i + 1 < bytes.size(); ++k) {
          code = (code << 6) | (static_cast<unsigned char>(bytes[++i]) & 0x3F);
        }
        Glyph(code);
      }
    }
  }

  // Empty when every cell shows the screen's glyph (blanks as blank) and,
  // where it is not blank, its colour; the cursor matches and nothing
  // scrolled. Otherwise the first difference and any faults.
  std::string Differences(const Screen& screen) const {
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        const Cell& want = screen.At(column, row);
        const Spot& spot = At(column, row);
        const char32_t expected = Cp437ToUnicode(want.glyph);
        const bool same = expected == U' ' ? (spot.glyph == 0 || spot.glyph == U' ')
                                           : (spot.glyph == expected && spot.colour == want.colour);
        if (!same) return "cell (" + std::to_string(column) + "," + std::to_string(row) + "); " + faults;
      }
    }
    if (column_ != screen.CursorColumn() || row_ != screen.CursorRow()) {
      return "cursor at (" + std::to_string(column_) + "," + std::to_string(row_) + "); " + faults;
    }
    if (scrolled != 0) return "scrolled " + std::to_string(scrolled) + "; " + faults;
    return faults;
  }

  int scrolled = 0;
  std::string faults;

 private:
  struct Spot {
    char32_t glyph = 0;  // 0: erased
    int colour = 0;
  };
  Spot& At(int column, int row) { return cells_[static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1)]; }
  const Spot& At(int column, int row) const {
    return cells_[static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1)];
  }

  void Glyph(char32_t code) {
    At(column_, row_) = Spot{code, colour_};
    if (column_ < kScreenColumns) {
      ++column_;
    } else if (autoWrap_) {
      column_ = 1;
      if (row_ == kScreenRows) {
        ++scrolled;
      } else {
        ++row_;
      }
    }
  }

  // Takes the sequence after an ESC at bytes[i]; gives the index of its
  // last byte.
  std::size_t Sequence(std::string_view bytes, std::size_t i) {
    if (i >= bytes.size() || bytes[i] != '[') {
      faults += "ESC without [; ";
      return i;
    }
    ++i;
    const bool privateMode = i < bytes.size() && bytes[i] == '?';
    if (privateMode) ++i;
    std::vector<int> numbers{0};
    bool given = false;
    for (; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c >= '0' && c <= '9') {
        numbers.back() = numbers.back() * 10 + (c - '0');
        given = true;
      } else if (c == ';') {
        numbers.push_back(0);
      } else {
        break;
      }
    }
    if (i >= bytes.size()) {
      faults += "cut-off sequence; ";
      return i;
    }
    const char final = bytes[i];
    auto count = [&](std::size_t k) { return k < numbers.size() && numbers[k] > 0 ? numbers[k] : 1; };
    if (privateMode) {
      const bool mode = (final == 'h' || final == 'l') && numbers.size() == 1;
      if (mode && numbers[0] == 7) {
        autoWrap_ = final == 'h';
      } else if (!(mode && numbers[0] == 25)) {
        faults += "unknown private sequence; ";
      }
      return i;
    }
    switch (final) {
      case 'H':
        row_ = std::min(count(0), kScreenRows);
        column_ = std::min(count(1), kScreenColumns);
        break;
      case 'A':
        row_ = std::max(1, row_ - count(0));
        break;
      case 'B':
        row_ = std::min(kScreenRows, row_ + count(0));
        break;
      case 'C':
        column_ = std::min(kScreenColumns, column_ + count(0));
        break;
      case 'D':
        column_ = std::max(1, column_ - count(0));
        break;
      case 'J':
        if (numbers[0] != 2) faults += "ED other than 2; ";
        cells_.fill(Spot{});
        row_ = 1;  // as ANSI.SYS does
        column_ = 1;
        break;
      case 'K':
        if (given && numbers[0] != 0) faults += "EL other than 0; ";
        for (int c = column_; c <= kScreenColumns; ++c) At(c, row_) = Spot{};
        break;
      case 'm':
        for (int n : numbers) {
          if (n >= 30 && n <= 37) colour_ = n - 30;
        }
        break;
      default:
        faults += std::string("unknown sequence ") + final + "; ";
    }
    return i;
  }

  std::array<Spot, kScreenColumns * kScreenRows> cells_{};
  int column_ = 1;
  int row_ = 1;
  int colour_ = 7;
  bool autoWrap_ = true;
};

// A renderer wired to libvterm and to a terminal that wraps at once;
// keeps the bytes of the last flush.
struct Rig {
  explicit Rig(Charset charset = Charset::utf8, std::optional<LineDrawing> drawing = std::nullopt)
      : utf8(charset == Charset::utf8),
        terminal(utf8),
        renderer(
            charset,
            [this](std::string_view bytes) {
              terminal.Feed(bytes);
              wrapsAtOnce.Feed(bytes);
              sent += bytes;
            },
            std::move(drawing)) {}

  // Flushes and gives the differences the terminals show (in utf8; a
  // test of cp437 checks the cells itself).
  std::string Flush() {
    sent.clear();
    renderer.Flush(screen);
    if (!utf8) return "";
    const std::string other = wrapsAtOnce.Differences(screen);
    return terminal.Differences(screen) + (other.empty() ? "" : "terminal that wraps at once: " + other);
  }

  bool utf8;
  Screen screen;
  VtermScreen terminal;
  ImmediateWrapTerminal wrapsAtOnce;
  std::string sent;
  Renderer renderer;
};

void Put(Screen& screen, int column, int row, std::uint8_t glyph, int colour) {
  screen.GotoXY(column, row);
  screen.SetColour(colour);
  screen.PutGlyph(glyph);
}

TEST(Renderer, RandomScreensShowOnTheTerminal) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    // Columns and rows near the edges come up often.
    auto column = [&] { return pick(3) == 0 ? 78 + pick(3) : 1 + pick(80); };
    auto row = [&] { return pick(3) == 0 ? 23 + pick(3) : 1 + pick(25); };
    Rig rig;
    for (int step = 0; step < 300; ++step) {
      const int action = pick(100);
      if (action < 45) {
        for (int n = 1 + pick(pick(4) == 0 ? 200 : 6); n > 0; --n) {
          // Mostly a few glyphs; now and then a blank in a new colour.
          Put(rig.screen, column(), row(), static_cast<std::uint8_t>(pick(8) == 0 ? ' ' : pick(256)),
              1 + pick(7));
        }
      } else if (action < 65) {
        // A run of text that wraps past column 80 and may scroll.
        rig.screen.GotoXY(column(), row());
        std::string text;
        for (int n = pick(120); n > 0; --n) {
          const int kind = pick(20);
          text.push_back(kind == 0   ? '\n'
                         : kind == 1 ? static_cast<char>(1 + pick(7))
                         : kind == 2 ? '\r'
                                     : static_cast<char>(0x20 + pick(0xE0)));
        }
        rig.screen.Write(text);
      } else if (action < 80) {
        rig.screen.GotoXY(column(), row());
      } else if (action < 85) {
        rig.screen.Clear();
      } else if (action < 92) {
        // A whole row, the last one included.
        const int r = row();
        for (int c = 1; c <= kScreenColumns; ++c) Put(rig.screen, c, r, static_cast<std::uint8_t>('A' + c % 26), 1 + c % 7);
      } else if (action < 96) {
        rig.renderer.Invalidate();
      }
      const std::string differences = rig.Flush();
      ASSERT_EQ(differences, "") << "step " << step << ", bytes: " << Escaped(rig.sent);
    }
  }
}

// Column 80 and the last cell of the screen: a write there must neither
// leave the cursor where the next move does not expect it nor scroll.
TEST(Renderer, TheLastColumnAndTheLastCell) {
  struct Step {
    const char* what;
    std::function<void(Screen&)> change;
  };
  const std::vector<Step> steps = {
      {"a glyph in the last cell", [](Screen& s) { Put(s, 80, 25, 'Z', 2); }},
      {"the cells before it", [](Screen& s) { Put(s, 79, 25, 'Y', 3); Put(s, 78, 25, 'X', 4); }},
      {"another glyph in the last cell alone", [](Screen& s) { Put(s, 80, 25, 0xDB, 5); }},
      {"the whole last row", [](Screen& s) {
         for (int c = 1; c <= 80; ++c) Put(s, c, 25, static_cast<std::uint8_t>('a' + c % 26), 1 + c % 7);
       }},
      {"the last cell blanked", [](Screen& s) { Put(s, 80, 25, ' ', 7); }},
      {"column 80 of row 24 and column 1 of row 25",
       [](Screen& s) { Put(s, 80, 24, 'P', 6); Put(s, 1, 25, 'Q', 6); }},
      {"column 80 of every row", [](Screen& s) {
         for (int r = 1; r <= 25; ++r) Put(s, 80, r, static_cast<std::uint8_t>('0' + r % 10), 1 + r % 7);
       }},
      {"the cursor after a write into column 80", [](Screen& s) {
         s.GotoXY(75, 12);
         s.Write("\x02" "abcdef");  // wraps onto row 13
         s.GotoXY(75, 14);
         s.Write("\x03" "12345");  // wrap pending: the cursor stays on column 80
       }},
      {"the cursor on the last cell", [](Screen& s) { Put(s, 80, 25, 'E', 1); }},
      {"the last row rewritten with a blank last cell", [](Screen& s) {
         for (int c = 1; c <= 79; ++c) Put(s, c, 25, static_cast<std::uint8_t>('A' + c % 26), 7);
         Put(s, 80, 25, ' ', 7);
       }},
  };
  for (bool repaint : {false, true}) {
    Rig rig;
    ASSERT_EQ(rig.Flush(), "");
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(step.what) + (repaint ? ", repainted" : ", incremental"));
      step.change(rig.screen);
      if (repaint) rig.renderer.Invalidate();
      EXPECT_EQ(rig.Flush(), "") << Escaped(rig.sent);
    }
  }
}

// Whether bytes hold a control byte other than those that start, or move
// within, sequences the renderer builds: ESC [ parameters final, CR, BS.
std::string RawControls(std::string_view bytes) {
  std::string found;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0x1B) {
      std::size_t j = i + 1;
      if (j < bytes.size() && bytes[j] == '[') {
        ++j;
        while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';' || bytes[j] == '?')) ++j;
        if (j < bytes.size() && bytes[j] >= 0x40 && bytes[j] <= 0x7E) {
          i = j;
          continue;
        }
      }
      found += "lone ESC at " + std::to_string(i) + "; ";
    } else if ((byte < 0x20 && byte != '\r' && byte != '\b') || byte == 0x7F) {
      found += "byte " + std::to_string(byte) + " at " + std::to_string(i) + "; ";
    }
  }
  return found;
}

TEST(Renderer, Cp437SendsNoControlByteRaw) {
  Rig rig(Charset::cp437);
  // The 128 glyphs of the lower half, in 16 columns of 8 rows, each
  // between blanks so a lost or extra cell shows.
  auto draw = [&rig](int shift) {
    for (int glyph = 0; glyph < 128; ++glyph) {
      Put(rig.screen, 1 + (glyph % 16) * 5, 1 + glyph / 16 + shift,
          static_cast<std::uint8_t>(glyph), 1 + glyph % 7);
    }
  };
  auto check = [&rig](int shift) {
    EXPECT_EQ(RawControls(rig.sent), "");
    for (int glyph = 0; glyph < 128; ++glyph) {
      const char32_t shown = rig.terminal.CharAt(1 + (glyph % 16) * 5, 1 + glyph / 16 + shift);
      if (glyph == 0x00 || glyph == 0x20) {
        EXPECT_TRUE(shown == 0 || shown == U' ') << "glyph " << glyph;
      } else if (glyph < 0x20 || glyph == 0x7F) {
        // A visible stand-in.
        EXPECT_TRUE(shown > 0x20 && shown < 0x7F) << "glyph " << glyph << " shown as " << static_cast<unsigned>(shown);
      } else {
        EXPECT_EQ(static_cast<unsigned>(shown), static_cast<unsigned>(glyph));
      }
    }
    EXPECT_EQ(rig.terminal.CursorColumn(), rig.screen.CursorColumn());
    EXPECT_EQ(rig.terminal.CursorRow(), rig.screen.CursorRow());
  };
  draw(0);
  rig.Flush();
  check(0);
  // Incrementally: every glyph one row down.
  rig.screen.Clear();
  draw(1);
  rig.Flush();
  check(1);

  // The upper half goes out as the bytes themselves.
  Rig upper(Charset::cp437);
  for (int glyph = 128; glyph < 256; ++glyph) {
    Put(upper.screen, 1 + (glyph - 128) % 64, 1 + (glyph - 128) / 64, static_cast<std::uint8_t>(glyph), 3);
  }
  upper.Flush();
  std::string glyphs;
  for (char c : upper.sent) {
    if (static_cast<unsigned char>(c) >= 0x80) glyphs.push_back(c);
  }
  std::string expected;
  for (int glyph = 128; glyph < 256; ++glyph) expected.push_back(static_cast<char>(glyph));
  EXPECT_EQ(glyphs, expected);
}

// On a terminal of plain ASCII the record view's frame is drawn with
// + = | and - (single lines), and nothing but ASCII goes out.
TEST(Renderer, AsciiDrawsTheRecordViewsFrameInPlainCharacters) {
  TestHost test({SampleRecord(0)});
  ASSERT_EQ(test.Run(), kScriptEnded);
  ASSERT_FALSE(test.display.snapshots.empty());
  Rig rig(Charset::ascii);
  rig.screen = test.display.snapshots.front();
  bool recordView = false;
  for (int row = 1; row <= kScreenRows; ++row) {
    recordView = recordView || rig.screen.RowText(row).find("10 Records Up") != std::string::npos;
  }
  ASSERT_TRUE(recordView);
  rig.Flush();

  for (char c : rig.sent) {
    const auto byte = static_cast<unsigned char>(c);
    ASSERT_TRUE((byte >= 0x20 && byte < 0x7F) || byte == 0x1B || byte == '\r' || byte == '\b')
        << "byte " << static_cast<unsigned>(byte) << " in " << Escaped(rig.sent);
  }
  struct Line {
    std::uint8_t glyph;
    char32_t shown;
    int seen = 0;
  };
  std::vector<Line> lines = {{0xC9, U'+'}, {0xBB, U'+'}, {0xC8, U'+'}, {0xBC, U'+'}, {0xCD, U'='}, {0xBA, U'|'},
                             {0xDA, U'+'}, {0xBF, U'+'}, {0xC0, U'+'}, {0xD9, U'+'}, {0xC4, U'-'}, {0xB3, U'|'}};
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const std::uint8_t glyph = rig.screen.At(column, row).glyph;
      const char32_t shown = rig.terminal.CharAt(column, row);
      for (Line& line : lines) {
        if (line.glyph != glyph) continue;
        ++line.seen;
        EXPECT_EQ(static_cast<unsigned>(shown), static_cast<unsigned>(line.shown)) << column << "," << row;
      }
      if (glyph > 0x20 && glyph < 0x7F) {
        EXPECT_EQ(static_cast<unsigned>(shown), glyph) << column << "," << row;
      }
    }
  }
  // The frame's double lines are there to be checked.
  for (const Line& line : lines) {
    if (line.glyph == 0xC9 || line.glyph == 0xBB || line.glyph == 0xC8 || line.glyph == 0xBC ||
        line.glyph == 0xCD || line.glyph == 0xBA) {
      EXPECT_GT(line.seen, 0) << "glyph " << static_cast<unsigned>(line.glyph) << " not on the record view";
    }
  }
}

TEST(Renderer, SendsOnlyWhatChanged) {
  Rig rig;
  rig.screen.Write("\x04" "Record \x06" "0001\n\x07" "Name: \x03" "Mara");
  ASSERT_EQ(rig.Flush(), "");

  // Nothing changed: nothing sent.
  rig.Flush();
  EXPECT_EQ(rig.sent, "");
  // A blank in another colour looks the same.
  rig.screen.GotoXY(40, 10);
  rig.screen.SetColour(2);
  rig.screen.PutGlyph(' ');
  rig.screen.GotoXY(11, 2);
  rig.Flush();
  EXPECT_EQ(rig.sent, "");

  struct Case {
    const char* what;
    std::function<void(Screen&)> change;
    std::size_t mostBytes;
  };
  const std::vector<Case> cases = {
      {"the cursor alone", [](Screen& s) { s.GotoXY(3, 1); }, 6},
      {"one digit", [](Screen& s) {
         s.GotoXY(11, 1);
         s.Write("\x06" "2");
       }, 10},
      {"the name, one letter longer", [](Screen& s) {
         s.GotoXY(7, 2);
         s.Write("\x03" "Maria");
       }, 12},
      {"the name erased", [](Screen& s) {
         s.GotoXY(7, 2);
         s.Write("     ");
         s.GotoXY(7, 2);
       }, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change(rig.screen);
    EXPECT_EQ(rig.Flush(), "");
    EXPECT_LE(rig.sent.size(), c.mostBytes) << Escaped(rig.sent);
    EXPECT_NE(rig.sent, "");
  }
}

// The cursor goes by the shortest sequence, an absolute move when that is
// no longer: each kind of move at the length where it wins and where it
// ties or loses.
TEST(Renderer, TheCursorMovesTheShortestWay) {
  struct Case {
    int column, row;
    const char* bytes;
    int fromColumn = 40, fromRow = 12;
  };
  const Case cases[] = {
      {40, 12, ""},
      {41, 12, "\x1b[C"},
      {45, 12, "\x1b[5C"},
      {39, 12, "\b"},
      {36, 12, "\b\b\b\b"},       // four backspaces tie with ESC [ 4 D
      {35, 12, "\x1b[5D"},
      {1, 12, "\r"},
      {2, 12, "\r\x1b[C"},
      {5, 12, "\x1b[35D"},        // ties with CR ESC [ 4 C
      {40, 13, "\x1b[B"},
      {40, 11, "\x1b[A"},
      {40, 14, "\x1b[2B"},
      {40, 2, "\x1b[10A"},
      {1, 13, "\x1b[B\r"},
      {1, 1, "\x1b[H"},
      {1, 5, "\x1b[5H"},          // against ESC [ 7 A and CR
      {50, 13, "\x1b[13;50H"},    // ties with ESC [ B ESC [ 10 C
      {49, 13, "\x1b[B\x1b[9C"},
      {5, 1, "\x1b[1;5H"},
      {80, 25, "\x1b[25;80H"},
      // From the next row's first column home ties with one row up.
      {1, 1, "\x1b[H", 1, 2},
      {2, 1, "\x1b[1;2H", 1, 2},     // ties with ESC [ A ESC [ C
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.column << "," << c.row);
    Rig rig;
    rig.screen.Write("\x07" "Name: \x03" "Mara");
    rig.screen.GotoXY(c.fromColumn, c.fromRow);
    ASSERT_EQ(rig.Flush(), "");
    rig.screen.GotoXY(c.column, c.row);
    EXPECT_EQ(rig.Flush(), "");
    EXPECT_EQ(Escaped(rig.sent), Escaped(c.bytes));
  }
}

// A change a few cells after the cursor is reached by writing the cells
// between again when that is shorter than a move: three cells are, four
// tie with ESC [ 4 C.
TEST(Renderer, WritesThroughUnchangedCellsWhenShorter) {
  struct Case {
    int column;  // of the changed cell; the cursor stands at column 1 of "Name: Mara"
    const char* bytes;
  };
  const Case cases[] = {
      {2, "NX"},
      {4, "NamX"},
      {5, "\x1b[4CX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    Rig rig;
    rig.screen.Write("\x03" "Name: Mara");
    rig.screen.GotoXY(1, 1);
    ASSERT_EQ(rig.Flush(), "");
    rig.screen.GotoXY(c.column, 1);
    rig.screen.SetColour(3);
    rig.screen.PutGlyph('X');
    rig.screen.GotoXY(c.column + 1, 1);
    EXPECT_EQ(rig.Flush(), "");
    EXPECT_EQ(Escaped(rig.sent), Escaped(c.bytes));
  }
}

// The line drawing of xterm (the set switched with ESC ( 0 and ESC ( B)
// and of the Linux console (made ready with ESC ) 0, then SO and SI), as
// their terminfo entries give it.
LineDrawing XtermDrawing() {
  return *LineDrawingFrom("\x1b(0", "\x1b(B", "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~", nullptr);
}
LineDrawing LinuxDrawing() {
  return *LineDrawingFrom("\x0e", "\x0f", "++,,--..00``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~",
                          "\x1b)0");
}

// What a VT100 terminal shows for a character of its line-drawing set, as
// libvterm has it; the characters outside that set show as themselves.
char32_t Vt100Shown(char c) {
  static const std::pair<char, char32_t> kShown[] = {
      {'`', U'\u25C6'}, {'a', U'\u2592'}, {'f', U'\u00B0'}, {'g', U'\u00B1'}, {'j', U'\u2518'},
      {'k', U'\u2510'}, {'l', U'\u250C'}, {'m', U'\u2514'}, {'n', U'\u253C'}, {'q', U'\u2500'},
      {'t', U'\u251C'}, {'u', U'\u2524'}, {'v', U'\u2534'}, {'w', U'\u252C'}, {'x', U'\u2502'},
      {'y', U'\u2A7D'}, {'z', U'\u2A7E'}, {'{', U'\u03C0'}, {'}', U'\u00A3'}, {'~', U'\u00B7'},
  };
  for (const auto& [in, shown] : kShown) {
    if (in == c) return shown;
  }
  return static_cast<char32_t>(c);
}

// Empty when the terminal shows each cell as the acs charset means it: a
// glyph the terminal's set draws as that set's character, any other as
// its nearest ASCII, in its colour. Otherwise the first difference.
std::string AcsDifferences(const Rig& rig, const LineDrawing& drawing) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell& want = rig.screen.At(column, row);
      const char line = drawing.glyphs[static_cast<unsigned char>(Vt100GlyphOf(want.glyph))];
      const char32_t expected = line != 0 ? Vt100Shown(line) : static_cast<char32_t>(AsciiGlyph(want.glyph));
      const char32_t shown = rig.terminal.CharAt(column, row);
      const bool same = expected == U' ' ? (shown == 0 || shown == U' ')
                                         : (shown == expected && rig.terminal.ColourAt(column, row) == want.colour);
      if (!same) {
        return "cell (" + std::to_string(column) + "," + std::to_string(row) + "): glyph " +
               std::to_string(want.glyph) + " shown as U+" + std::to_string(static_cast<unsigned>(shown));
      }
    }
  }
  if (rig.terminal.CursorColumn() != rig.screen.CursorColumn() || rig.terminal.CursorRow() != rig.screen.CursorRow()) {
    return "cursor";
  }
  return "";
}

// The bytes of one flush in the acs charset: nothing above 0x7F, and the
// set switched on only around line glyphs and off again by the end.
std::string AcsFaults(const std::string& sent, const LineDrawing& drawing) {
  std::string faults;
  for (char c : sent) {
    if (static_cast<unsigned char>(c) >= 0x80) faults += "byte " + std::to_string(static_cast<unsigned char>(c)) + "; ";
  }
  const std::size_t lastOn = sent.rfind(drawing.enter);
  if (lastOn != std::string::npos && sent.find(drawing.leave, lastOn + drawing.enter.size()) == std::string::npos) {
    faults += "the set is left on; ";
  }
  return faults;
}

// On a terminal of single-byte glyphs that has line drawing of its own
// (xterm, the Linux console) the record view's frame is drawn in it: the
// double lines as its lines and corners, text as ASCII, no byte above
// 0x7F, the set off again at the end of the flush; the Linux console's is
// made ready first.
TEST(Renderer, AcsDrawsTheRecordViewsFrameWithTheTerminalsOwnLines) {
  TestHost test({SampleRecord(0)});
  ASSERT_EQ(test.Run(), kScriptEnded);
  ASSERT_FALSE(test.display.snapshots.empty());
  struct Case {
    const char* what;
    LineDrawing drawing;
    std::string firstRow;  // the bytes of the top frame's start: a blank needs no switch
  };
  const Case cases[] = {
      {"xterm", XtermDrawing(), "\x1b(0lqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq \x1b[37m\x1b(BRecord"},
      {"linux", LinuxDrawing(), "\x0elqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq \x1b[37m\x0fRecord"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(Charset::acs, c.drawing);
    rig.screen = test.display.snapshots.front();
    rig.Flush();
    EXPECT_EQ(AcsDifferences(rig, c.drawing), "") << Escaped(rig.sent);
    EXPECT_EQ(AcsFaults(rig.sent, c.drawing), "") << Escaped(rig.sent);
    EXPECT_NE(rig.sent.find(c.firstRow), std::string::npos) << Escaped(rig.sent);
    EXPECT_EQ(rig.sent.rfind("\x1b[?25l" + c.drawing.enable + "\x1b[0;1;34;40m\x1b[H\x1b[2J" + c.firstRow, 0), 0U)
        << Escaped(rig.sent);
    EXPECT_EQ(rig.terminal.CharAt(1, 1), U'\u250C');
    EXPECT_EQ(rig.terminal.CharAt(79, 1), U'\u2510');
    EXPECT_EQ(rig.terminal.CharAt(1, 2), U'\u2502');
    EXPECT_EQ(rig.terminal.CharAt(1, 18), U'\u2514');
    EXPECT_EQ(rig.terminal.CharAt(79, 22), U'\u2518');
    EXPECT_EQ(rig.terminal.CharAt(34, 1), U'R');
  }
}

// Random screens, flushed one after the other: whatever the set's state
// after a flush, a write through unchanged cells or a repaint, the
// terminal shows every cell, and each flush leaves the set off.
TEST(Renderer, AcsRandomScreensShowOnTheTerminal) {
  const LineDrawing drawing = XtermDrawing();
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    // Line glyphs, letters and blanks, mixed as on the screens.
    const std::string glyphs = "\xC9\xCD\xBB\xBA\xC8\xBC\xC4\xB3\xDA\xD9\xC5\xB0\xF8" "AbZ9 .\x82\xE1";
    Rig rig(Charset::acs, drawing);
    for (int step = 0; step < 300; ++step) {
      for (int n = 1 + pick(pick(4) == 0 ? 200 : 8); n > 0; --n) {
        Put(rig.screen, 1 + pick(80), 1 + pick(25), static_cast<std::uint8_t>(glyphs[static_cast<std::size_t>(pick(
                                                        static_cast<int>(glyphs.size())))]),
            1 + pick(7));
      }
      if (pick(10) == 0) rig.screen.Clear();
      if (pick(20) == 0) rig.renderer.Invalidate();
      rig.screen.GotoXY(1 + pick(80), 1 + pick(25));
      rig.Flush();
      ASSERT_EQ(AcsDifferences(rig, drawing), "") << "step " << step << ", bytes: " << Escaped(rig.sent);
      ASSERT_EQ(AcsFaults(rig.sent, drawing), "") << "step " << step << ", bytes: " << Escaped(rig.sent);
    }
  }
}

}  // namespace

// A terminal's own line drawing from its terminfo entry: the switches in
// and out of the alternate set, delays taken out, the characters it takes
// for the VT100's line glyphs; none for an entry that cannot draw a box.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/line_drawing.h"
#include "vterm_screen.h"

namespace {

// The glyph characters of a drawing, as an acsc string would list them.
std::string Glyphs(const LineDrawing& drawing) {
  std::string pairs;
  for (int c = 0; c < 128; ++c) {
    if (drawing.glyphs[static_cast<std::size_t>(c)] != 0) {
      pairs.push_back(static_cast<char>(c));
      pairs.push_back(drawing.glyphs[static_cast<std::size_t>(c)]);
    }
  }
  return pairs;
}

}  // namespace

TEST(LineDrawing, FromTerminfosStrings) {
  const char* const box = "jjkkllmmnnqqttuuvvwwxx";
  struct Case {
    const char* what;
    const char *smacs, *rmacs, *acsc, *enacs;
    bool draws;
    std::string enter, leave, enable, glyphs;
  };
  const Case cases[] = {
      {"every line of a box", "\x1b(0", "\x1b(B", box, nullptr, true, "\x1b(0", "\x1b(B", "", box},
      {"with a way to make it ready", "\x0e", "\x0f", box, "\x1b)0", true, "\x0e", "\x0f", "\x1b)0", box},
      {"delays taken out", "\x1b(0$<2>", "$<4.5*/>\x1b(B", box, "\x1b)0$<1>", true, "\x1b(0", "\x1b(B", "\x1b)0",
       box},
      {"a text that is no delay stays", "\x1b(0$<x>", "\x1b(B$<>", box, nullptr, true, "\x1b(0$<x>", "\x1b(B$<>", "",
       box},
      {"its own characters for the glyphs", "\x0e", "\x0f", "jAkBlCmDnEqFtGuHvIwJxK", nullptr, true, "\x0e", "\x0f",
       "", "jAkBlCmDnEqFtGuHvIwJxK"},
      {"characters outside printable ASCII passed over", "\x0e", "\x0f",
       "a\xb1" "f\x01" "0\xdb" "\x7f" "Q" "jjkkllmmnnqqttuuvvwwxx~~", nullptr, true, "\x0e", "\x0f", "",
       "jjkkllmmnnqqttuuvvwwxx~~"},
      {"an odd character at the end", "\x0e", "\x0f", "jjkkllmmnnqqttuuvvwwxxa", nullptr, true, "\x0e", "\x0f", "",
       box},
      {"no crossing", "\x0e", "\x0f", "jjkkllmmqqttuuvvwwxx", nullptr, false, "", "", "", ""},
      {"lines in a code page only", "\x1b[11m", "\x1b[10m", "j\xd9k\xbfl\xdam\xc0n\xc5q\xc4t\xc3u\xb4v\xc1w\xc2x\xb3",
       nullptr, false, "", "", "", ""},
      {"no way in", nullptr, "\x0f", box, nullptr, false, "", "", "", ""},
      {"no way out", "\x0e", nullptr, box, nullptr, false, "", "", "", ""},
      {"an empty way in", "$<5>", "\x0f", box, nullptr, false, "", "", "", ""},
      {"no glyphs", "\x0e", "\x0f", nullptr, nullptr, false, "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<LineDrawing> drawing = LineDrawingFrom(c.smacs, c.rmacs, c.acsc, c.enacs);
    ASSERT_EQ(drawing.has_value(), c.draws);
    if (!drawing) continue;
    EXPECT_EQ(Escaped(drawing->enter), Escaped(c.enter));
    EXPECT_EQ(Escaped(drawing->leave), Escaped(c.leave));
    EXPECT_EQ(Escaped(drawing->enable), Escaped(c.enable));
    EXPECT_EQ(Glyphs(*drawing), c.glyphs);
  }
}

// The entries of the terminals a sysop meets, from the system's terminfo
// database; those that cannot draw a box in a set of their own have none.
TEST(LineDrawing, FromTheTerminfoDatabase) {
  struct Case {
    const char* term;
    bool draws;
    std::string enter, leave, enable;
  };
  const Case cases[] = {
      {"xterm", true, "\x1b(0", "\x1b(B", ""},
      {"xterm-256color", true, "\x1b(0", "\x1b(B", ""},
      {"linux", true, "\x0e", "\x0f", "\x1b)0"},
      {"vt100", true, "\x0e", "\x0f", "\x1b(B\x1b)0"},
      {"vt220", true, "\x1b(0", "\x1b(B", "\x1b)0"},
      {"screen-256color", true, "\x0e", "\x0f", "\x1b(B\x1b)0"},
      {"dumb", false, "", "", ""},
      {"ansi", false, "", "", ""},
      {"no-such-terminal", false, "", "", ""},
      {"", false, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    const std::optional<LineDrawing> drawing = TerminfoLineDrawing(c.term);
    ASSERT_EQ(drawing.has_value(), c.draws);
    if (!drawing) continue;
    EXPECT_EQ(Escaped(drawing->enter), Escaped(c.enter));
    EXPECT_EQ(Escaped(drawing->leave), Escaped(c.leave));
    EXPECT_EQ(Escaped(drawing->enable), Escaped(c.enable));
    EXPECT_EQ(drawing->glyphs['q'], 'q');
    EXPECT_EQ(drawing->glyphs['l'], 'l');
  }
}

// The glyphs of code page 437 that the VT100's set draws: every line,
// corner and joint, single and double, as the single one.
TEST(LineDrawing, Vt100GlyphsOfCodePage437) {
  struct Case {
    const char* bytes;
    char glyph;
  };
  const Case cases[] = {
      {"\xB3\xBA", 'x'},
      {"\xC4\xCD", 'q'},
      {"\xDA\xC9\xD5\xD6", 'l'},
      {"\xBF\xBB\xB8\xB7", 'k'},
      {"\xC0\xC8\xD4\xD3", 'm'},
      {"\xD9\xBC\xBE\xBD", 'j'},
      {"\xC3\xCC\xC6\xC7", 't'},
      {"\xB4\xB9\xB5\xB6", 'u'},
      {"\xC1\xCA\xCF\xD0", 'v'},
      {"\xC2\xCB\xD1\xD2", 'w'},
      {"\xC5\xCE\xD8\xD7", 'n'},
      {"\xB0\xB1\xB2", 'a'},
      {"\xDB", '0'},
      {"\xF8", 'f'},
      {"\xF1", 'g'},
      {"\xF9\xFA", '~'},
      {"\xF3", 'y'},
      {"\xF2", 'z'},
      {"\xE3", '{'},
      {"\x9C", '}'},
      {"\x04", '`'},
      {"\x18", '-'},
      {"\x19", '.'},
      {"\x1A", '+'},
      {"\x1B", ','},
  };
  int drawn = 0;
  for (const Case& c : cases) {
    for (const char* b = c.bytes; *b != '\0'; ++b) {
      EXPECT_EQ(Vt100GlyphOf(static_cast<std::uint8_t>(*b)), c.glyph) << static_cast<int>(static_cast<unsigned char>(*b));
      ++drawn;
    }
  }
  // Everything else has no glyph there: letters, blanks, the other blocks.
  int none = 0;
  for (int byte = 0; byte < 256; ++byte) {
    if (Vt100GlyphOf(static_cast<std::uint8_t>(byte)) == 0) ++none;
  }
  EXPECT_EQ(none, 256 - drawn);
  for (const int other : {0x00, 0x20, 0x41, 0x82, 0xDC, 0xDF, 0xFE, 0xFF}) {
    EXPECT_EQ(Vt100GlyphOf(static_cast<std::uint8_t>(other)), 0) << other;
  }
}

// The code page 437 table against the published code page, and the
// nearest-ASCII stand-ins of its glyphs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/ascii_glyphs.h"
#include "records/cp437.h"

namespace {

std::string Hex(unsigned value) {
  // Enough for a 32-bit value: two characters of prefix, eight digits and the terminator make 11.
  char text[12];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

}  // namespace

TEST(Cp437, GlyphsAreThoseOfThePublishedCodePage) {
  const std::vector<std::pair<std::uint8_t, char32_t>> known = {
      // The frames' box drawing, double and single.
      {0xC9, U'\u2554'}, {0xBB, U'\u2557'}, {0xC8, U'\u255A'}, {0xBC, U'\u255D'}, {0xCD, U'\u2550'},
      {0xBA, U'\u2551'}, {0xDA, U'\u250C'}, {0xBF, U'\u2510'}, {0xC0, U'\u2514'}, {0xD9, U'\u2518'},
      {0xC4, U'\u2500'}, {0xB3, U'\u2502'}, {0xCC, U'\u2560'}, {0xB9, U'\u2563'}, {0xCB, U'\u2566'},
      {0xCA, U'\u2569'}, {0xCE, U'\u256C'}, {0xC3, U'\u251C'}, {0xB4, U'\u2524'}, {0xC5, U'\u253C'},
      // The graphic glyphs of the control range, and of 0x7F.
      {0x01, U'\u263A'}, {0x02, U'\u263B'}, {0x03, U'\u2665'}, {0x04, U'\u2666'}, {0x05, U'\u2663'},
      {0x06, U'\u2660'}, {0x07, U'\u2022'}, {0x08, U'\u25D8'}, {0x09, U'\u25CB'}, {0x0A, U'\u25D9'},
      {0x0B, U'\u2642'}, {0x0C, U'\u2640'}, {0x0D, U'\u266A'}, {0x0E, U'\u266B'}, {0x0F, U'\u263C'},
      {0x10, U'\u25BA'}, {0x11, U'\u25C4'}, {0x12, U'\u2195'}, {0x13, U'\u203C'}, {0x14, U'\u00B6'},
      {0x15, U'\u00A7'}, {0x16, U'\u25AC'}, {0x17, U'\u21A8'}, {0x18, U'\u2191'}, {0x19, U'\u2193'},
      {0x1A, U'\u2192'}, {0x1B, U'\u2190'}, {0x1C, U'\u221F'}, {0x1D, U'\u2194'}, {0x1E, U'\u25B2'},
      {0x1F, U'\u25BC'}, {0x7F, U'\u2302'},
      // ASCII as it is.
      {0x20, U' '}, {0x41, U'A'}, {0x7E, U'~'},
      // A sample of the upper half.
      {0x80, U'\u00C7'}, {0x81, U'\u00FC'}, {0x82, U'\u00E9'}, {0x8E, U'\u00C4'}, {0x99, U'\u00D6'},
      {0x9B, U'\u00A2'}, {0x9C, U'\u00A3'}, {0x9E, U'\u20A7'}, {0xA5, U'\u00D1'}, {0xA8, U'\u00BF'},
      {0xB0, U'\u2591'}, {0xB1, U'\u2592'}, {0xB2, U'\u2593'}, {0xDB, U'\u2588'}, {0xDF, U'\u2580'},
      {0xE0, U'\u03B1'}, {0xE1, U'\u00DF'}, {0xE3, U'\u03C0'}, {0xEA, U'\u03A9'}, {0xF1, U'\u00B1'},
      {0xF8, U'\u00B0'}, {0xFB, U'\u221A'}, {0xFD, U'\u00B2'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const auto& [byte, codePoint] : known) {
    EXPECT_EQ(static_cast<unsigned>(Cp437ToUnicode(byte)), static_cast<unsigned>(codePoint)) << Hex(byte);
    // Compared as an optional, so a glyph without a byte fails the check instead of being
    // dereferenced.
    EXPECT_EQ(UnicodeToCp437(codePoint), std::optional<std::uint8_t>(byte)) << Hex(byte);
  }
}

// Every byte's glyph leads back to the byte, but for 0x00: its glyph is a
// blank, the space's.
TEST(Cp437, EveryGlyphLeadsBackToItsByte) {
  // The counter is an int because a byte would wrap from 255 to 0 and the loop would not end.
  for (int byte = 0; byte < 256; ++byte) {
    const auto b = static_cast<std::uint8_t>(byte);
    const std::optional<std::uint8_t> back = UnicodeToCp437(Cp437ToUnicode(b));
    ASSERT_TRUE(back.has_value()) << Hex(b);
    // Since each other byte comes back as itself, no two of them can share a glyph. 0xFF is such a
    // case: its no-break space must give 0xFF, not the 0x20 of the plain space.
    EXPECT_EQ(*back, byte == 0x00 ? 0x20 : b) << Hex(b);
  }
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), std::nullopt);  // the euro sign came after the code page
}

TEST(AsciiGlyphs, LinesLettersAndTheRest) {
  // Corners and crossings become '+', lines '-', '=' or '|', accented letters their base letter,
  // as 0x81 gives 'u', and shades and blocks '#'. A glyph with no likeness gives '?', while 0x00
  // and 0xFF give a blank.
  const std::vector<std::pair<std::uint8_t, char>> cases = {
      {0xC9, '+'}, {0xBB, '+'}, {0xC8, '+'}, {0xBC, '+'}, {0xCD, '='}, {0xBA, '|'}, {0xDA, '+'},
      {0xBF, '+'}, {0xC0, '+'}, {0xD9, '+'}, {0xC4, '-'}, {0xB3, '|'}, {0xCE, '+'}, {0xC5, '+'},
      {0x80, 'C'}, {0x81, 'u'}, {0x82, 'e'}, {0x8F, 'A'}, {0x90, 'E'}, {0x98, 'y'}, {0xA5, 'N'},
      {0xE1, 's'}, {0xE3, 'p'}, {0x9B, 'c'}, {0x9C, 'L'}, {0xFD, '2'}, {0xB0, '#'}, {0xDB, '#'},
      {0x01, '?'}, {0x7F, '?'}, {0xEC, '?'}, {0x00, ' '}, {0xFF, ' '}, {'A', 'A'}, {'~', '~'},
  };
  for (const auto& [byte, ascii] : cases) EXPECT_EQ(AsciiGlyph(byte), ascii) << Hex(byte);
  for (int byte = 0; byte < 256; ++byte) {
    const char c = AsciiGlyph(static_cast<std::uint8_t>(byte));
    // The range is 0x20 to 0x7E, which leaves out control codes and 0x7F. A byte of 0x80 or more
    // fails whether char is signed or not: it is either negative or too large.
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << Hex(static_cast<unsigned>(byte)) << " is no printable ASCII";
  }
}

// A terminal's own line drawing: the alternate character set of the VT100
// and the terminals after it, as terminfo describes it (smacs switches it
// on, rmacs off, acsc says which character to send in it for each of the
// VT100's line-drawing glyphs, enacs makes it ready to use). For terminals
// of single-byte glyphs that are no BBS terminal: the frame's lines reach
// them as lines, with no byte above 0x7F.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

struct LineDrawing {
  std::string enable;  // sent before the set is first used; may be empty
  std::string enter;   // the set on
  std::string leave;   // the set off
  // The character to send in the set for each VT100 glyph character ('q'
  // the horizontal line, 'l' the top-left corner, ...); 0 where the
  // terminal has none. Only printable ASCII is ever kept.
  std::array<char, 128> glyphs{};
};

// The line drawing terminfo's strings describe (each null when the entry
// lacks it), delays ($<5>) taken out. Empty unless the set can be switched
// on and off and has every line, corner and joint of a box.
std::optional<LineDrawing> LineDrawingFrom(const char* smacs, const char* rmacs, const char* acsc,
                                           const char* enacs);

// The line drawing of the terminfo entry named term; empty when there is
// no such entry or it has none.
std::optional<LineDrawing> TerminfoLineDrawing(const std::string& term);

// The VT100 glyph character that shows the code page 437 glyph byte in
// the alternate set: the single and double lines, corners and joints as
// the single ones, the shades as the checkerboard, and a few symbols
// ('f' for the degree sign, ...); 0 for every other glyph.
char Vt100GlyphOf(std::uint8_t byte);

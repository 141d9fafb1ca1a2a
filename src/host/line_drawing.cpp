#include "host/line_drawing.h"

#include <unistd.h>

#include <string_view>

// Last: the terminfo header defines names (lines, columns, ...) as macros.
#include <term.h>

namespace {

// A terminfo string with its delays taken out: $< a number, maybe with a
// fraction, then * or / or both, >. Anything else stays as it is.
std::string WithoutDelays(const char* text) {
  std::string out;
  const std::string_view s(text);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '$' && i + 1 < s.size() && s[i + 1] == '<') {
      std::size_t end = i + 2;
      while (end < s.size() && ((s[end] >= '0' && s[end] <= '9') || s[end] == '.' || s[end] == '*' || s[end] == '/')) {
        ++end;
      }
      if (end < s.size() && s[end] == '>' && end > i + 2) {
        i = end;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// The glyph characters every box needs: the lines, the corners, the joints.
constexpr std::string_view kBoxGlyphs = "jklmnqtuvwx";

// What tigetstr gives for a capability the entry lacks, or that is no
// string capability: a null or (char*) -1.
const char* Capability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return nullptr;
  return value;
}

// The code page 437 glyphs each VT100 glyph character stands for: the
// lines, corners and joints, single and double alike; the shades; a few
// symbols.
struct Vt100Glyph {
  std::string_view bytes;
  char glyph;
};
constexpr Vt100Glyph kVt100Glyphs[] = {
    {"\xB3\xBA", 'x'},              // vertical line
    {"\xC4\xCD", 'q'},              // horizontal line
    {"\xDA\xC9\xD5\xD6", 'l'},      // top-left corner
    {"\xBF\xBB\xB8\xB7", 'k'},      // top-right corner
    {"\xC0\xC8\xD4\xD3", 'm'},      // bottom-left corner
    {"\xD9\xBC\xBE\xBD", 'j'},      // bottom-right corner
    {"\xC3\xCC\xC6\xC7", 't'},      // joint to the right
    {"\xB4\xB9\xB5\xB6", 'u'},      // joint to the left
    {"\xC1\xCA\xCF\xD0", 'v'},      // joint upwards
    {"\xC2\xCB\xD1\xD2", 'w'},      // joint downwards
    {"\xC5\xCE\xD8\xD7", 'n'},      // crossing
    {"\xB0\xB1\xB2", 'a'},          // the shades, as the checkerboard
    {"\xDB", '0'},                  // solid block
    {"\xF8", 'f'},                  // degree
    {"\xF1", 'g'},                  // plus or minus
    {"\xF9\xFA", '~'},              // bullet
    {"\xF3", 'y'},                  // less or equal
    {"\xF2", 'z'},                  // greater or equal
    {"\xE3", '{'},                  // pi
    {"\x9C", '}'},                  // pound sterling
    {"\x04", '`'},                  // diamond
    {"\x18", '-'},                  // arrow up
    {"\x19", '.'},                  // arrow down
    {"\x1A", '+'},                  // arrow right
    {"\x1B", ','},                  // arrow left
};

}  // namespace

std::optional<LineDrawing> LineDrawingFrom(const char* smacs, const char* rmacs, const char* acsc,
                                           const char* enacs) {
  if (smacs == nullptr || rmacs == nullptr || acsc == nullptr) return std::nullopt;
  LineDrawing drawing;
  drawing.enter = WithoutDelays(smacs);
  drawing.leave = WithoutDelays(rmacs);
  if (enacs != nullptr) drawing.enable = WithoutDelays(enacs);
  if (drawing.enter.empty() || drawing.leave.empty()) return std::nullopt;
  // acsc is pairs: a VT100 glyph character, the terminal's own for it. A
  // character outside printable ASCII on either side is not taken: it
  // would be a command to the terminal, or a byte of a code page.
  const std::string_view pairs(acsc);
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    const auto glyph = static_cast<unsigned char>(pairs[i]);
    const auto sent = static_cast<unsigned char>(pairs[i + 1]);
    if (glyph <= 0x20 || glyph >= 0x7F || sent <= 0x20 || sent >= 0x7F) continue;
    drawing.glyphs[glyph] = static_cast<char>(sent);
  }
  for (const char glyph : kBoxGlyphs) {
    if (drawing.glyphs[static_cast<unsigned char>(glyph)] == 0) return std::nullopt;
  }
  return drawing;
}

std::optional<LineDrawing> TerminfoLineDrawing(const std::string& term) {
  if (term.empty()) return std::nullopt;
  int status = 0;
  // Only the entry is read; the descriptor's modes are looked at, never
  // changed.
  if (setupterm(term.c_str(), STDOUT_FILENO, &status) != 0) return std::nullopt;
  std::optional<LineDrawing> drawing =
      LineDrawingFrom(Capability("smacs"), Capability("rmacs"), Capability("acsc"), Capability("enacs"));
  del_curterm(cur_term);
  return drawing;
}

char Vt100GlyphOf(std::uint8_t byte) {
  for (const Vt100Glyph& glyph : kVt100Glyphs) {
    if (glyph.bytes.find(static_cast<char>(byte)) != std::string_view::npos) return glyph.glyph;
  }
  return 0;
}

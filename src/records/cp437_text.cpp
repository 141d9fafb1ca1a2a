/*
 * Converts whole texts between code page 437 and UTF-8. On the way out, a table with one entry for
 * each byte value drives a single appending loop that the other functions of that direction go
 * through. On the way in, both converters take one code point at a time and look up its byte; one
 * refuses the text at the first failure, the other puts '?' and goes on. Neither lets a zero byte
 * into its result, since zero ends a text on the way out.
 */
#include "records/cp437_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>

#include "records/cp437.h"

namespace {

// The next code point of UTF-8 text at i, moving i past it; nullopt if the
// bytes there are not well-formed UTF-8.
std::optional<char32_t> NextCodePoint(std::string_view text, std::size_t& i) {
  char32_t point = 0;
  const std::size_t length = Utf8CharacterAt(text, i, point);
  if (length == 0) return std::nullopt;
  i += length;
  return point;
}

std::string CodePointName(char32_t point) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(point));
  return name;
}

}  // namespace

const Cp437Glyphs& Utf8Glyphs() {
  // The table is made at the first call and shared by the later ones.
  static const Cp437Glyphs glyphs = [] {
    Cp437Glyphs table;
    for (std::size_t byte = 0; byte < table.glyphs.size(); ++byte) {
      std::string text;
      AppendUtf8(text, Cp437ToUnicode(static_cast<std::uint8_t>(byte)));
      table.glyphs[byte].size = static_cast<std::uint8_t>(text.size());
      std::memcpy(table.glyphs[byte].bytes, text.data(), text.size());
      table.plain[byte] = byte >= 0x20 && byte < 0x7F;
    }
    return table;
  }();
  return glyphs;
}

void AppendCp437Through(std::string& out, const std::uint8_t* bytes, std::size_t size, const Cp437Glyphs& glyphs) {
  // Runs of plain bytes go as they are; the other bytes in pieces of a
  // bounded size, each made in a buffer on the stack.
  constexpr std::size_t kPiece = 64;
  constexpr std::size_t kGlyphBytes = sizeof(Cp437Glyphs::Glyph::bytes);
  char piece[kGlyphBytes * kPiece];
  std::size_t i = 0;
  while (i < size && bytes[i] != 0) {
    // The scan of a run has no test for zero: it relies on plain[0] being false in the table
    // passed in.
    std::size_t end = i;
    while (end < size && glyphs.plain[bytes[end]]) ++end;
    if (end > i) {
      out.append(reinterpret_cast<const char*>(bytes + i), end - i);
      i = end;
      continue;
    }
    std::size_t n = 0;
    for (const std::size_t last = std::min(size, i + kPiece); i < last && bytes[i] != 0; ++i) {
      const Cp437Glyphs::Glyph& glyph = glyphs.glyphs[bytes[i]];
      // Copies the whole array, a fixed size, but moves on by the glyph's real size, so the next
      // glyph overwrites the spare bytes. With 64 glyphs at most the copy stays inside piece.
      std::memcpy(piece + n, glyph.bytes, kGlyphBytes);
      n += glyph.size;
    }
    out.append(piece, n);
  }
}

void AppendCp437AsUtf8(std::string& out, const std::uint8_t* bytes, std::size_t size) {
  AppendCp437Through(out, bytes, size, Utf8Glyphs());
}

std::string Cp437ToUtf8(const std::uint8_t* bytes, std::size_t size) {
  std::string text;
  AppendCp437AsUtf8(text, bytes, size);
  return text;
}

bool Utf8ToCp437(std::string_view text, std::string& bytes, std::string& why) {
  bytes.clear();
  for (std::size_t i = 0; i < text.size();) {
    const std::optional<char32_t> point = NextCodePoint(text, i);
    if (!point) {
      why = "is not valid UTF-8";
      return false;
    }
    const std::optional<std::uint8_t> byte = UnicodeToCp437(*point);
    // A byte of zero is refused too, as it would cut the text short when read back. After a
    // refusal bytes still holds the part converted so far.
    if (!byte || *byte == 0) {
      why = "holds the character " + CodePointName(*point) + ", which code page 437 has not";
      return false;
    }
    bytes.push_back(static_cast<char>(*byte));
  }
  return true;
}

std::string Utf8ToCp437Shown(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size();) {
    const std::optional<char32_t> point = NextCodePoint(text, i);
    if (!point) {
      bytes.push_back('?');
      ++i;
      continue;
    }
    if (*point == 0x2026) {
      bytes += "...";
      continue;
    }
    const std::optional<std::uint8_t> byte = UnicodeToCp437(*point);
    bytes.push_back(byte && *byte != 0 ? static_cast<char>(*byte) : '?');
  }
  return bytes;
}

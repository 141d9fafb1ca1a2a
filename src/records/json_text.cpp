#include "records/json_text.h"

#include <array>
#include <cstring>
#include <utility>

#include "records/cp437_text.h"

namespace {

// The escape of each byte below 0x20, of the quotation mark and of the
// reverse solidus, at most six characters; none for a byte that goes as it
// is (a byte of 0x80 or above is part of a character that does).
struct Escapes {
  std::array<std::array<char, 7>, 0x80> text{};
  std::array<bool, 256> escaped{};
};

constexpr Escapes MakeEscapes() {
  Escapes table;
  constexpr char kHex[] = "0123456789abcdef";
  for (unsigned c = 0; c < 0x20; ++c) table.text[c] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15], 0};
  for (const auto& [c, letter] : {std::pair{'\b', 'b'}, {'\t', 't'}, {'\n', 'n'}, {'\f', 'f'}, {'\r', 'r'},
                                  {'"', '"'}, {'\\', '\\'}}) {
    table.text[static_cast<unsigned char>(c)] = {'\\', letter, 0};
  }
  for (unsigned c = 0; c < 0x80; ++c) table.escaped[c] = table.text[c][0] != 0;
  return table;
}

constexpr Escapes kEscapes = MakeEscapes();

std::string_view EscapeOf(unsigned char byte) {
  return kEscapes.escaped[byte] ? std::string_view(kEscapes.text[byte].data()) : std::string_view();
}

// The JSON form of every glyph: its UTF-8 form, escaped where need be.
const Cp437Glyphs& JsonGlyphs() {
  static const Cp437Glyphs glyphs = [] {
    Cp437Glyphs table = Utf8Glyphs();
    for (std::size_t byte = 0; byte < table.glyphs.size(); ++byte) {
      Cp437Glyphs::Glyph& glyph = table.glyphs[byte];
      if (glyph.size != 1) continue;
      const std::string_view escape = EscapeOf(static_cast<unsigned char>(glyph.bytes[0]));
      if (escape.empty()) continue;
      glyph.size = static_cast<std::uint8_t>(escape.size());
      std::memcpy(glyph.bytes, escape.data(), escape.size());
      table.plain[byte] = false;
    }
    return table;
  }();
  return glyphs;
}

}  // namespace

bool NeedsJsonEscape(std::string_view text) {
  for (const char c : text) {
    if (kEscapes.escaped[static_cast<unsigned char>(c)]) return true;
  }
  return false;
}

void AppendJsonString(std::string& out, std::string_view utf8) {
  out.push_back('"');
  std::size_t plain = 0;  // the start of the bytes not yet appended
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (!kEscapes.escaped[byte]) continue;
    out.append(utf8.data() + plain, i - plain);
    out.append(EscapeOf(byte));
    plain = i + 1;
  }
  out.append(utf8.data() + plain, utf8.size() - plain);
  out.push_back('"');
}

void AppendCp437AsJsonString(std::string& out, const std::uint8_t* bytes, std::size_t size) {
  out.push_back('"');
  AppendCp437Through(out, bytes, size, JsonGlyphs());
  out.push_back('"');
}

bool HoldsMoreJsonValues(std::string_view line, std::size_t most) {
  std::size_t values = 0;
  bool inString = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if ((c == ',' || c == '[' || c == '{') && ++values > most) {
      return true;
    }
  }
  return false;
}

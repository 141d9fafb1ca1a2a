#include "records/quoted_input.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendEscaped(std::string& out, unsigned char byte) {
  out += "\\x";
  out.push_back(kHexDigits[byte >> 4]);
  out.push_back(kHexDigits[byte & 0x0F]);
}

// The length of the UTF-8 sequence that starts text at at, 0 when it is
// not one (a stray continuation byte, a sequence cut short, an overlong or
// surrogate form, or beyond U+10FFFF); codePoint gets its value.
std::size_t Utf8Length(std::string_view text, std::size_t at, char32_t& codePoint) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t lowest = 0;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
    lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    lowest = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  codePoint = value;
  return length;
}

bool IsControl(char32_t codePoint) { return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F); }

// Appends text shown safe to out; with a limit, stops before out would
// grow by more than that many characters and says whether text was cut.
bool AppendShown(std::string& out, std::string_view text, bool doubleBackslash, std::size_t limit) {
  std::size_t shown = 0;
  std::string unit;
  for (std::size_t at = 0; at < text.size();) {
    char32_t codePoint = 0;
    const std::size_t length = Utf8Length(text, at, codePoint);
    std::size_t unitCharacters = 1;
    unit.clear();
    if (length == 0 || IsControl(codePoint)) {
      const std::size_t bytes = length == 0 ? 1 : length;
      for (std::size_t i = 0; i < bytes; ++i) AppendEscaped(unit, static_cast<unsigned char>(text[at + i]));
      unitCharacters = unit.size();
      at += bytes;
    } else if (doubleBackslash && codePoint == '\\') {
      unit = "\\\\";
      unitCharacters = 2;
      at += length;
    } else {
      unit = text.substr(at, length);
      at += length;
    }
    if (limit != 0 && shown + unitCharacters > limit) return true;
    out += unit;
    shown += unitCharacters;
  }
  return false;
}

}  // namespace

std::string QuotedInput(std::string_view text) {
  std::string out;
  if (AppendShown(out, text, true, kQuotedCharacters)) out += "\xE2\x80\xA6";  // …
  return out;
}

std::string WithoutControls(std::string_view text) {
  std::string out;
  AppendShown(out, text, false, 0);
  return out;
}

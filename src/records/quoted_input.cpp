#include "records/quoted_input.h"

#include <algorithm>

#include "records/cp437.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendEscaped(std::string& out, unsigned char byte) {
  out += "\\x";
  out.push_back(kHexDigits[byte >> 4]);
  out.push_back(kHexDigits[byte & 0x0F]);
}

bool IsControl(char32_t codePoint) { return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F); }

// Appends text shown safe to out; with a limit, stops before out would
// grow by more than that many characters and says whether text was cut.
bool AppendShown(std::string& out, std::string_view text, bool doubleBackslash, std::size_t limit) {
  std::size_t shown = 0;
  std::string unit;
  for (std::size_t at = 0; at < text.size();) {
    char32_t codePoint = 0;
    const std::size_t length = Utf8CharacterAt(text, at, codePoint);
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
  // Plain printable ASCII short enough is shown as it is: said at once,
  // as a long history says many such texts.
  if (text.size() <= kQuotedCharacters &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '\\'; })) {
    return std::string(text);
  }
  std::string out;
  if (AppendShown(out, text, true, kQuotedCharacters)) out += "\xE2\x80\xA6";  // …
  return out;
}

std::string WithoutControls(std::string_view text) {
  std::string out;
  AppendShown(out, text, false, 0);
  return out;
}

std::string MessageLine(std::string_view text) {
  std::string line = WithoutControls(text);
  if (line.size() <= kLongestMessageBytes) return line;
  constexpr std::string_view kCut = "\xE2\x80\xA6";  // …
  std::size_t end = kLongestMessageBytes - kCut.size();
  // What WithoutControls leaves is UTF-8: back to the start of a character,
  // and of a byte it shows as \xNN.
  while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
  for (std::size_t k = end >= 3 ? end - 3 : 0; k < end; ++k) {
    if (line[k] == '\\' && k + 1 < line.size() && line[k + 1] == 'x') {
      end = k;
      break;
    }
  }
  line.resize(end);
  line += kCut;
  return line;
}

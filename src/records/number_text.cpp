#include "records/number_text.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits from i on, moving i past them; how many there were.
std::size_t Digits(std::string_view text, std::size_t& i) {
  const std::size_t first = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  return i - first;
}

// A group separator a spreadsheet may put in a number: the decimal marks,
// an apostrophe, a blank, a no-break space (U+00A0) or a narrow one
// (U+202F); its length in bytes, or 0.
std::size_t GroupSeparator(std::string_view text, std::size_t i) {
  const char c = text[i];
  if (c == '.' || c == ',' || c == '\'' || c == ' ') return 1;
  if (text.substr(i).starts_with("\xC2\xA0")) return 2;
  if (text.substr(i).starts_with("\xE2\x80\xAF")) return 3;
  return 0;
}

// Whether text is a whole number as a spreadsheet may show it: with
// decimals (100.0, 100,0), with thousands separators (1,000, 1 000,
// 1.000.000) or in exponent form (1.0E+2, 1E2).
bool SpreadsheetNumber(std::string_view text) {
  std::size_t i = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (Digits(text, i) == 0) return false;
  bool shaped = false;  // a separator or an exponent met
  while (i < text.size()) {
    const std::size_t separator = GroupSeparator(text, i);
    if (separator == 0) break;
    i += separator;
    if (Digits(text, i) == 0) return false;
    shaped = true;
  }
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (Digits(text, i) == 0) return false;
    shaped = true;
  }
  return shaped && i == text.size();
}

}  // namespace

std::optional<std::int64_t> DecimalInteger(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

bool InExponentForm(std::string_view text) {
  std::size_t i = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (Digits(text, i) == 0) return false;
  if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
    ++i;
    if (Digits(text, i) == 0) return false;
  }
  if (i + 1 >= text.size() || (text[i] != 'E' && text[i] != 'e') || (text[i + 1] != '+' && text[i + 1] != '-')) {
    return false;
  }
  i += 2;
  return Digits(text, i) > 0 && i == text.size();
}

std::string SpreadsheetNumberHint(std::string_view value) {
  return SpreadsheetNumber(value) ? std::string(kWholeNumberHint) : std::string();
}

#include "records/field_codec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

#include "records/cp437.h"
#include "records/record_fields.h"
#include "records/user_record.h"

namespace {

constexpr auto& kFields = kRecordFields;

constexpr std::array<std::string_view, kSetupFlagCount> kSetupKeys = {
    "deleted", "ansi",   "pause",  "scrnClr", "hotKeys",  "ibmChr",   "fsEdit",
    "noKill",  "ignoreDl", "attentn", "noTops", "hidden",  "quiet",    "avatar0",
    "avtPlus", "guest",  "pgPrior", "locOnly", "multiLog", "freeChat", "noRip",
};

constexpr std::array<std::string_view, 3> kSexWords = {"UNKNOWN", "MALE", "FEMALE"};
constexpr std::array<std::string_view, 3> kDateFormatWords = {"MM/DD/YY", "YY/DD/MM", "DD/MM/YY"};
constexpr std::array<std::string_view, 4> kLogLevelWords = {"FRIEND", "NORMAL", "SUSPICIOUS", "DANGEROUS"};

std::span<const std::string_view> WordsOf(FieldKind kind) {
  switch (kind) {
    case FieldKind::sex:
      return kSexWords;
    case FieldKind::dateFormat:
      return kDateFormatWords;
    case FieldKind::logLevel:
      return kLogLevelWords;
    default:
      return {};
  }
}

std::uint32_t GetLe(const std::uint8_t* bytes, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = size; i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

void SetLe(std::uint8_t* bytes, std::size_t size, std::uint32_t value) {
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The character naming access flag n (1..32): A..Z, then 1..6.
char AccessFlagLetter(int n) { return static_cast<char>(n <= 26 ? 'A' + n - 1 : '1' + n - 27); }

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool IsLetter(std::uint8_t byte) { return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'); }

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// The widest value of a number field, and its narrowest.
std::int64_t Highest(const RecordField& field) {
  if (field.kind == FieldKind::signed16) return 32767;
  return (std::int64_t{1} << (8 * field.size)) - 1;
}
std::int64_t Lowest(const RecordField& field) { return field.kind == FieldKind::signed16 ? -32768 : 0; }

// A decimal integer, optionally negative; nullopt if text is not one or is
// far out of any field's range.
std::optional<std::int64_t> Decimal(std::string_view text) {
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

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits from i on, moving i past them; how many there were.
std::size_t Digits(std::string_view text, std::size_t& i) {
  const std::size_t first = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  return i - first;
}

// Whether text is a number in the exponent form a spreadsheet shows a long
// number in: 3.58E+11, 3,58E+11, 1E-05 (the sign after the E always given).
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

constexpr std::string_view kWholeNumberHint =
    "; it looks like a spreadsheet number: format the column as a number without decimals or thousands "
    "separators";

std::string NotAWholeNumber(std::string_view value) {
  return Quoted(value) + " is not a whole number" + SpreadsheetNumberHint(value);
}

// Days in month (1..12) of the year 19yy or 20yy: February has 29 when
// either is a leap year, which for two digits is every fourth year.
int DaysInMonth(int month, int yy) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && yy % 4 == 0 ? 29 : kDays[month - 1];
}

bool StoreNumber(const RecordField& field, std::int64_t value, std::uint8_t* record, std::string& why) {
  if (value < Lowest(field) || value > Highest(field)) {
    why = std::to_string(value) + " is out of range " + std::to_string(Lowest(field)) + ".." +
          std::to_string(Highest(field));
    return false;
  }
  SetLe(record + field.offset, field.size, static_cast<std::uint32_t>(value));
  return true;
}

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

bool StoreText(const RecordField& field, std::string_view value, std::uint8_t* record, std::string& why) {
  if (InExponentForm(value)) {
    why = Quoted(value) + " looks like a spreadsheet number; format the column as text";
    return false;
  }
  std::string bytes;
  if (!Utf8ToCp437(value, bytes, why)) return false;
  if (bytes.size() > field.size - 1) {
    why = "is " + std::to_string(bytes.size()) + " characters long; the field holds at most " +
          std::to_string(field.size - 1);
    return false;
  }
  std::memcpy(record + field.offset, bytes.data(), bytes.size());
  record[field.offset + bytes.size()] = 0;
  return true;
}

bool StoreDate(const RecordField& field, std::string_view value, std::uint8_t* record, std::string& why) {
  auto digit = [&](std::size_t i) { return value[i] >= '0' && value[i] <= '9'; };
  const bool shaped = value.size() == 8 && value[2] == '/' && value[5] == '/' && digit(0) && digit(1) && digit(3) &&
                      digit(4) && digit(6) && digit(7);
  if (!shaped) {
    why = Quoted(value) + " is not a date DD/MM/YY";
    return false;
  }
  const int day = (value[0] - '0') * 10 + (value[1] - '0');
  const int month = (value[3] - '0') * 10 + (value[4] - '0');
  const int yy = (value[6] - '0') * 10 + (value[7] - '0');
  if (day != 0 || month != 0 || yy != 0) {
    const std::string notADate = Quoted(value) + " is not a date: ";
    if (month < 1 || month > 12) {
      why = notADate + "there is no month " + std::string(value.substr(3, 2));
      return false;
    }
    if (day < 1) {
      why = notADate + "there is no day 00 (00/00/00 stands for no date)";
      return false;
    }
    if (day > DaysInMonth(month, yy)) {
      if (month == 2 && day == 29) {
        why = notADate + "19" + std::string(value.substr(6, 2)) + " and 20" + std::string(value.substr(6, 2)) +
              " are no leap years";
      } else {
        why = notADate + "month " + std::string(value.substr(3, 2)) + " has " +
              std::to_string(month == 2 ? 29 : DaysInMonth(month, yy)) + " days";
      }
      return false;
    }
  }
  for (std::size_t k = 0; k < 3; ++k) {
    record[field.offset + k] = static_cast<std::uint8_t>((value[3 * k] - '0') * 10 + (value[3 * k + 1] - '0'));
  }
  return true;
}

bool StoreWord(const RecordField& field, std::string_view value, std::uint8_t* record, std::string& why) {
  const auto words = WordsOf(field.kind);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (SameWord(value, words[i])) {
      SetLe(record + field.offset, field.size, static_cast<std::uint32_t>(i));
      return true;
    }
  }
  if (const std::optional<std::int64_t> number = Decimal(value)) return StoreNumber(field, *number, record, why);
  why = Quoted(value) + " is none of ";
  for (std::size_t i = 0; i < words.size(); ++i) why += (i == 0 ? "" : ", ") + std::string(words[i]);
  why += " or a number";
  return false;
}

bool StoreProtocol(const RecordField& field, std::string_view value, std::uint8_t* record, std::string& why) {
  if (value.size() == 1 && IsLetter(static_cast<std::uint8_t>(value[0]))) {
    record[field.offset] = static_cast<std::uint8_t>(value[0]);
    return true;
  }
  if (const std::optional<std::int64_t> number = Decimal(value)) return StoreNumber(field, *number, record, why);
  why = Quoted(value) + " is neither a letter nor a number";
  return false;
}

bool StoreAccessFlags(const RecordField& field, std::string_view value, std::uint8_t* record, std::string& why) {
  if (value.size() != 32) {
    why = "is " + std::to_string(value.size()) + " characters long, not 32 (a letter or - for each flag)";
    return false;
  }
  std::uint32_t set = 0;
  for (int n = 1; n <= 32; ++n) {
    const char c = value[static_cast<std::size_t>(n - 1)];
    const char letter = AccessFlagLetter(n);
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    if (upper == letter) {
      set |= std::uint32_t{1} << (32 - n);
    } else if (c != '-') {
      why = "has " + Quoted(std::string_view(&c, 1)) + " at " + std::to_string(n) + ", where only " + letter +
            " or - go";
      return false;
    }
  }
  SetLe(record + field.offset, field.size, set);
  return true;
}

bool StoreSetupFlags(const RecordField& field, const std::vector<std::string_view>& names, std::uint8_t* record,
                     std::string& why) {
  std::uint32_t word = GetLe(record + field.offset, field.size) & ~((std::uint32_t{1} << kSetupFlagCount) - 1);
  for (std::string_view name : names) {
    std::size_t bit = 0;
    while (bit < kSetupKeys.size() && !SameWord(name, kSetupKeys[bit])) ++bit;
    if (bit == kSetupKeys.size()) {
      why = Quoted(name) + " is no setup flag";
      return false;
    }
    word |= std::uint32_t{1} << bit;
  }
  SetLe(record + field.offset, field.size, word);
  return true;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string KindName(const nlohmann::json& value) { return value.type_name(); }

// Whether the field's JSON form is always the string of its text form.
bool JsonFormIsText(const RecordField& field) {
  return field.kind == FieldKind::text || field.kind == FieldKind::date || field.kind == FieldKind::accessFlags;
}

// The UTF-8 form of the glyph of every code page 437 byte (each is in the
// basic multilingual plane: three bytes at most).
struct Utf8Glyph {
  std::uint8_t size;
  char bytes[3];
};

const std::array<Utf8Glyph, 256>& Utf8Glyphs() {
  static const std::array<Utf8Glyph, 256> glyphs = [] {
    std::array<Utf8Glyph, 256> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
      std::string text;
      AppendUtf8(text, Cp437ToUnicode(static_cast<std::uint8_t>(byte)));
      table[byte].size = static_cast<std::uint8_t>(text.size());
      std::memcpy(table[byte].bytes, text.data(), text.size());
    }
    return table;
  }();
  return glyphs;
}

void AppendCp437AsUtf8(std::string& out, const std::uint8_t* bytes, std::size_t size) {
  const std::array<Utf8Glyph, 256>& glyphs = Utf8Glyphs();
  // Runs of printable ASCII, the bulk of most texts, go as they are; the
  // other bytes in pieces of a bounded size, each made in a buffer on the
  // stack.
  constexpr std::size_t kPiece = 64;
  char piece[3 * kPiece];
  std::size_t i = 0;
  while (i < size && bytes[i] != 0) {
    std::size_t end = i;
    while (end < size && bytes[end] >= 0x20 && bytes[end] < 0x7F) ++end;
    if (end > i) {
      out.append(reinterpret_cast<const char*>(bytes + i), end - i);
      i = end;
      continue;
    }
    std::size_t n = 0;
    for (const std::size_t last = std::min(size, i + kPiece); i < last && bytes[i] != 0; ++i) {
      const Utf8Glyph& glyph = glyphs[bytes[i]];
      std::memcpy(piece + n, glyph.bytes, 3);
      n += glyph.size;
    }
    out.append(piece, n);
  }
}

// A date byte: two digits, or three when it is over 99.
void AppendDatePart(std::string& out, unsigned value) {
  if (value >= 100) out += static_cast<char>('0' + value / 100);
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

}  // namespace

std::span<const RecordField> RecordFields() { return kFields; }

std::int64_t FieldLowest(const RecordField& field) { return Lowest(field); }
std::int64_t FieldHighest(const RecordField& field) { return Highest(field); }
std::span<const std::string_view> FieldWords(const RecordField& field) { return WordsOf(field.kind); }

std::string SpreadsheetNumberHint(std::string_view value) {
  return SpreadsheetNumber(value) ? std::string(kWholeNumberHint) : std::string();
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

const RecordField* FindRecordField(std::string_view name) {
  for (const RecordField& field : kFields) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

std::string_view SetupFlagKey(int bit) { return kSetupKeys[static_cast<std::size_t>(bit)]; }

std::string FieldText(const RecordField& field, const std::uint8_t* record) {
  std::string text;
  FieldTextTo(field, record, text);
  return text;
}

void FieldTextTo(const RecordField& field, const std::uint8_t* record, std::string& out) {
  const std::uint8_t* at = record + field.offset;
  out.clear();
  switch (field.kind) {
    case FieldKind::text:
      AppendCp437AsUtf8(out, at, field.size);
      return;
    case FieldKind::unsigned16:
    case FieldKind::unsigned32:
      out = std::to_string(GetLe(at, field.size));
      return;
    case FieldKind::signed16:
      out = std::to_string(static_cast<std::int16_t>(GetLe(at, field.size)));
      return;
    case FieldKind::date:
      AppendDatePart(out, at[0]);
      out += '/';
      AppendDatePart(out, at[1]);
      out += '/';
      AppendDatePart(out, at[2]);
      return;
    case FieldKind::sex:
    case FieldKind::dateFormat:
    case FieldKind::logLevel: {
      const auto words = WordsOf(field.kind);
      const std::uint32_t value = GetLe(at, field.size);
      out = value < words.size() ? std::string(words[value]) : std::to_string(value);
      return;
    }
    case FieldKind::protocol:
      out = IsLetter(at[0]) ? std::string(1, static_cast<char>(at[0])) : std::to_string(at[0]);
      return;
    case FieldKind::accessFlags: {
      const std::uint32_t set = GetLe(at, field.size);
      out.assign(32, '-');
      for (int n = 1; n <= 32; ++n) {
        if ((set >> (32 - n)) & 1U) out[static_cast<std::size_t>(n - 1)] = AccessFlagLetter(n);
      }
      return;
    }
    case FieldKind::setupFlags: {
      const std::uint32_t word = GetLe(at, field.size);
      for (int bit = 0; bit < kSetupFlagCount; ++bit) {
        if ((word >> bit) & 1U) {
          if (!out.empty()) out += ',';
          out += kSetupKeys[static_cast<std::size_t>(bit)];
        }
      }
      return;
    }
  }
}

bool FieldHoldsJson(const RecordField& field, const nlohmann::json& value, const std::uint8_t* record,
                    std::string& scratch) {
  if (JsonFormIsText(field)) {
    if (!value.is_string()) return false;
    FieldTextTo(field, record, scratch);
    return scratch == value.get_ref<const std::string&>();
  }
  return FieldJson(field, record) == value;
}

nlohmann::json FieldJson(const RecordField& field, const std::uint8_t* record) {
  nlohmann::json value;
  FieldJsonTo(field, record, value);
  return value;
}

void FieldJsonTo(const RecordField& field, const std::uint8_t* record, nlohmann::json& value) {
  const std::uint8_t* at = record + field.offset;
  switch (field.kind) {
    case FieldKind::unsigned16:
    case FieldKind::unsigned32:
      value = GetLe(at, field.size);
      return;
    case FieldKind::signed16:
      value = static_cast<std::int16_t>(GetLe(at, field.size));
      return;
    case FieldKind::sex:
    case FieldKind::dateFormat:
    case FieldKind::logLevel: {
      const std::uint32_t number = GetLe(at, field.size);
      if (number >= WordsOf(field.kind).size()) {
        value = number;
        return;
      }
      break;
    }
    case FieldKind::protocol:
      if (!IsLetter(at[0])) {
        value = at[0];
        return;
      }
      break;
    case FieldKind::setupFlags: {
      if (!value.is_array()) value = nlohmann::json::array();
      // The names go into the strings already there, as far as they reach.
      nlohmann::json::array_t& names = value.get_ref<nlohmann::json::array_t&>();
      const std::uint32_t word = GetLe(at, field.size);
      std::size_t count = 0;
      for (int bit = 0; bit < kSetupFlagCount; ++bit) {
        if (((word >> bit) & 1U) == 0) continue;
        const std::string_view key = kSetupKeys[static_cast<std::size_t>(bit)];
        if (count == names.size()) {
          names.emplace_back(key);
        } else if (names[count].is_string()) {
          names[count].get_ref<std::string&>() = key;
        } else {
          names[count] = key;
        }
        ++count;
      }
      names.resize(count);
      return;
    }
    default:
      break;
  }
  if (!value.is_string()) value = std::string();
  FieldTextTo(field, record, value.get_ref<std::string&>());
}

bool SetFieldFromText(const RecordField& field, std::string_view value, std::uint8_t* record, std::string& why) {
  switch (field.kind) {
    case FieldKind::text:
      return StoreText(field, value, record, why);
    case FieldKind::unsigned16:
    case FieldKind::signed16:
    case FieldKind::unsigned32: {
      const std::optional<std::int64_t> number = Decimal(value);
      if (!number) {
        why = NotAWholeNumber(value);
        return false;
      }
      return StoreNumber(field, *number, record, why);
    }
    case FieldKind::date:
      return StoreDate(field, value, record, why);
    case FieldKind::sex:
    case FieldKind::dateFormat:
    case FieldKind::logLevel:
      return StoreWord(field, value, record, why);
    case FieldKind::protocol:
      return StoreProtocol(field, value, record, why);
    case FieldKind::accessFlags:
      return StoreAccessFlags(field, value, record, why);
    case FieldKind::setupFlags: {
      std::vector<std::string_view> names;
      std::string_view rest = value;
      while (!Trimmed(rest).empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view name = Trimmed(rest.substr(0, comma));
        if (name.empty()) {
          why = Quoted(value) + " has an empty name in its list";
          return false;
        }
        names.push_back(name);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (comma != std::string_view::npos && Trimmed(rest).empty()) {
          why = Quoted(value) + " has an empty name in its list";
          return false;
        }
      }
      return StoreSetupFlags(field, names, record, why);
    }
  }
  return false;
}

bool SetFieldFromJson(const RecordField& field, const nlohmann::json& value, std::uint8_t* record, std::string& why) {
  const bool numeric = field.kind == FieldKind::unsigned16 || field.kind == FieldKind::signed16 ||
                       field.kind == FieldKind::unsigned32;
  const bool numberAllowed = numeric || field.kind == FieldKind::sex || field.kind == FieldKind::dateFormat ||
                             field.kind == FieldKind::logLevel || field.kind == FieldKind::protocol;
  if (value.is_number()) {
    if (!numberAllowed) {
      why = "takes a string, not a number";
      return false;
    }
    if (value.is_number_float()) {
      const double number = value.get<double>();
      why = value.dump() + " is not a whole number";
      if (std::isfinite(number) && number == std::floor(number)) why += kWholeNumberHint;
      return false;
    }
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(Highest(field))) {
      why = value.dump() + " is out of range " + std::to_string(Lowest(field)) + ".." + std::to_string(Highest(field));
      return false;
    }
    return StoreNumber(field, value.get<std::int64_t>(), record, why);
  }
  if (field.kind == FieldKind::setupFlags) {
    if (!value.is_array()) {
      why = "takes an array of setup flag names, not " + KindName(value);
      return false;
    }
    std::vector<std::string_view> names;
    for (const nlohmann::json& name : value) {
      if (!name.is_string()) {
        why = "takes an array of setup flag names, and " + name.dump() + " is none";
        return false;
      }
      names.push_back(name.get_ref<const std::string&>());
    }
    return StoreSetupFlags(field, names, record, why);
  }
  if (!value.is_string() || numeric) {
    why = std::string("takes ") + (numeric ? "a number" : numberAllowed ? "a string or a number" : "a string") +
          ", not " + KindName(value);
    return false;
  }
  const std::string& text = value.get_ref<const std::string&>();
  return SetFieldFromText(field, text, record, why);
}

bool FieldDiffers(const RecordField& field, const std::uint8_t* a, const std::uint8_t* b) {
  if (field.kind == FieldKind::text) {
    const std::uint8_t* x = a + field.offset;
    const std::uint8_t* y = b + field.offset;
    for (std::size_t i = 0; i < field.size; ++i) {
      if (x[i] != y[i]) return true;
      if (x[i] == 0) return false;
    }
    return false;
  }
  if (field.kind == FieldKind::setupFlags) {
    const std::uint32_t mask = (std::uint32_t{1} << kSetupFlagCount) - 1;
    return ((GetLe(a + field.offset, field.size) ^ GetLe(b + field.offset, field.size)) & mask) != 0;
  }
  return std::memcmp(a + field.offset, b + field.offset, field.size) != 0;
}

std::vector<FieldChange> DescribeChanges(const std::uint8_t* before, const std::uint8_t* after) {
  std::vector<FieldChange> changes;
  for (const RecordField& field : kFields) {
    if (FieldDiffers(field, before, after)) {
      changes.push_back({std::string(field.name), FieldText(field, before), FieldText(field, after)});
    }
  }
  return changes;
}

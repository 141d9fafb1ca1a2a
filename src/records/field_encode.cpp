// Encoding: a field's value, as text or as JSON, put into a record image,
// or refused with why.
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

#include "records/cp437_text.h"
#include "records/field_codec.h"
#include "records/number_text.h"
#include "records/quoted_input.h"

namespace {

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string Quoted(std::string_view text) { return "'" + QuotedInput(text) + "'"; }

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
  if (value < FieldLowest(field) || value > FieldHighest(field)) {
    why = std::to_string(value) + " is out of range " + std::to_string(FieldLowest(field)) + ".." +
          std::to_string(FieldHighest(field));
    return false;
  }
  SetLe(record + field.offset, field.size, static_cast<std::uint32_t>(value));
  return true;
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
  const auto words = FieldWords(field);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (SameWord(value, words[i])) {
      SetLe(record + field.offset, field.size, static_cast<std::uint32_t>(i));
      return true;
    }
  }
  if (const std::optional<std::int64_t> number = DecimalInteger(value)) return StoreNumber(field, *number, record, why);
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
  if (const std::optional<std::int64_t> number = DecimalInteger(value)) return StoreNumber(field, *number, record, why);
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
    int bit = 0;
    while (bit < kSetupFlagCount && !SameWord(name, SetupFlagKey(bit))) ++bit;
    if (bit == kSetupFlagCount) {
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

}  // namespace

bool SetFieldFromText(const RecordField& field, std::string_view value, std::uint8_t* record, std::string& why) {
  switch (field.kind) {
    case FieldKind::text:
      return StoreText(field, value, record, why);
    case FieldKind::unsigned16:
    case FieldKind::signed16:
    case FieldKind::unsigned32: {
      const std::optional<std::int64_t> number = DecimalInteger(value);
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

bool SetFieldFromJson(const RecordField& field, const nlohmann::json& value, std::uint8_t* record, std::string& why,
                      std::string_view written) {
  const bool numeric = field.kind == FieldKind::unsigned16 || field.kind == FieldKind::signed16 ||
                       field.kind == FieldKind::unsigned32;
  const bool numberAllowed = numeric || field.kind == FieldKind::sex || field.kind == FieldKind::dateFormat ||
                             field.kind == FieldKind::logLevel || field.kind == FieldKind::protocol;
  if (value.is_number()) {
    if (!numberAllowed) {
      why = "takes a string, not a number";
      return false;
    }
    const std::string shown = written.empty() ? value.dump() : QuotedInput(written);
    if (value.is_number_float()) {
      // A whole number in a form JSON gives a fraction or an exponent (1e2,
      // 100.0) gets the hint, unless no such form of it would fit.
      const double number = value.get<double>();
      const bool whole = std::isfinite(number) && number == std::floor(number);
      if (whole && (number < static_cast<double>(FieldLowest(field)) || number > static_cast<double>(FieldHighest(field)))) {
        why = shown + " is out of range " + std::to_string(FieldLowest(field)) + ".." + std::to_string(FieldHighest(field));
        return false;
      }
      why = shown + " is not a whole number";
      if (whole) why += kWholeNumberHint;
      return false;
    }
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(FieldHighest(field))) {
      why = shown + " is out of range " + std::to_string(FieldLowest(field)) + ".." + std::to_string(FieldHighest(field));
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

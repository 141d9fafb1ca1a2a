// Encoding: a field's value, as text or as JSON, put into a record image,
// or refused with why.
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

#include "records/cp437_text.h"
#include "records/date_text.h"
#include "records/field_codec.h"
#include "records/number_text.h"
#include "records/quoted_input.h"

namespace {

std::string Quoted(std::string_view text) { return "'" + QuotedInput(text) + "'"; }

std::string NotAWholeNumber(std::string_view value) {
  return Quoted(value) + " is not a whole number" + SpreadsheetNumberHint(value);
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

bool StoreDate(const RecordField& field, std::string_view value, DateOrder order, std::uint8_t* record,
               std::string& why) {
  GivenDate date;
  if (!ReadDate(value, order, date, why)) return false;
  record[field.offset] = static_cast<std::uint8_t>(date.day);
  record[field.offset + 1] = static_cast<std::uint8_t>(date.month);
  record[field.offset + 2] = static_cast<std::uint8_t>(date.year % 100);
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

// The bits of the setup flags named; false with why for a name that is
// none.
bool SetupFlagBits(const std::vector<std::string_view>& names, std::uint32_t& bits, std::string& why) {
  bits = 0;
  for (std::string_view name : names) {
    int bit = 0;
    while (bit < kSetupFlagCount && !SameWord(name, SetupFlagKey(bit))) ++bit;
    if (bit == kSetupFlagCount) {
      why = Quoted(name) + " is no setup flag";
      return false;
    }
    bits |= std::uint32_t{1} << bit;
  }
  return true;
}

bool StoreSetupFlags(const RecordField& field, const std::vector<std::string_view>& names, std::uint8_t* record,
                     std::string& why) {
  std::uint32_t bits = 0;
  if (!SetupFlagBits(names, bits, why)) return false;
  const std::uint32_t high = GetLe(record + field.offset, field.size) & ~((std::uint32_t{1} << kSetupFlagCount) - 1);
  SetLe(record + field.offset, field.size, high | bits);
  return true;
}

// The bits of the access flags whose characters letters holds (A to Z and
// 1 to 6, either case, commas between them or not); false with why for
// any other character.
bool AccessFlagBits(std::string_view letters, std::uint32_t& bits, std::string& why) {
  bits = 0;
  for (const char c : letters) {
    if (c == ',') continue;
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    int n = 1;
    while (n <= 32 && AccessFlagLetter(n) != upper) ++n;
    if (n > 32) {
      why = "'" + QuotedInput(std::string_view(&c, 1)) + "' is no flag (A to Z, 1 to 6)";
      return false;
    }
    bits |= std::uint32_t{1} << (32 - n);
  }
  return true;
}

// The names of a list joined by ","; false with why for an empty name in
// it (the whole text blank is no name at all).
bool NameList(std::string_view value, std::vector<std::string_view>& names, std::string& why);

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string KindName(const nlohmann::json& value) { return value.type_name(); }

bool NameList(std::string_view value, std::vector<std::string_view>& names, std::string& why) {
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
  return true;
}

// The names a JSON array of setup flag names holds; false with why for an
// element that is no string.
bool JsonNameList(const nlohmann::json& array, std::vector<std::string_view>& names, std::string& why) {
  for (const nlohmann::json& name : array) {
    if (!name.is_string()) {
      why = "takes an array of setup flag names, and " + name.dump() + " is none";
      return false;
    }
    names.push_back(name.get_ref<const std::string&>());
  }
  return true;
}

// The flags turned on or off in the field's word, the rest left.
bool TurnBits(const RecordField& field, std::uint32_t bits, bool on, std::uint8_t* record) {
  const std::uint32_t word = GetLe(record + field.offset, field.size);
  SetLe(record + field.offset, field.size, on ? word | bits : word & ~bits);
  return true;
}

}  // namespace

bool IsFlagSet(const RecordField& field) {
  return field.kind == FieldKind::setupFlags || field.kind == FieldKind::accessFlags;
}

bool TurnFlagsFromText(const RecordField& field, std::string_view names, bool on, std::uint8_t* record,
                       std::string& why) {
  std::uint32_t bits = 0;
  if (field.kind == FieldKind::accessFlags) return AccessFlagBits(names, bits, why) && TurnBits(field, bits, on, record);
  std::vector<std::string_view> list;
  if (field.kind != FieldKind::setupFlags) {
    why = "is no set of flags, to turn on or off one at a time";
    return false;
  }
  return NameList(names, list, why) && SetupFlagBits(list, bits, why) && TurnBits(field, bits, on, record);
}

bool TurnFlagsFromJson(const RecordField& field, const nlohmann::json& names, bool on, std::uint8_t* record,
                       std::string& why) {
  if (names.is_string()) return TurnFlagsFromText(field, names.get_ref<const std::string&>(), on, record, why);
  if (field.kind != FieldKind::setupFlags || !names.is_array()) {
    why = std::string("takes ") +
          (field.kind == FieldKind::setupFlags ? "an array of setup flag names or a string" : "a string") +
          " of the flags to turn " + (on ? "on" : "off") + ", not " + KindName(names);
    return false;
  }
  std::vector<std::string_view> list;
  std::uint32_t bits = 0;
  return JsonNameList(names, list, why) && SetupFlagBits(list, bits, why) && TurnBits(field, bits, on, record);
}

bool SetFieldFromText(const RecordField& field, std::string_view value, std::uint8_t* record, std::string& why,
                      DateOrder order) {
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
      return StoreDate(field, value, order, record, why);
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
      return NameList(value, names, why) && StoreSetupFlags(field, names, record, why);
    }
  }
  return false;
}

bool SetFieldFromJson(const RecordField& field, const nlohmann::json& value, std::uint8_t* record, std::string& why,
                      DateOrder order, std::string_view written) {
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
    return JsonNameList(value, names, why) && StoreSetupFlags(field, names, record, why);
  }
  if (!value.is_string() || numeric) {
    why = std::string("takes ") + (numeric ? "a number" : numberAllowed ? "a string or a number" : "a string") +
          ", not " + KindName(value);
    return false;
  }
  const std::string& text = value.get_ref<const std::string&>();
  return SetFieldFromText(field, text, record, why, order);
}

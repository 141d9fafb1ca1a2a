// Decoding: a field's value in a record image as its text and its JSON
// form; and which fields differ between two images.
#include "records/field_codec.h"

#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>

#include "records/cp437_text.h"
#include "records/json_text.h"

namespace {

// Whether the field's JSON form is always the string of its text form.
bool JsonFormIsText(const RecordField& field) {
  // For these kinds FieldHoldsJson can compare strings without building a JSON value. The other
  // kinds give a number or an array, or change form with the value held.
  return field.kind == FieldKind::text || field.kind == FieldKind::date || field.kind == FieldKind::accessFlags;
}

// A date byte: two digits, or three when it is over 99.
void AppendDatePart(std::string& out, unsigned value) {
  // A byte goes up to 255, and one that fits no calendar is still written out: 7 gives "07" and
  // 130 gives "130".
  if (value >= 100) out += static_cast<char>('0' + value / 100);
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

// value's decimal digits appended to out.
void AppendDecimal(std::string& out, std::int64_t value) {
  // The longest 64-bit value takes 20 characters with its sign, so to_chars has room and its error
  // code needs no test.
  char digits[24];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end.ptr);
}

}  // namespace

std::string FieldText(const RecordField& field, const std::uint8_t* record) {
  std::string text;
  FieldTextTo(field, record, text);
  return text;
}

void FieldTextTo(const RecordField& field, const std::uint8_t* record, std::string& out) {
  // Replaces what out held, so one string can serve for field after field; AppendFieldText adds to
  // it instead.
  out.clear();
  AppendFieldText(field, record, out);
}

void AppendFieldText(const RecordField& field, const std::uint8_t* record, std::string& out) {
  const std::uint8_t* at = record + field.offset;
  switch (field.kind) {
    case FieldKind::text:
      AppendCp437AsUtf8(out, at, field.size);
      return;
    case FieldKind::unsigned16:
    case FieldKind::unsigned32:
      AppendDecimal(out, GetLe(at, field.size));
      return;
    case FieldKind::signed16:
      // The cast brings the sign back: the bytes FF FF are 65535 as read and -1 after it.
      AppendDecimal(out, static_cast<std::int16_t>(GetLe(at, field.size)));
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
      const auto words = FieldWords(field);
      const std::uint32_t value = GetLe(at, field.size);
      // A value beyond the list of words is written as its number, which keeps the index in range
      // and the value visible.
      if (value < words.size()) {
        out += words[value];
      } else {
        AppendDecimal(out, value);
      }
      return;
    }
    case FieldKind::protocol:
      if (IsLetter(at[0])) {
        out += static_cast<char>(at[0]);
      } else {
        AppendDecimal(out, at[0]);
      }
      return;
    case FieldKind::accessFlags: {
      const std::uint32_t set = GetLe(at, field.size);
      char flags[32];
      // Flag 1 is the highest bit and flag 32 the lowest, so the text runs from the top bit down
      // and is always 32 characters long. 0x80000001 gives the letter of flag 1, thirty dashes and
      // the letter of flag 32.
      for (int n = 1; n <= 32; ++n) flags[n - 1] = (set >> (32 - n)) & 1U ? AccessFlagLetter(n) : '-';
      out.append(flags, sizeof flags);
      return;
    }
    case FieldKind::setupFlags: {
      const std::uint32_t word = GetLe(at, field.size);
      bool first = true;
      // Only the first kSetupFlagCount bits have keys; a higher bit leaves no trace in the text,
      // and a word with none of them set gives an empty one.
      for (int bit = 0; bit < kSetupFlagCount; ++bit) {
        if ((word >> bit) & 1U) {
          if (!first) out += ',';
          out += SetupFlagKey(bit);
          first = false;
        }
      }
      return;
    }
  }
}

// The cases that return write a bare number, an array or a text with its own writer; those that
// break share the quoted form at the end. A field of words or a protocol can go either way, by the
// value it holds.
void AppendFieldJson(const RecordField& field, const std::uint8_t* record, std::string& out) {
  const std::uint8_t* at = record + field.offset;
  switch (field.kind) {
    case FieldKind::text:
      AppendCp437AsJsonString(out, at, field.size);
      return;
    case FieldKind::unsigned16:
    case FieldKind::unsigned32:
    case FieldKind::signed16:
      AppendFieldText(field, record, out);  // the number's digits
      return;
    case FieldKind::sex:
    case FieldKind::dateFormat:
    case FieldKind::logLevel:
      // The same limit as in AppendFieldText, so the number stays unquoted just when there is no
      // word for it.
      if (GetLe(at, field.size) >= FieldWords(field).size()) {
        AppendFieldText(field, record, out);
        return;
      }
      break;
    case FieldKind::protocol:
      if (!IsLetter(at[0])) {
        AppendFieldText(field, record, out);
        return;
      }
      break;
    case FieldKind::setupFlags: {
      const std::uint32_t word = GetLe(at, field.size);
      out += '[';
      bool first = true;
      for (int bit = 0; bit < kSetupFlagCount; ++bit) {
        if (((word >> bit) & 1U) == 0) continue;
        if (!first) out += ',';
        AppendJsonString(out, SetupFlagKey(bit));
        first = false;
      }
      out += ']';
      return;
    }
    case FieldKind::date:
    case FieldKind::accessFlags:
      break;
  }
  // A string of the text form, which is written in place and escaped
  // afterwards only when it needs to be.
  out += '"';
  // Taken after the opening quote, so the check for escapes sees only this field and not what out
  // held before.
  const std::size_t start = out.size();
  AppendFieldText(field, record, out);
  if (NeedsJsonEscape(std::string_view(out).substr(start))) {
    const std::string text = out.substr(start);
    // Cuts off the opening quote as well, since AppendJsonString writes its own pair. The text had
    // to be copied first, because this removes it from out.
    out.resize(start - 1);
    AppendJsonString(out, text);
    return;
  }
  out += '"';
}

bool AppendIsoDate(const RecordField& field, const std::uint8_t* record, const CalendarDay& today, std::string& out) {
  CalendarDay day;
  // The kind is tested first, so three bytes are read only from a date field. When false is
  // returned nothing has been appended.
  if (field.kind != FieldKind::date || !StoredDateDay(record + field.offset, CenturyOf(field.name), today, day)) {
    return false;
  }
  out += IsoDateText(day);
  return true;
}

bool FieldHoldsJson(const RecordField& field, const nlohmann::json& value, const std::uint8_t* record,
                    std::string& scratch) {
  if (JsonFormIsText(field)) {
    if (!value.is_string()) return false;
    // Overwrites scratch, which the caller lends so that checking many fields need not make a new
    // string each time.
    FieldTextTo(field, record, scratch);
    return scratch == value.get_ref<const std::string&>();
  }
  // Flag names are compared in the order of their bits, so an array with the same names in another
  // order does not match.
  return FieldJson(field, record) == value;
}

nlohmann::json FieldJson(const RecordField& field, const std::uint8_t* record) {
  nlohmann::json value;
  FieldJsonTo(field, record, value);
  return value;
}

// Writes over value and keeps its string or array where the type already fits, so a value can be
// reused for many records. The cases that break end in the string form at the bottom.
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
      if (number >= FieldWords(field).size()) {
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
        const std::string_view key = SetupFlagKey(bit);
        if (count == names.size()) {
          names.emplace_back(key);
        } else if (names[count].is_string()) {
          names[count].get_ref<std::string&>() = key;
        } else {
          names[count] = key;
        }
        ++count;
      }
      // Drops names left from an earlier use: if value held three and the word has one bit set,
      // one stays. It never lengthens the array, as count does not pass its size.
      names.resize(count);
      return;
    }
    default:
      break;
  }
  // get_ref throws when the type is not the one asked for, so any other value is first made a
  // string.
  if (!value.is_string()) value = std::string();
  FieldTextTo(field, record, value.get_ref<std::string&>());
}


bool FieldDiffers(const RecordField& field, const std::uint8_t* a, const std::uint8_t* b) {
  if (field.kind == FieldKind::text) {
    const std::uint8_t* x = a + field.offset;
    const std::uint8_t* y = b + field.offset;
    // Most fields a write compares are alike byte for byte.
    if (std::memcmp(x, y, field.size) == 0) return false;
    // Only the bytes up to the zero count, as the rest is not part of the text: "AB", 0, 1 and
    // "AB", 0, 2 are alike. A zero reached here is in both, since the bytes were just found equal.
    for (std::size_t i = 0; i < field.size; ++i) {
      if (x[i] != y[i]) return true;
      if (x[i] == 0) return false;
    }
    return false;
  }
  if (field.kind == FieldKind::setupFlags) {
    // Leaves out the bits that have no key, so a difference that neither form of the field would
    // show is not reported. With a count of 3 the mask would be 7.
    const std::uint32_t mask = (std::uint32_t{1} << kSetupFlagCount) - 1;
    return ((GetLe(a + field.offset, field.size) ^ GetLe(b + field.offset, field.size)) & mask) != 0;
  }
  return std::memcmp(a + field.offset, b + field.offset, field.size) != 0;
}

std::vector<FieldChange> DescribeChanges(const std::uint8_t* before, const std::uint8_t* after) {
  std::vector<FieldChange> changes;
  // Goes in the order of kRecordFields and makes texts only for fields that differ; images that
  // are alike give an empty list.
  for (const RecordField& field : kRecordFields) {
    if (FieldDiffers(field, before, after)) {
      changes.push_back({std::string(field.name), FieldText(field, before), FieldText(field, after)});
    }
  }
  return changes;
}

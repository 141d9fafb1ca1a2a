#include "records/field_values.h"

#include <nlohmann/json.hpp>

#include "records/field_codec.h"

namespace {

// Whether value is what the record holds in that field already, in its
// decoded form; scratch is any string to work in.
bool HoldsValue(const FieldValue& value, const std::uint8_t* record, std::string& scratch) {
  if (value.isJson) return FieldHoldsJson(*value.field, *value.json, record, scratch);
  FieldTextTo(*value.field, record, scratch);
  return scratch == value.text;
}

// Whether value is what the record holds, so that it is kept as it is and
// not judged. A date's text is the record's in day, month, year order: read
// in another order, the same text is another date, unless it is no date
// at all (a stored date that is none, given as it is).
bool KeepsValue(const FieldValue& value, const std::uint8_t* record, DateOrder order, std::string& scratch) {
  if (!HoldsValue(value, record, scratch)) return false;
  if (value.field->kind != FieldKind::date || order == DateOrder::dmy) return true;
  FieldTextTo(*value.field, record, scratch);
  GivenDate date;
  std::string why;
  return !ReadDate(scratch, order, date, why);
}

}  // namespace

bool ApplyValues(const std::vector<FieldValue>& values, std::uint8_t* record, const FieldValue*& refused,
                 std::string& why, DateOrder order) {
  std::string scratch;
  for (const FieldValue& value : values) {
    bool stored = false;
    if (value.mode != ValueMode::replace) {
      const bool on = value.mode == ValueMode::turnOn;
      stored = value.isJson ? TurnFlagsFromJson(*value.field, *value.json, on, record, why)
                            : TurnFlagsFromText(*value.field, value.text, on, record, why);
    } else if (KeepsValue(value, record, order, scratch)) {
      continue;
    } else {
      stored = value.isJson ? SetFieldFromJson(*value.field, *value.json, record, why, order, value.text)
                            : SetFieldFromText(*value.field, value.text, record, why, order);
    }
    if (!stored) {
      refused = &value;
      return false;
    }
  }
  return true;
}

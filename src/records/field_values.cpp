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

}  // namespace

bool ApplyValues(const std::vector<FieldValue>& values, std::uint8_t* record, const RecordField*& refused,
                 std::string& why) {
  std::string scratch;
  for (const FieldValue& value : values) {
    if (HoldsValue(value, record, scratch)) continue;
    const bool stored = value.isJson ? SetFieldFromJson(*value.field, *value.json, record, why, value.text)
                                     : SetFieldFromText(*value.field, value.text, record, why);
    if (!stored) {
      refused = value.field;
      return false;
    }
  }
  return true;
}

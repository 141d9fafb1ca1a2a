// Values given for a record's fields, as import and set take them: a text
// (CSV, the command line) or a JSON value each, put into a record only
// where the field's decoded value changes.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "records/date_text.h"
#include "records/record_fields.h"

// What a value does to its field: replaces it, or (for a set of flags,
// given as FIELD+ or FIELD-) turns the flags it names on or off.
enum class ValueMode : std::uint8_t { replace, turnOn, turnOff };

// One value of a line of input, for one field: either a text (CSV, the
// command line) or a JSON value.
struct FieldValue {
  const RecordField* field = nullptr;
  bool isJson = false;
  std::string text;  // for a JSON number that is no whole number, as written (empty: not known)
  const nlohmann::json* json = nullptr;  // owned by whoever made the value
  ValueMode mode = ValueMode::replace;

  // The key it was given by: the field's name, with + or - for a mode.
  std::string Key() const {
    return std::string(field->name) + (mode == ValueMode::turnOn ? "+" : mode == ValueMode::turnOff ? "-" : "");
  }
};

// Puts the values into the record, dates read in order; on refusal names
// the value and why.
bool ApplyValues(const std::vector<FieldValue>& values, std::uint8_t* record, const FieldValue*& refused,
                 std::string& why, DateOrder order = DateOrder::dmy);

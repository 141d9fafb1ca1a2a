// Values given for a record's fields, as import and set take them: a text
// (CSV, the command line) or a JSON value each, put into a record only
// where the field's decoded value changes.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "records/record_fields.h"

// One value of a line of input, for one field: either a text (CSV, the
// command line) or a JSON value.
struct FieldValue {
  const RecordField* field = nullptr;
  bool isJson = false;
  std::string text;  // for a JSON number that is no whole number, as written (empty: not known)
  const nlohmann::json* json = nullptr;  // owned by whoever made the value
};

// Puts the values into the record; on refusal names the field and why.
bool ApplyValues(const std::vector<FieldValue>& values, std::uint8_t* record, const RecordField*& refused,
                 std::string& why);

// JSON Lines, one object a line, as the commands read and write them.
//
// Reading: simdjson parses each line, and the members' values are handed on
// as nlohmann values, which the field codec takes. nlohmann's own parser
// takes longer over an import of a large base than the whole export does
// (bench_json_lines, figures in bench/RESULTS.md). A line simdjson refuses is
// parsed again by nlohmann, which either takes it (a number too large for
// 64 bits) or gives the message, naming the place of the fault.
//
// Writing: each field's JSON text made straight from the record, the same
// bytes as nlohmann's dump() of the field's JSON value gives, without
// making the value (the serializer took two thirds of an export's time).
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/field_codec.h"

struct JsonMember {
  std::string key;
  nlohmann::json value;
};

class JsonLineReader {
 public:
  JsonLineReader();
  ~JsonLineReader();
  JsonLineReader(const JsonLineReader&) = delete;
  JsonLineReader& operator=(const JsonLineReader&) = delete;

  // The members of the object on line, in the order given, into members;
  // false with why set when the line is not JSON or not a JSON object.
  bool Parse(std::string_view line, std::vector<JsonMember>& members, std::string& why);

 private:
  struct Parser;
  std::unique_ptr<Parser> parser_;
};

// The number that the object on line gives for key at its top level, as
// it is written there (17, 1e3, 18446744073709551616); empty when it gives
// none or the line is not JSON.
std::string NumberTextOf(std::string_view line, std::string_view key);

// Writes records as JSON objects of one line each: "record" (the 1-based
// number), then the fields in record order, the password only when asked
// for, and the dates as ISO dates as of isoDatesAsOf when it is given
// (AppendIsoDate). Holds nothing that an Append changes: one writer serves
// any number of threads.
class JsonRecordWriter {
 public:
  explicit JsonRecordWriter(bool withPasswords, std::optional<CalendarDay> isoDatesAsOf = std::nullopt);

  // The line of record number, whose bytes start at record, appended to
  // out.
  void Append(std::string& out, long number, const std::uint8_t* record) const;

 private:
  struct Column {
    const RecordField* field;
    std::string key;  // ",", then the name quoted, then the colon
  };

  std::vector<Column> columns_;  // those written, in record order
  std::optional<CalendarDay> isoDatesAsOf_;
};

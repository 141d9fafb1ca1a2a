/*
 * Turns a line of JSON into key and value pairs, and records into lines of JSON. Reading tries
 * simdjson first and copies its result into nlohmann values; a line it refuses goes through
 * nlohmann's parser, which has the final word. Writing keeps one serializer and one value per
 * column for the whole output and appends to a string the caller owns.
 */
#include "commands/json_line.h"

#include <simdjson.h>

// Defined here so that the header need not include simdjson. One parser serves all lines and
// reuses its memory.
struct JsonLineReader::Parser {
  simdjson::dom::parser parser;
};

namespace {

// Copies an element and all below it, calling itself for objects and arrays. The copy is needed
// because simdjson's elements point into the parser's memory, which the next parse overwrites.
nlohmann::json Converted(simdjson::dom::element element) {
  switch (element.type()) {
    case simdjson::dom::element_type::OBJECT: {
      nlohmann::json object = nlohmann::json::object();
      for (const simdjson::dom::key_value_pair member : simdjson::dom::object(element)) {
        object[std::string(member.key)] = Converted(member.value);
      }
      return object;
    }
    case simdjson::dom::element_type::ARRAY: {
      nlohmann::json array = nlohmann::json::array();
      for (const simdjson::dom::element item : simdjson::dom::array(element)) array.push_back(Converted(item));
      return array;
    }
    case simdjson::dom::element_type::STRING:
      return std::string_view(element);
    case simdjson::dom::element_type::INT64:
      return std::int64_t(element);
    case simdjson::dom::element_type::UINT64:
      return std::uint64_t(element);
    case simdjson::dom::element_type::DOUBLE:
      return double(element);
    case simdjson::dom::element_type::BOOL:
      return bool(element);
    case simdjson::dom::element_type::NULL_VALUE:
      return nullptr;
  }
  return nullptr;
}

// nlohmann's message without its "[json.exception.parse_error.101] " tag.
std::string Message(const nlohmann::json::exception& failure) {
  std::string what = failure.what();
  if (const std::size_t bracket = what.find("] "); what.starts_with("[json.") && bracket != std::string::npos) {
    what.erase(0, bracket + 2);
  }
  return what;
}

}  // namespace

JsonLineReader::JsonLineReader() : parser_(std::make_unique<Parser>()) {}
JsonLineReader::~JsonLineReader() = default;

bool JsonLineReader::Parse(std::string_view line, std::vector<JsonMember>& members, std::string& why) {
  members.clear();
  simdjson::dom::element element;
  // The line needs no spare bytes after its end: simdjson copies the input when its padding is
  // lacking.
  if (parser_->parser.parse(line.data(), line.size()).get(element) == simdjson::SUCCESS) {
    if (element.type() != simdjson::dom::element_type::OBJECT) {
      why = "not a JSON object";
      return false;
    }
    for (const simdjson::dom::key_value_pair member : simdjson::dom::object(element)) {
      members.push_back(JsonMember{std::string(member.key), Converted(member.value)});
    }
    return true;
  }
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(line);
  } catch (const nlohmann::json::exception& failure) {
    why = "not valid JSON: " + Message(failure);
    return false;
  }
  if (!value.is_object()) {
    why = "not a JSON object";
    return false;
  }
  for (auto item = value.begin(); item != value.end(); ++item) {
    members.push_back(JsonMember{item.key(), std::move(item.value())});
  }
  return true;
}

JsonRecordWriter::JsonRecordWriter(std::string& out, bool withPasswords)
    : out_(out), serializer_(nlohmann::detail::output_adapter<char>(out), ' ') {
  for (const RecordField& field : RecordFields()) {
    if (withPasswords || field.name != "password") {
      // The key is quoted and escaped once here instead of for each record. The column keeps a
      // pointer to the field, so the field table must outlive the writer.
      columns_.push_back(Column{&field, nlohmann::json(field.name).dump() + ":", {}});
    }
  }
}

// The text goes to the end of the caller's string, both directly and through the serializer. The
// caller may clear that string between calls but must keep the same object alive.
void JsonRecordWriter::Append(long number, const std::uint8_t* record) {
  out_ += "{\"record\":";
  // The arguments ask for no pretty printing and no escaping of non-ASCII characters, so text
  // stays UTF-8 and the object stays on one line.
  serializer_.dump(nlohmann::json(number), false, false, 0);
  for (Column& column : columns_) {
    FieldJsonTo(*column.field, record, column.value);
    out_ += ',';
    out_ += column.key;
    serializer_.dump(column.value, false, false, 0);
  }
  out_ += "}\n";
}

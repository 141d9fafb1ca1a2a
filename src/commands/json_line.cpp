#include "commands/json_line.h"

#include <simdjson.h>

#include <charconv>

#include "records/json_library.h"
#include "records/json_text.h"
#include "records/quoted_input.h"

// Defined here so that the header need not include simdjson. One parser serves all lines and
// reuses its memory.
struct JsonLineReader::Parser {
  simdjson::dom::parser parser;
};

namespace {

// The most values (each object, array, string, number, ...) a line may hold:
// a record's line holds about sixty. What a line holds is made again as
// nlohmann values, which cost tens of bytes each, so a line of a megabyte
// of empty arrays could cost tens of megabytes.
constexpr std::size_t kMostValues = 4096;

const std::string kTooManyValues =
    "holds more than " + std::to_string(kMostValues) + " JSON values; a line of one record holds far fewer";

// Lines longer than this are looked over before simdjson parses them: its
// parse of a line of a megabyte of small numbers fills some twenty
// megabytes of its own.
constexpr std::size_t kLookedOverAbove = std::size_t{1} << 16;

// element as an nlohmann value into value; false when that takes more than
// left values.
bool Convert(simdjson::dom::element element, nlohmann::json& value, std::size_t& left) {
  if (left == 0) return false;
  --left;
  // Each value below is taken as the element's own type, which it is.
  switch (element.type()) {
    case simdjson::dom::element_type::OBJECT: {
      value = nlohmann::json::object();
      simdjson::dom::object object;
      if (element.get(object) != simdjson::SUCCESS) return false;
      for (const simdjson::dom::key_value_pair member : object) {
        if (!Convert(member.value, value[std::string(member.key)], left)) return false;
      }
      return true;
    }
    case simdjson::dom::element_type::ARRAY: {
      value = nlohmann::json::array();
      simdjson::dom::array array;
      if (element.get(array) != simdjson::SUCCESS) return false;
      for (const simdjson::dom::element item : array) {
        if (!Convert(item, value.emplace_back(), left)) return false;
      }
      return true;
    }
    case simdjson::dom::element_type::STRING:
      value = element.get_string().value_unsafe();
      return true;
    case simdjson::dom::element_type::INT64:
      value = element.get_int64().value_unsafe();
      return true;
    case simdjson::dom::element_type::UINT64:
      value = element.get_uint64().value_unsafe();
      return true;
    case simdjson::dom::element_type::DOUBLE:
      value = element.get_double().value_unsafe();
      return true;
    case simdjson::dom::element_type::BOOL:
      value = element.get_bool().value_unsafe();
      return true;
    case simdjson::dom::element_type::NULL_VALUE:
      value = nullptr;
      return true;
  }
  return true;
}

// nlohmann's message without its "[json.exception.parse_error.101] " tag,
// and what it quotes of the line ("last read: '...'", all of it read so
// far) quoted as input is, cut.
std::string Message(const nlohmann::json::exception& failure) {
  std::string what = failure.what();
  if (const std::size_t bracket = what.find("] "); what.starts_with("[json.") && bracket != std::string::npos) {
    what.erase(0, bracket + 2);
  }
  constexpr std::string_view kLastRead = "; last read: '";
  if (const std::size_t at = what.find(kLastRead); at != std::string::npos) {
    const std::size_t from = at + kLastRead.size();
    const std::size_t to = what.rfind('\'');
    if (to != std::string::npos && to >= from) what.replace(from, to - from, QuotedInput(std::string_view(what).substr(from, to - from)));
  }
  return what;
}

// Reads nlohmann's parse events and keeps nothing of its own: each value
// (an object or an array once, at its start) goes to Value, a number with
// its text as written; a parse error's message is kept.
class EventReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return Value(std::string()); }
  bool boolean(bool) override { return Value(std::string()); }
  bool number_integer(number_integer_t value) override { return Value(std::to_string(value)); }
  bool number_unsigned(number_unsigned_t value) override { return Value(std::to_string(value)); }
  bool number_float(number_float_t, const string_t& written) override { return Value(written); }
  bool string(string_t&) override { return Value(std::string()); }
  bool binary(binary_t&) override { return Value(std::string()); }
  bool start_object(std::size_t) override { return Open(); }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(); }
  bool end_array() override { return Close(); }
  bool key(string_t& name) override { return Key(name); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& failure) override {
    error = Message(failure);
    return false;
  }

  std::string error;

 protected:
  virtual bool Value(const std::string& written) = 0;
  virtual bool Key(const std::string&) { return true; }
  int depth() const { return depth_; }

 private:
  bool Open() {
    if (!Value(std::string())) return false;
    ++depth_;
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
};

// Counts the values of a line, stopping past kMostValues.
class ValueCount : public EventReader {
 public:
  bool tooMany = false;

 private:
  bool Value(const std::string&) override {
    tooMany = ++count_ > kMostValues;
    return !tooMany;
  }
  std::size_t count_ = 0;
};

// Finds the text of the number that a top-level member gives.
class NumberText : public EventReader {
 public:
  explicit NumberText(std::string_view key) : key_(key) {}
  std::string text;

 private:
  bool Key(const std::string& name) override {
    wanted_ = depth() == 1 && name == key_;
    return true;
  }
  bool Value(const std::string& written) override {
    if (wanted_ && text.empty()) text = written;
    wanted_ = false;
    return true;
  }

  std::string_view key_;
  bool wanted_ = false;
};

}  // namespace

std::string NumberTextOf(std::string_view line, std::string_view key) {
  NumberText finder(key);
  try {
    nlohmann::json::sax_parse(line, &finder);
  } catch (const nlohmann::json::exception&) {
    return std::string();
  }
  return finder.text;
}

JsonLineReader::JsonLineReader() : parser_(std::make_unique<Parser>()) {}
JsonLineReader::~JsonLineReader() = default;

bool JsonLineReader::Parse(std::string_view line, std::vector<JsonMember>& members, std::string& why) {
  members.clear();
  if (!JsonLibraryOpen(why)) return false;
  if (line.size() > kLookedOverAbove && HoldsMoreJsonValues(line, kMostValues)) {
    why = kTooManyValues;
    return false;
  }
  simdjson::dom::element element;
  if (parser_->parser.parse(line.data(), line.size()).get(element) == simdjson::SUCCESS) {
    simdjson::dom::object object;
    if (element.get(object) != simdjson::SUCCESS) {
      why = "not a JSON object";
      return false;
    }
    std::size_t left = kMostValues;
    for (const simdjson::dom::key_value_pair member : object) {
      members.push_back(JsonMember{std::string(member.key), nullptr});
      if (!Convert(member.value, members.back().value, left)) {
        members.clear();
        why = kTooManyValues;
        return false;
      }
    }
    return true;
  }
  // Counted first, so that only a line of few values is made whole.
  ValueCount count;
  try {
    if (!nlohmann::json::sax_parse(line, &count)) {
      why = count.tooMany ? kTooManyValues : "not valid JSON: " + count.error;
      return false;
    }
  } catch (const nlohmann::json::exception& failure) {
    why = "not valid JSON: " + Message(failure);
    return false;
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

JsonRecordWriter::JsonRecordWriter(bool withPasswords, std::optional<CalendarDay> isoDatesAsOf)
    : isoDatesAsOf_(isoDatesAsOf) {
  for (const RecordField& field : RecordFields()) {
    if (withPasswords || field.name != "password") {
      std::string key = ",";
      AppendJsonString(key, field.name);
      columns_.push_back(Column{&field, key + ":"});
    }
  }
}

void JsonRecordWriter::Append(std::string& out, long number, const std::uint8_t* record) const {
  char digits[24];
  out += "{\"record\":";
  out.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
  for (const Column& column : columns_) {
    out += column.key;
    if (isoDatesAsOf_ && column.field->kind == FieldKind::date) {
      // An ISO date needs no escape.
      out += '"';
      if (AppendIsoDate(*column.field, record, *isoDatesAsOf_, out)) {
        out += '"';
        continue;
      }
      out.pop_back();
    }
    AppendFieldJson(*column.field, record, out);
  }
  out += "}\n";
}

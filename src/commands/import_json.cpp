// import's JSON: each value of the input an object of a record's fields.
#include <algorithm>
#include <optional>

#include "commands/command_table.h"
#include "commands/import_lines.h"
#include "commands/json_line.h"
#include "commands/json_stream.h"
#include "records/quoted_input.h"

const std::string kTooLong = "is longer than " + std::to_string(kLongestLine) + " bytes (1 MiB); passed over";

namespace {

// The lines of JSON Lines import: each an object whose "record" gives the
// record's number (or whose "name" finds it, with --key name), the other
// members the fields' new values.
class JsonImport {
 public:
  JsonImport(InputText& input, LineApplier& applier, bool byName) : input_(input), applier_(applier), byName_(byName) {}

  // One value of the input (line the number of the line it begins on).
  // false, and nothing done, when it is a line taken whole that is not
  // one JSON object, to be read value by value instead.
  bool TakeValue(long line, const std::string& text, bool wholeLine);

 private:
  using Member = std::vector<JsonMember>::const_iterator;

  Member MemberNamed(std::string_view key) const {
    return std::find_if(members_.cbegin(), members_.cend(), [&](const JsonMember& m) { return m.key == key; });
  }
  // The record the line's "record" and "name" find; -1 when refused.
  std::int32_t RecordOf(long line, const std::string& text, Member record, Member name);
  // The values of the line's other members into values_; false when one
  // is refused.
  bool ValuesOf(long line, const std::string& text, std::int32_t index, Member record, Member name);

  InputText& input_;
  LineApplier& applier_;
  const bool byName_;
  JsonLineReader reader_;
  std::vector<JsonMember> members_;
  std::vector<FieldValue> values_;
  LineKeys keys_;
  std::string why_;
};

// The parser's "at line K" of a value over several lines as the input's
// line; a value of one line keeps its own (line 1).
std::string AtInputLine(std::string why, const std::string& text, long first) {
  const std::string at = "at line ";
  const std::size_t place = why.find(at);
  if (text.find('\n') == std::string::npos || place == std::string::npos) return why;
  std::size_t end = place + at.size();
  long k = 0;
  while (end < why.size() && why[end] >= '0' && why[end] <= '9' && k < 100000000) k = k * 10 + (why[end++] - '0');
  return why.replace(place + at.size(), end - place - at.size(), std::to_string(first + k - 1));
}

bool JsonImport::TakeValue(long line, const std::string& text, bool wholeLine) {
  if (std::string bad = input_.NotUtf8(text); !bad.empty()) {
    applier_.LineRead();
    applier_.Refuse(line, -1, "", bad);
    return true;
  }
  if (!reader_.Parse(text, members_, why_)) {
    if (wholeLine) return false;
    applier_.LineRead();
    applier_.Refuse(line, -1, "", AtInputLine(why_, text, line));
    return true;
  }
  applier_.LineRead();
  const Member record = MemberNamed("record");
  const Member name = MemberNamed("name");
  const std::int32_t index = RecordOf(line, text, record, name);
  if (index >= 0 && ValuesOf(line, text, index, record, name)) applier_.Apply(line, index, values_);
  return true;
}

std::int32_t JsonImport::RecordOf(long line, const std::string& text, Member record, Member name) {
  std::int32_t index = -1;
  if (record != members_.cend()) {
    if (!record->value.is_number()) {
      applier_.Refuse(line, -1, "record", QuotedInput(record->value.dump()) + " is not a record number");
      return -1;
    }
    const std::string written = record->value.is_number_float() ? NumberTextOf(text, "record") : record->value.dump();
    index = applier_.ByNumber(line, written);
    if (index < 0) return -1;
  }
  if (!byName_) {
    if (index < 0) applier_.Refuse(line, -1, "", "has no record number (\"record\")");
    return index;
  }
  if (name == members_.cend() || !name->value.is_string()) {
    applier_.Refuse(line, -1, "name",
                    name == members_.cend() ? "is not given, and --key name finds the record by it"
                                            : "takes a string, not " + std::string(name->value.type_name()));
    return -1;
  }
  return applier_.Named(line, name->value.get_ref<const std::string&>(), index);
}

bool JsonImport::ValuesOf(long line, const std::string& text, std::int32_t index, Member record, Member name) {
  const long number = static_cast<long>(index) + 1;
  values_.clear();
  keys_.Clear();
  for (Member m = members_.cbegin(); m != members_.cend(); ++m) {
    if (m == record || (byName_ && m == name)) continue;
    ValueMode mode = ValueMode::replace;
    std::string problem = "given twice";
    const RecordField* field =
        m->key == "record" || (byName_ && m->key == "name") ? nullptr : keys_.Take(m->key, mode, problem);
    if (field == nullptr) {
      applier_.Refuse(line, number, m->key, problem);
      return false;
    }
    // A number with a fraction or an exponent is quoted as written.
    values_.push_back(FieldValue{field, true, m->value.is_number_float() ? NumberTextOf(text, m->key) : std::string(),
                                 &m->value, mode});
  }
  return true;
}

}  // namespace

int ImportJson(InputText& input, LineApplier& applier, bool byName) {
  JsonImport import(input, applier, byName);
  JsonStream stream(input);
  std::string text;
  bool any = false;
  long line = 0;
  bool wholeLine = false;
  for (JsonStream::Got got; !applier.Stopped() && (got = stream.Next(text, line, wholeLine)) != JsonStream::Got::end;) {
    switch (got) {
      case JsonStream::Got::tooLong:
        any = true;
        applier.LineRead();
        applier.Refuse(line, -1, "", kTooLong);
        break;
      case JsonStream::Got::unclosedArray:
        applier.Refuse(line, -1, "", "the array that begins here is not closed (the input ends inside it)");
        break;
      case JsonStream::Got::value:
        any = true;
        if (!import.TakeValue(line, text, wholeLine)) stream.Rescan();
        break;
      case JsonStream::Got::end:
        break;
    }
  }
  if (!any && input.failure().empty()) {
    applier.Refuse(0, -1, "",
                   stream.sawArray() ? "the input is an empty array: no object to import"
                                     : "the input is empty: no line to import");
  }
  return applier.Status();
}

// What the commands take from their input and arguments: record numbers,
// field names, CSV separators, each checked and refused alike everywhere.
#include <algorithm>
#include <cctype>

#include "commands/command_table.h"
#include "records/quoted_input.h"
#include "records/record_fields.h"

RecordNumberFound FindRecordNumber(std::string_view given, std::int32_t count, std::int32_t& index, std::string& why) {
  index = -1;
  const bool negative = given.starts_with('-');
  const std::string_view digits = given.substr(negative ? 1 : 0);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    why = "'" + QuotedInput(given) + "' is not a record number";
    return RecordNumberFound::notANumber;
  }
  // Leading zeros aside, more digits than a count has make a number past it.
  const std::string_view significant = digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
  std::int64_t number = 0;
  if (!negative && significant.size() <= 10) {
    for (char c : significant) number = number * 10 + (c - '0');
  }
  if (negative || number < 1 || number > count) {
    why = QuotedInput(given) + (count == 0 ? " is out of range: the user base holds no records"
                                           : " is out of range 1.." + std::to_string(count));
    return RecordNumberFound::outOfRange;
  }
  index = static_cast<std::int32_t>(number - 1);
  return RecordNumberFound::record;
}

std::int32_t RecordArgument(const std::string& given, std::int32_t count, int& status) {
  std::int32_t index = -1;
  std::string why;
  switch (FindRecordNumber(given, count, index, why)) {
    case RecordNumberFound::record:
      return index;
    case RecordNumberFound::outOfRange:
      ReportRefusal(0, -1, "", "record " + why);
      status = kSomeRefused;
      return -1;
    case RecordNumberFound::notANumber:
      status = FailCommand("N: " + why);
      return -1;
  }
  return -1;
}

std::string NoSuchField(std::string_view name) {
  const std::string_view nearest = NearestFieldName(name);
  if (nearest.empty()) return "no such field (tarvik fields lists them)";
  return "no such field; did you mean `" + std::string(nearest) + "`?";
}

const RecordField* LineKeys::Take(std::string_view key, ValueMode& mode, std::string& why) {
  mode = ValueMode::replace;
  std::string_view name = key;
  if (key.ends_with('+') || key.ends_with('-')) {
    mode = key.back() == '+' ? ValueMode::turnOn : ValueMode::turnOff;
    name.remove_suffix(1);
  }
  const RecordField* field = FindRecordField(name);
  if (field == nullptr) {
    why = NoSuchField(name);
    return nullptr;
  }
  if (mode != ValueMode::replace && !IsFlagSet(*field)) {
    why = "takes no " + std::string(1, key.back()) +
          ": only setupFlags, accessFlags, exFlagsOn and exFlagsOff turn flags on and off one at a time";
    return nullptr;
  }
  std::uint8_t& given = given_[static_cast<std::size_t>(field - RecordFields().data())];
  const auto bit = static_cast<std::uint8_t>(1U << static_cast<unsigned>(mode));
  const auto whole = static_cast<std::uint8_t>(1U << static_cast<unsigned>(ValueMode::replace));
  if ((given & bit) != 0) {
    why = "given twice";
    return nullptr;
  }
  if (given != 0 && (bit == whole || (given & whole) != 0)) {
    why = "given whole and a flag at a time too";
    return nullptr;
  }
  given = static_cast<std::uint8_t>(given | bit);
  return field;
}

std::string RecordList(const std::vector<std::int32_t>& indexes) {
  constexpr std::size_t kNamed = 10;
  if (indexes.size() == 1) return "record " + std::to_string(indexes[0] + 1);
  std::string list = "records ";
  const std::size_t named = std::min(indexes.size(), kNamed);
  for (std::size_t i = 0; i < named; ++i) {
    if (i > 0) list += i + 1 == named && named == indexes.size() ? " and " : ", ";
    list += std::to_string(indexes[i] + 1);
  }
  if (named < indexes.size()) list += " and " + std::to_string(indexes.size() - named) + " more";
  return list;
}

void AddSeparatorOption(CLI::App& app, std::string& separator, bool input) {
  app.add_option("--separator", separator,
                 input ? "the character between CSV cells, or tab (default: the comma, semicolon or tab between "
                         "the header's names)"
                       : "the character between CSV cells, or tab (default: a comma)")
      ->type_name("C");
}

void AddDateOrderOption(CLI::App& app, std::string& order) {
  order = "dmy";
  app.add_option("--date-order", order,
                 "how dates with slashes are read: day, month, year (the default, as export writes them), "
                 "month first, or year first; YYYY-MM-DD is always taken")
      ->type_name("dmy|mdy|ymd")
      ->check(CLI::IsMember({"dmy", "mdy", "ymd"}).description(""));
}

DateOrder DateOrderOf(const std::string& given) {
  DateOrder order = DateOrder::dmy;
  DateOrderNamed(given, order);
  return order;
}

bool SeparatorGiven(const std::string& given, char& separator, std::string& why) {
  separator = 0;
  if (given.empty()) return true;
  if (given == "tab" || given == "\\t" || given == "\t") {
    separator = '\t';
    return true;
  }
  const auto c = static_cast<unsigned char>(given[0]);
  if (given.size() != 1 || c == '"' || !(std::ispunct(c) != 0 || c == ' ')) {
    why = "--separator takes one character that is no letter, digit or quote, or tab";
    return false;
  }
  separator = given[0];
  return true;
}

bool CsvSeparator(const std::string& given, const std::string& format, char& separator, std::string& why) {
  if (!SeparatorGiven(given, separator, why)) return false;
  if (separator != 0 && format != "csv") {
    why = "--separator is for --format csv only";
    return false;
  }
  if (separator == 0) separator = ',';
  return true;
}

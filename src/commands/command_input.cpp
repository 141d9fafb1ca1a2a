// What the commands take from their input and arguments: record numbers,
// field names, CSV separators, each checked and refused alike everywhere.
#include <algorithm>
#include <cctype>

#include "commands/command_table.h"
#include "records/quoted_input.h"

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The edit distance of a and b without regard to ASCII case: letters put
// in, left out, changed, or two side by side swapped.
std::size_t Distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) && Lower(a[i - 2]) == Lower(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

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
  std::string_view nearest;
  std::size_t best = 3;  // farther than this is no likely slip
  auto consider = [&](std::string_view candidate) {
    // The distance is at least the difference in length.
    const std::size_t longer = std::max(name.size(), candidate.size());
    if (longer - std::min(name.size(), candidate.size()) >= best) return;
    const std::size_t distance = Distance(name, candidate);
    if (distance < best && distance * 3 < longer) {
      best = distance;
      nearest = candidate;
    }
  };
  consider("record");
  for (const RecordField& field : RecordFields()) consider(field.name);
  if (nearest.empty()) return "no such field (tarvik fields lists them)";
  return "no such field; did you mean `" + std::string(nearest) + "`?";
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

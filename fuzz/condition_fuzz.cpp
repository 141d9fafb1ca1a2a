// Any text read as a condition, and any record tested and counted: the
// reading ends with a condition or with a problem whose column lies
// within the text (or one past it) and whose words are one printable
// line; a condition reads the same twice, `not (TEXT)` holds exactly
// where TEXT does not, and testing a record of any bytes ends. The counts
// of stats over any records add up, and their JSON is JSON.
//
// Input: the first byte picks the record's bytes' share (of the rest,
// that many bytes are the record, padded with zeros, and the others the
// expression).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "cli/demo_base.h"
#include "query/base_stats.h"
#include "query/condition.h"

namespace {

const CalendarDay kToday{2027, 1, 3};

std::size_t Characters(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 4096) return 0;
  const std::size_t recordBytes = std::min<std::size_t>(data[0], size - 1);
  UserRecord odd{};
  std::memcpy(odd.Bytes(), data + 1, std::min(recordBytes, sizeof odd));
  const std::string_view text(reinterpret_cast<const char*>(data + 1 + recordBytes), size - 1 - recordBytes);

  static const std::vector<UserRecord> demo = DemoUserBase();
  std::vector<UserRecord> records = demo;
  records.push_back(odd);

  ConditionProblem problem;
  const std::optional<Condition> condition = Condition::Parse(text, kToday, problem);
  if (!condition) {
    Check(problem.column >= 1 && problem.column <= Characters(text) + 1);
    Check(!problem.expected.empty());
    const std::string said = problem.Text();
    Check(said.find('\n') == std::string::npos && said.find('\r') == std::string::npos);
    // The same text, the same problem.
    ConditionProblem again;
    Check(!Condition::Parse(text, kToday, again).has_value());
    Check(again.column == problem.column && again.expected == problem.expected);
  } else {
    Check(condition->text() == text);
    ConditionProblem unused;
    const std::optional<Condition> negated = Condition::Parse("not (" + std::string(text) + ")", kToday, unused);
    for (std::size_t i = 0; i < records.size(); ++i) {
      const auto index = static_cast<std::int32_t>(i);
      const bool holds = condition->Matches(records[i].Bytes(), index);
      // Nested one level deeper, it may be too deep; otherwise it is the
      // opposite everywhere.
      if (negated) Check(negated->Matches(records[i].Bytes(), index) != holds);
    }
  }

  BaseStats stats(kToday);
  for (const UserRecord& record : records) stats.Count(record.Bytes());
  Check(stats.records == static_cast<std::int64_t>(records.size()));
  std::int64_t levels = 0;
  for (std::int64_t n : stats.levels) levels += n;
  std::int64_t decades = stats.birthNone;
  for (std::int64_t n : stats.birthDecades) decades += n;
  Check(levels == stats.records - stats.deleted && decades == levels);
  const nlohmann::json json = nlohmann::json::parse(StatsJson(stats));
  Check(json["records"] == stats.records && json["expiring"].size() == BaseStats::kMonths);
  return 0;
}

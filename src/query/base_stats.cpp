/*
 * Adds records one at a time to running counts, then turns the counts into JSON, CSV or text.
 * Count leaves early on a record flagged deleted, so the levels, flags and dates are of the other
 * records. The three writers share Tables, which lays the counts out as named rows, and so agree
 * on keys and order. The expired count is in no table: JSON and CSV put it just before the table
 * named expiring, text among its opening lines.
 */
#include "query/base_stats.h"

#include <algorithm>
#include <bit>
#include <nlohmann/json.hpp>

namespace {

// The fields counted, found once.
struct CountedFields {
  const RecordField& level = RecordFieldNamed("level");
  const RecordField& accessFlags = RecordFieldNamed("accessFlags");
  const RecordField& exFlagsOn = RecordFieldNamed("exFlagsOn");
  const RecordField& exFlagsOff = RecordFieldNamed("exFlagsOff");
  const RecordField& setupFlags = RecordFieldNamed("setupFlags");
  const RecordField& expirationDate = RecordFieldNamed("expirationDate");
  const RecordField& birthDate = RecordFieldNamed("birthDate");
};

const CountedFields& Fields() {
  // Initialised on the first call, once even when threads meet here, so that counting a record
  // costs no lookup by name.
  static const CountedFields fields;
  return fields;
}

// Birth years are two digits read in the century up to today: 1900 to
// 2099.
constexpr int kFirstDecade = 1900;

// Flag A is the top bit: bit b is flag 32 - b, counted at 31 - b.
void CountFlags(std::array<std::int64_t, 32>& counts, std::uint32_t flags) {
  // Each turn clears the lowest set bit, so the loop runs once per flag held. 0x80000001 counts at
  // 31 for bit 0, then at 0 for bit 31.
  for (; flags != 0; flags &= flags - 1) ++counts[static_cast<std::size_t>(31 - std::countr_zero(flags))];
}

// Months on one running scale, so that differences hold across a year's end: 2026-12 is 24323 and
// 2027-01 is 24324.
int MonthNumber(const CalendarDay& day) { return day.year * 12 + day.month - 1; }

// Right for 0 to 99; a larger n would give a first character that is no digit.
std::string TwoDigits(int n) { return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10); }

std::string FlagKey(int n) { return std::string(1, AccessFlagLetter(n)); }

// A table of the stats: its name (as JSON and CSV call it, and as text
// shows it) and its keys with their counts, in order.
struct Table {
  // Pointers that are not owned: the tables made here are given string literals, which outlive
  // them.
  const char* name;
  const char* heading;
  std::vector<std::pair<std::string, std::int64_t>> rows;
};

Table FlagTable(const char* name, const char* heading, const std::array<std::int64_t, 32>& counts) {
  Table table{name, heading, {}};
  for (int n = 1; n <= 32; ++n) table.rows.emplace_back(FlagKey(n), counts[static_cast<std::size_t>(n - 1)]);
  return table;
}

std::vector<Table> Tables(const BaseStats& stats) {
  std::vector<Table> tables;
  Table levels{"levels", "Callers by level", {}};
  for (std::size_t level = 0; level < stats.levels.size(); ++level) {
    // Levels nobody holds are left out, or the table would have a row for each of the 65536
    // entries.
    if (stats.levels[level] > 0) levels.rows.emplace_back(std::to_string(level), stats.levels[level]);
  }
  tables.push_back(std::move(levels));
  tables.push_back(FlagTable("accessFlags", "Access flags", stats.accessFlags));
  tables.push_back(FlagTable("exFlagsOn", "Ex-flags on", stats.exFlagsOn));
  tables.push_back(FlagTable("exFlagsOff", "Ex-flags off", stats.exFlagsOff));
  Table setup{"setupFlags", "Setup flags", {}};
  for (int bit = 0; bit < kSetupFlagCount; ++bit) {
    setup.rows.emplace_back(std::string(SetupFlagKey(bit)), stats.setupFlags[static_cast<std::size_t>(bit)]);
  }
  tables.push_back(std::move(setup));
  Table expiring{"expiring", "Expiring, by month", {}};
  for (int k = 0; k < BaseStats::kMonths; ++k) {
    expiring.rows.emplace_back(stats.MonthKey(k), stats.expiring[static_cast<std::size_t>(k)]);
  }
  tables.push_back(std::move(expiring));
  Table births{"birthDecades", "Born, by decade", {}};
  for (std::size_t k = 0; k < stats.birthDecades.size(); ++k) {
    if (stats.birthDecades[k] > 0) {
      births.rows.emplace_back(std::to_string(kFirstDecade + 10 * static_cast<int>(k)), stats.birthDecades[k]);
    }
  }
  // Added whatever its count, so the table is never without rows.
  births.rows.emplace_back("none", stats.birthNone);
  tables.push_back(std::move(births));
  return tables;
}

}  // namespace

void BaseStats::Count(const std::uint8_t* record) {
  const CountedFields& fields = Fields();
  ++records;
  // The setup flags are read first because bit 0, deleted, decides whether anything else is
  // counted.
  const std::uint32_t setup = GetLe(record + fields.setupFlags.offset, fields.setupFlags.size);
  if ((setup & 1U) != 0) {
    ++deleted;
    return;
  }
  // With 65536 entries, a level of two bytes indexes the table without a range check.
  ++levels[GetLe(record + fields.level.offset, fields.level.size)];
  CountFlags(accessFlags, GetLe(record + fields.accessFlags.offset, fields.accessFlags.size));
  CountFlags(exFlagsOn, GetLe(record + fields.exFlagsOn.offset, fields.exFlagsOn.size));
  CountFlags(exFlagsOff, GetLe(record + fields.exFlagsOff.offset, fields.exFlagsOff.size));
  // The mask drops bits above the named flags, which would index past the array. Entry 0 gains
  // nothing here, as records with bit 0 set have already returned.
  for (std::uint32_t bits = setup & ((std::uint32_t{1} << kSetupFlagCount) - 1); bits != 0; bits &= bits - 1) {
    ++setupFlags[static_cast<std::size_t>(std::countr_zero(bits))];
  }
  CalendarDay day;
  if (StoredDateDay(record + fields.expirationDate.offset, DateCentury::twentyFirst, today, day)) {
    // A date of today is not yet expired: it counts in month 0.
    if (day < today) {
      ++expired;
    } else {
      // Not negative, since day is not before today. From 2026-11-20 to 2027-01-05 is 24324 -
      // 24322 = 2. A date twelve or more months ahead goes into neither expired nor expiring.
      const int ahead = MonthNumber(day) - MonthNumber(today);
      if (ahead < kMonths) ++expiring[static_cast<std::size_t>(ahead)];
    }
  }
  // The lower bound is tested by itself because division rounds towards zero: 1895 would give -5 /
  // 10 = 0 and pass for the 1900s. 2099 gives 19, the last entry; years outside the table count as
  // none.
  if (StoredDateDay(record + fields.birthDate.offset, DateCentury::notAfterToday, today, day) &&
      day.year >= kFirstDecade && static_cast<std::size_t>((day.year - kFirstDecade) / 10) < birthDecades.size()) {
    ++birthDecades[static_cast<std::size_t>((day.year - kFirstDecade) / 10)];
  } else {
    ++birthNone;
  }
}

std::string BaseStats::MonthKey(int k) const {
  const int month = MonthNumber(today) + k;
  // Undoes MonthNumber: 24324 / 12 is 2027 and 24324 % 12 + 1 is 1, giving "2027-01".
  return std::to_string(month / 12) + "-" + TwoDigits(month % 12 + 1);
}

std::string StatsJson(const BaseStats& stats) {
  // The ordered kind keeps keys as they were put in; plain json would sort them.
  nlohmann::ordered_json json;
  json["records"] = stats.records;
  json["deleted"] = stats.deleted;
  const std::vector<Table> tables = Tables(stats);
  auto put = [&](const Table& table) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [key, count] : table.rows) object[key] = count;
    json[table.name] = std::move(object);
  };
  // The order of the JSON: the flag tables, expired, then the months.
  for (const Table& table : tables) {
    if (std::string_view(table.name) == "expiring") json["expired"] = stats.expired;
    put(table);
  }
  return json.dump() + "\n";
}

std::string StatsCsv(const BaseStats& stats) {
  std::string out = "table,key,count\r\n";
  auto row = [&](std::string_view table, std::string_view key, std::int64_t count) {
    // Fields go out unquoted, so table names and keys must hold no comma, quote or line break.
    out += std::string(table) + "," + std::string(key) + "," + std::to_string(count) + "\r\n";
  };
  row("records", "", stats.records);
  row("deleted", "", stats.deleted);
  for (const Table& table : Tables(stats)) {
    if (std::string_view(table.name) == "expiring") row("expired", "", stats.expired);
    for (const auto& [key, count] : table.rows) row(table.name, key, count);
  }
  return out;
}

std::string StatsText(const BaseStats& stats, std::string_view bar) {
  // "  " key (9) " " bar (up to kBar) " " count (up to 10): 79 columns at most.
  constexpr int kKey = 9;
  constexpr int kBar = 56;
  constexpr int kCount = 10;
  auto padded = [](std::string text, std::size_t width, bool right) {
    // A text too long for its column is kept whole and pushes the rest of the line along.
    if (text.size() >= width) return text;
    const std::string blanks(width - text.size(), ' ');
    return right ? blanks + text : text + blanks;
  };
  std::string out;
  auto line = [&](const std::string& label, std::int64_t count, const std::string& note) {
    out += padded(label, 20, false) + padded(std::to_string(count), kCount, true) + note + "\n";
  };
  line("Records", stats.records, "");
  line("Flagged deleted", stats.deleted, "");
  line("Not deleted", stats.records - stats.deleted, "  (the callers counted below)");
  line("Expired", stats.expired, "  (expiration date before " + IsoDateText(stats.today) + ")");
  for (const Table& table : Tables(stats)) {
    out += "\n" + std::string(table.heading) + "\n";
    std::int64_t most = 0;
    for (const auto& row : table.rows) most = std::max(most, row.second);
    bool any = false;
    for (const auto& [key, count] : table.rows) {
      // Flags that no caller holds are left out of the chart.
      const bool always = std::string_view(table.name) == "expiring" || std::string_view(table.name) == "birthDecades";
      // Months keep their zero rows, so the chart shows an unbroken run of twelve.
      if (count == 0 && !always) continue;
      any = true;
      // A count above none has a bar of one block at least.
      const std::int64_t length = count == 0 ? 0 : std::max<std::int64_t>(1, (count * kBar + most / 2) / most);
      // The length is rounded to the nearest block: with most at 200, a count of 50 gives (2800 +
      // 100) / 200 = 14, and a count of 1 gives 0, raised to 1. A count of 0 never reaches the
      // division, where most could be 0 too.
      std::string bars;
      for (std::int64_t k = 0; k < length; ++k) bars += bar;
      // The blanks are reckoned from length, not from the size of bars, since one block character
      // may take several bytes.
      out += "  " + padded(key, kKey, false) + " " + bars + std::string(static_cast<std::size_t>(kBar - length), ' ') +
             " " + padded(std::to_string(count), kCount - 1, true) + "\n";
    }
    if (!any) out += "  (none)\n";
  }
  return out;
}

// Counting a user base: how many callers hold each level and flag, how
// many have expired or expire in the months to come, and when they were
// born; counted in one pass over the records, and written as JSON, CSV or
// text with bars.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "records/date_text.h"
#include "records/record_fields.h"

// What was counted. Every count but records and deleted is of the records
// not flagged deleted.
struct BaseStats {
  static constexpr int kMonths = 12;

  CalendarDay today;            // what expired, expiring and birth years are judged by
  std::int64_t records = 0;     // every record counted
  std::int64_t deleted = 0;     // of them, those flagged deleted
  std::vector<std::int64_t> levels = std::vector<std::int64_t>(65536);  // by level
  std::array<std::int64_t, 32> accessFlags{};  // by flag, A first (1..6 last)
  std::array<std::int64_t, 32> exFlagsOn{};
  std::array<std::int64_t, 32> exFlagsOff{};
  std::array<std::int64_t, kSetupFlagCount> setupFlags{};  // by bit
  std::int64_t expired = 0;  // an expiration date before today (none is no date)
  // An expiration date from today on, in this month (0) and each of the
  // eleven after it.
  std::array<std::int64_t, kMonths> expiring{};
  std::vector<std::int64_t> birthDecades = std::vector<std::int64_t>(20);  // the 1900s first, to the 2090s
  std::int64_t birthNone = 0;  // no birth date, or one that is no real date

  explicit BaseStats(const CalendarDay& day) : today(day) {}

  // Counts one more record (at least kMinimumRecordSize bytes).
  void Count(const std::uint8_t* record);

  // "2027-01", the month of expiring[k].
  std::string MonthKey(int k) const;
};

// One JSON object: {"records":N,"deleted":N,"levels":{"10":N,...} (each
// level held), "accessFlags":{"A":N,...}, "exFlagsOn", "exFlagsOff" (every
// flag), "setupFlags":{"deleted":N,...} (every flag), "expired":N,
// "expiring":{"2027-01":N,...} (twelve months), "birthDecades":{"1970":N,
// ...,"none":N}} and a line feed.
std::string StatsJson(const BaseStats& stats);
// CSV (CRLF line ends): the header table,key,count and one row per count,
// in the order of the JSON; a count of its own (records, deleted,
// expired) has an empty key.
std::string StatsCsv(const BaseStats& stats);
// Text for a person, within 80 columns: the counts, then each table as
// bars, drawn with bar (a block character, or "#").
std::string StatsText(const BaseStats& stats, std::string_view bar);

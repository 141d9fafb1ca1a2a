// The one place that turns a record into its line of an export, as JSON
// Lines or CSV: every option that changes what a record's line holds is
// taken here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/csv.h"
#include "commands/json_line.h"
#include "commands/ordered_batches.h"
#include "store/user_base_access.h"
#include "query/condition.h"

// What an export's lines hold.
struct ExportForm {
  bool csv = false;
  char separator = ',';  // between CSV cells
  bool withPasswords = false;
  // Dates as ISO dates in their centuries as of this day (AppendIsoDate),
  // when given; as the record keeps them otherwise.
  std::optional<CalendarDay> isoDatesAsOf;
  // Only the records that meet it, when given (it outlives the encoder).
  const Condition* where = nullptr;
};

// Holds nothing that an Append changes: one encoder serves any number of
// threads.
class RecordEncoder {
 public:
  explicit RecordEncoder(const ExportForm& form);

  // The line before the records, appended to out: the CSV header (the
  // record number's column, then the fields shown); nothing for JSON
  // Lines.
  void AppendHeader(std::string& out) const;
  // The line of record number (1-based), whose bytes start at record (at
  // least kMinimumRecordSize of them), appended to out.
  void Append(std::string& out, long number, const std::uint8_t* record) const;
  // The lines of count records from index first (those that meet the
  // form's condition), read from reader into records (which grows to hold
  // them), appended to output's text. A run
  // that cannot be read whole fails: output holds the lines of the records
  // read before the chunk that could not be.
  void AppendRun(const RecordReader& reader, std::int32_t first, std::int32_t count, std::vector<std::uint8_t>& records,
                 BatchOutput& output) const;

 private:
  ExportForm form_;
  JsonRecordWriter json_;
  CsvQuoting quoting_;
};

/*
 * Turns stored records into export text, JSON Lines or CSV as the form says. AppendRun reads a run
 * of records into the caller's buffer, drops those the condition does not match and hands the
 * others to Append. The encoding methods are const and write only to what the caller passes in.
 */
#include "commands/export_encoder.h"

#include <algorithm>
#include <charconv>

#include "commands/command_table.h"

RecordEncoder::RecordEncoder(const ExportForm& form)
    : form_(form), json_(form.withPasswords, form.isoDatesAsOf), quoting_(form.separator) {}

void RecordEncoder::AppendHeader(std::string& out) const {
  if (!form_.csv) return;
  AppendCsvCell(out, "record", true, form_.separator);
  // The same fields in the same order as Append writes, so that names and cells line up.
  for (const RecordField& field : RecordFields()) {
    if (FieldShown(field, form_.withPasswords)) AppendCsvCell(out, field.name, false, form_.separator);
  }
  out += "\r\n";
}

void RecordEncoder::Append(std::string& out, long number, const std::uint8_t* record) const {
  if (!form_.csv) {
    json_.Append(out, number, record);
    return;
  }
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
  for (const RecordField& field : RecordFields()) {
    if (!FieldShown(field, form_.withPasswords)) continue;
    out.push_back(form_.separator);
    const std::size_t start = out.size();
    if (!form_.isoDatesAsOf || !AppendIsoDate(field, record, *form_.isoDatesAsOf, out)) {
      AppendFieldText(field, record, out);
    }
    // start lies after the separator, which therefore stays outside the quotes.
    quoting_.QuoteFrom(out, start);
  }
  out += "\r\n";
}

void RecordEncoder::AppendRun(const RecordReader& reader, std::int32_t first, std::int32_t count,
                              std::vector<std::uint8_t>& records, BatchOutput& output) const {
  const std::size_t size = reader.recordSize();
  // With 10 records, first 8 and count 4 give 2; a first past the end gives 0.
  count = std::max(0, std::min(count, reader.Count() - first));
  records.resize(static_cast<std::size_t>(count) * size);
  const std::int32_t read = reader.ReadRun(first, count, records.data(), output.why);
  for (std::int32_t k = 0; k < read; ++k) {
    const std::uint8_t* record = records.data() + static_cast<std::size_t>(k) * size;
    if (form_.where != nullptr && !form_.where->Matches(record, first + k)) continue;
    Append(output.text, static_cast<long>(first) + k + 1, record);
  }
  // After a short read, the records that were read are already in the output.
  output.failed = read < count;
}

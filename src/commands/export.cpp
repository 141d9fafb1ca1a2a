// export: every record, every field, as JSON Lines or CSV.
#include <memory>

#include "commands/command_table.h"
#include "commands/csv.h"
#include "commands/json_line.h"
#include "commands/progress.h"

namespace {

// What export is asked for.
struct ExportOptions {
  std::string format;
  std::string separator;
  bool withPasswords = false;
  bool quiet = false;
};

// The CSV header line of an export: the record number's column, then the
// fields shown.
void AppendCsvHeader(std::string& out, char separator, bool withPasswords) {
  AppendCsvCell(out, "record", true, separator);
  for (const RecordField& field : RecordFields()) {
    if (FieldShown(field, withPasswords)) AppendCsvCell(out, field.name, false, separator);
  }
  out += "\r\n";
}

// One record's CSV line; text is a buffer the fields' texts go through.
void AppendCsvRecord(std::string& out, char separator, bool withPasswords, long number, const std::uint8_t* record,
                     std::string& text) {
  AppendCsvCell(out, std::to_string(number), true, separator);
  for (const RecordField& field : RecordFields()) {
    if (!FieldShown(field, withPasswords)) continue;
    FieldTextTo(field, record, text);
    AppendCsvCell(out, text, false, separator);
  }
  out += "\r\n";
}

// Every record, as JSON Lines or CSV.
int WriteExport(const BaseOptions& base, const ExportOptions& options) {
  char separator = 0;
  std::string problem;
  if (!CsvSeparator(options.separator, options.format, separator, problem)) return FailCommand(problem);
  std::unique_ptr<RecordReader> reader = OpenForReading(base);
  if (!reader) return kBadOptions;
  Progress progress("export", options.quiet, static_cast<std::uint64_t>(reader->Count()));
  const bool csv = options.format == "csv";
  std::string out;
  JsonRecordWriter json(out, options.withPasswords);
  std::string text;
  if (csv) AppendCsvHeader(out, separator, options.withPasswords);
  std::string why;
  for (std::int32_t index = 0; index < reader->Count(); ++index) {
    const std::uint8_t* record = reader->Get(index, why);
    if (record == nullptr) {
      Out(out);
      return FailCommand(why);
    }
    const long number = static_cast<long>(index) + 1;
    if (csv) {
      AppendCsvRecord(out, separator, options.withPasswords, number, record, text);
    } else {
      json.Append(number, record);
    }
    if (out.size() >= (1U << 15)) {
      Out(out);
      out.clear();
      if (OutputFailed()) break;
      progress.Update(static_cast<std::uint64_t>(number));
    }
  }
  Out(out);
  return kDone;
}

CommandRun DefineExport(CLI::App& app) {
  auto options = std::make_shared<ExportOptions>();
  AddFormatOption(app, options->format, {"json", "csv"});
  AddSeparatorOption(app, options->separator, false);
  app.add_flag("--with-passwords", options->withPasswords, "write the passwords too (left out otherwise)");
  app.add_flag("--quiet", options->quiet, "show no progress on a terminal");
  app.footer(kFieldsFooter);
  return [options](const BaseOptions& base) { return WriteExport(base, *options); };
}

}  // namespace

const CommandDefinition kExportCommand = {
    "export",
    "[--format json|csv] [--separator C] [--with-passwords] [--quiet]",
    "Write every record, every field, as JSON Lines or CSV.",
    DefineExport,
};

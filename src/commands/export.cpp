// export: every record (or those a condition matches), every field, as
// JSON Lines or CSV.
#include <algorithm>
#include <memory>
#include <vector>

#include "commands/command_table.h"
#include "commands/export_encoder.h"
#include "commands/ordered_batches.h"
#include "commands/progress.h"

namespace {

// What export is asked for.
struct ExportOptions {
  std::string format;
  std::string separator;
  WhereOption where;
  std::string dates;  // "dmy" as the record keeps them, or "iso"
  bool withPasswords = false;
  bool quiet = false;
};

// Records a batch: two chunks of the reader's, so that a batch's records
// and its outputs (about 340 KB and twice 210 KB of JSON Lines) are a
// small buffer of each thread.
constexpr std::int32_t kBatchRecords = 2 * RecordReader::kChunkRecords;
// The most threads an export encodes on: past that the writing of the
// output, on the one thread that writes, takes longer than the encoding
// (four threads take 1.2 times as long as eight over a million records).
constexpr int kMostThreads = 8;

// Every record, as JSON Lines or CSV: the records read and encoded in
// batches on several threads, the lines written in record order.
int WriteExport(const BaseOptions& base, const ExportOptions& options) {
  ExportForm form;
  std::string problem;
  if (!CsvSeparator(options.separator, options.format, form.separator, problem)) return FailCommand(problem);
  form.csv = options.format == "csv";
  form.withPasswords = options.withPasswords;
  if (options.dates == "iso") form.isoDatesAsOf = Today();
  if (options.where.condition) form.where = &*options.where.condition;
  std::unique_ptr<RecordReader> reader = OpenForReading(base);
  if (!reader) return kBadOptions;
  const std::int32_t count = reader->Count();
  Progress progress("export", options.quiet, static_cast<std::uint64_t>(count));
  const RecordEncoder encoder(form);
  std::string header;
  encoder.AppendHeader(header);
  Out(header);
  auto makeWork = [&]() -> BatchWork {
    auto records = std::make_shared<std::vector<std::uint8_t>>();
    return [&, records](std::int64_t batch, BatchOutput& output) {
      encoder.AppendRun(*reader, static_cast<std::int32_t>(batch * kBatchRecords), kBatchRecords, *records, output);
    };
  };
  bool failed = false;
  std::string why;
  const std::int64_t batches = (static_cast<std::int64_t>(count) + kBatchRecords - 1) / kBatchRecords;
  RunBatchesInOrder(batches, WorkThreads(kMostThreads), makeWork, [&](std::int64_t batch, const BatchOutput& output) {
    Out(output.text);
    if (output.failed) {
      failed = true;
      why = output.why;
      return false;
    }
    if (OutputFailed()) return false;
    progress.Update(static_cast<std::uint64_t>(std::min<std::int64_t>((batch + 1) * kBatchRecords, count)));
    return true;
  });
  return failed ? FailCommand(why) : kDone;
}

CommandRun DefineExport(CLI::App& app) {
  auto options = std::make_shared<ExportOptions>();
  AddFormatOption(app, options->format, {"json", "csv"});
  AddSeparatorOption(app, options->separator, false);
  AddWhereOption(app, options->where);
  options->dates = "dmy";
  app.add_option("--dates", options->dates,
                 "how dates are written: DD/MM/YY as the record keeps them (the default), or YYYY-MM-DD, a birth "
                 "date in the latest century that does not put it after today, an expiration date in 20YY")
      ->type_name("dmy|iso")
      ->check(CLI::IsMember({"dmy", "iso"}).description(""));
  app.add_flag("--with-passwords", options->withPasswords, "write the passwords too (left out otherwise)");
  app.add_flag("--quiet", options->quiet, "show no progress on a terminal");
  app.footer(kFieldsFooter);
  return [options](const BaseOptions& base) { return WriteExport(base, *options); };
}

}  // namespace

const CommandDefinition kExportCommand = {
    "export",
    "[--where EXPR] [--format json|csv] [--separator C] [--dates dmy|iso] [--with-passwords] [--quiet]",
    "Write every record, every field, as JSON Lines or CSV.",
    // Examples, for the end of its --help.
    "tarvik export --format csv --users users.bin > users.csv\n"
    "tarvik import --users users.bin < users.csv     # and back, once edited\n"
    "tarvik export --where 'city = Tampere' --dates iso --users users.bin\n",
    DefineExport,
};

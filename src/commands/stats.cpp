// stats: how many callers hold each level and flag, expire, were born in
// each decade; in one pass over the base.
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstring>

#include "commands/command_table.h"
#include "commands/progress.h"
#include "query/base_stats.h"

namespace {

// asOf gets today's date when the options are made, and keeps it unless --as-of gives another day.
struct StatsOptions {
  WhereOption where;
  std::string format;
  CalendarDay asOf = Today();
  bool quiet = false;
};

// Whether standard output is a terminal that shows UTF-8, where the bars
// are blocks; elsewhere (and into a pipe or a file) they are "#".
bool BlocksShown() {
  if (::isatty(STDOUT_FILENO) == 0) return false;
  // With a null locale setlocale only asks. The string it returns may be overwritten by the next
  // call, so it is copied before the locale is changed.
  const char* was = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = was != nullptr ? was : "C";
  // The codeset is that of the user's environment, so the environment's LC_CTYPE is set just for
  // the question and the saved one is put back below. Without that, character handling in the rest
  // of the program could change.
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  const bool utf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

// Counts in one pass and prints only after it, so a record that cannot be read ends the command
// with no figures on standard output.
int WriteStats(const BaseOptions& base, const StatsOptions& options) {
  std::string why;
  std::unique_ptr<RecordReader> reader = OpenForReading(base);
  if (!reader) return kBadOptions;
  const std::optional<Condition>& where = options.where.condition;
  BaseStats stats(options.asOf);
  Progress progress("stats", options.quiet, static_cast<std::uint64_t>(reader->Count()));
  for (std::int32_t index = 0; index < reader->Count(); ++index) {
    const std::uint8_t* record = reader->Get(index, why);
    if (record == nullptr) return FailCommand(why);
    // Without --where each record is counted; with it, only those that meet the condition, though
    // the progress still runs over the whole base.
    if (!where || where->Matches(record, index)) stats.Count(record);
    if (index % 4096 == 0) progress.Update(static_cast<std::uint64_t>(index));
  }
  // The progress line goes before the result is written, as both may be on the same terminal.
  progress.Finish();
  if (options.format == "json") {
    Out(StatsJson(stats));
  } else if (options.format == "csv") {
    Out(StatsCsv(stats));
  } else {
    // The bars are U+2588, a full block, only where BlocksShown finds a UTF-8 terminal. JSON and
    // CSV never ask.
    Out(StatsText(stats, BlocksShown() ? "\u2588" : "#"));
  }
  return kDone;
}

// The options are shared with the returned function because parsing fills them after this function
// has returned.
CommandRun DefineStats(CLI::App& app) {
  auto options = std::make_shared<StatsOptions>();
  AddWhereOption(app, options->where);
  AddFormatOption(app, options->format, {"text", "json", "csv"});
  AddAsOfOption(app, options->asOf, "the day dates are judged by (default: today)");
  app.add_flag("--quiet", options->quiet, "show no progress on a terminal");
  app.footer(
      "Counts the records and those flagged deleted; of the others, the callers of\n"
      "each level held, each access flag, ex-flag and setup flag, the expired (an\n"
      "expiration date before today; 00/00/00 is none), those expiring in each of\n"
      "the twelve months from this one, and the birth years by decade.");
  return [options](const BaseOptions& base) { return WriteStats(base, *options); };
}

}  // namespace

const CommandDefinition kStatsCommand = {
    "stats",
    "[--where EXPR] [--format text|json|csv] [--as-of YYYY-MM-DD] [--quiet]",
    "Count the callers by level, flag, expiry and birth decade, drawn as bars.",
    // Examples, for the end of its --help.
    "tarvik stats --users users.bin\n"
    "tarvik stats --where 'level >= 100' --format csv --users users.bin > staff.csv\n",
    DefineStats,
};

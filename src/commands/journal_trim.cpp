// journal trim: the settled entries older than a day taken out of the
// change journal, as a sysop's cron job keeps it from growing for ever.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

#include "commands/command_table.h"
#include "journal/journal.h"
#include "records/quoted_input.h"

namespace {

// The start of day YYYY-MM-DD in UTC as entries give times; false, with
// why set, for a text that is not a calendar date of that form from 1970 on
// (no journal holds an entry older than that).
bool DayStart(const std::string& text, std::string& time, std::string& why) {
  int year = 0;
  unsigned month = 0;
  unsigned day = 0;
  char tail = 0;
  const std::string given = "--before '" + QuotedInput(text) + "'";
  const bool shaped = text.size() == 10 && text[4] == '-' && text[7] == '-' &&
                      std::all_of(text.begin(), text.end(), [](char c) { return c == '-' || (c >= '0' && c <= '9'); }) &&
                      std::sscanf(text.c_str(), "%4d-%2u-%2u%c", &year, &month, &day, &tail) == 3;
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
  if (!shaped || !date.ok()) {
    why = given + " is not a day YYYY-MM-DD";
    return false;
  }
  if (year < 1970) {
    why = given + " is before 1970-01-01; give a day from 1970 on";
    return false;
  }
  time = text + "T00:00:00Z";
  return true;
}

// The time days days ago, in UTC as entries give times.
std::string DaysAgo(long days) {
  const std::time_t then = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) - days * 86400L;
  struct tm utc {};
  ::gmtime_r(&then, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

CommandRun DefineJournal(CLI::App& app) {
  struct Options {
    std::string before;
    long keepDays = -1;
    bool dryRun = false;
  };
  auto options = std::make_shared<Options>();
  app.require_subcommand(1, 1);
  CLI::App* trim = app.add_subcommand(
      "trim", "Take the settled entries older than a day out of the journal (an entry a crash may have cut stays)");
  trim->fallthrough();  // the options every command takes come after it too
  trim->add_option("--before", options->before, "take out the entries before this day (UTC)")->type_name("YYYY-MM-DD");
  trim->add_option("--keep-days", options->keepDays, "keep the entries of the last N days, take out the older")
      ->type_name("N")
      ->check(CLI::Range(0L, 36500L).description(""));
  trim->add_flag("--dry-run", options->dryRun,
                 "say which entries would go (one line each: id and time), how many and how many bytes, and "
                 "change nothing");
  return [options](const BaseOptions& base) {
    if (options->before.empty() == (options->keepDays < 0)) {
      return FailCommand("journal trim takes one of --before YYYY-MM-DD and --keep-days N (see tarvik journal --help)");
    }
    std::string cutoff;
    std::string why;
    if (!options->before.empty() && !DayStart(options->before, cutoff, why)) return FailCommand(why);
    if (options->keepDays >= 0) cutoff = DaysAgo(options->keepDays);
    const std::string path = JournalPathOf(base);
    if (!JournalPresent(base)) {
      Out("nothing to trim: there is no journal " + QuotedInput(path) + "\n");
      return kDone;
    }
    std::unique_ptr<RecordReader> reader = OpenForReading(base);
    if (!reader) return kBadOptions;
    std::string error;
    JournalOwners owners;
    owners.baseOwner = reader->owner();
    std::unique_ptr<Journal> journal = Journal::Open(path, error, SystemCalls::Posix(), owners);
    if (!journal) return FailCommand(error);
    Journal::TrimResult result;
    if (options->dryRun) {
      const bool planned = journal->PlanTrim(cutoff, result, error, [](std::string_view id, std::string_view time) {
        Out("entry " + std::string(id) + "  " + QuotedInput(time) + "\n");
      });
      if (!planned) return FailCommand(error);
      Out("would trim " + Counted(result.entries, "entry", "entries") + " (" + Counted(result.bytes, "byte", "bytes") +
          ") from before " + cutoff + "; " + Counted(result.kept, "entry", "entries") +
          " would be left (dry run: nothing written)\n");
      return kDone;
    }
    if (!journal->Trim(cutoff, result, error)) return FailCommand(error);
    Out("trimmed " + Counted(result.entries, "entry", "entries") + " (" + Counted(result.bytes, "byte", "bytes") +
        ") from before " + cutoff + "; " + Counted(result.kept, "entry", "entries") + " left\n");
    return kDone;
  };
}

}  // namespace

const CommandDefinition kJournalCommand = {
    "journal",
    "trim --before YYYY-MM-DD | --keep-days N [--dry-run]",
    "Take the settled entries older than a day out of the change journal.",
    // Examples, for the end of its --help.
    "tarvik journal trim --keep-days 365 --dry-run --users users.bin\n"
    "tarvik journal trim --before 2026-01-01 --users users.bin\n",
    DefineJournal,
};

#include "commands/commands.h"

#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>

#include "commands/base_options.h"
#include "commands/command_table.h"
#include "commands/progress.h"
#include "records/quoted_input.h"

namespace {

// Every command: its name, its own arguments, what it does, and what defines
// its options.
constexpr CommandDefinition kCommands[] = {
    {"show", "N [--format text|json] [--with-passwords]", "Show one record, every field decoded.", DefineShow},
    {"list", "[--find TEXT] [--format text|csv|json] [--separator C]",
     "List the records: number, name, alias, city, level, deleted.", DefineList},
    {"export", "[--format json|csv] [--separator C] [--with-passwords] [--quiet]",
     "Write every record, every field, as JSON Lines or CSV.", DefineExport},
    {"import",
     "[--dry-run] [--format json|csv] [--separator C] [--key record|name] [--rename] [--allow-duplicate-name] [--quiet] "
     "< INPUT",
     "Change existing records, found by their number or name, from JSON Lines or CSV.", DefineImport},
    {"set", "N FIELD=VALUE... [--dry-run] [--allow-duplicate-name]",
     "Change fields of one record: the same change as one import line.", DefineSet},
    {"history", "[N] [--batch ID] [--format text|json]",
     "The change journal's entries, newest first: of the base, of record N, or of one batch.",
     DefineHistory},
    {"undo", "ID", "Put back the fields journal entry (or batch) ID changed, if none has changed since.", DefineUndo},
    {"settle", "", "Complete or mark the writes a crash may have cut, as every editor and write does at its start.",
     DefineSettle},
    {"journal", "trim --before YYYY-MM-DD | --keep-days N",
     "Take the settled entries older than a day out of the change journal.", DefineJournal},
    {"fields", "[--format text|csv|json]", "The fields of a record, each with its form and its range or length; needs no user base.",
     DefineFields, false},
};

// The commands that write, and so settle the journal at their start; the
// others only say what a crash may have left unsettled. A dry run writes
// nothing.
constexpr const char* kSettlingCommands[] = {"set", "import", "undo", "settle"};

bool Settles(const CommandDefinition& command, const CLI::App& app) {
  for (const char* name : kSettlingCommands) {
    if (std::strcmp(command.name, name) != 0) continue;
    const CLI::Option* dryRun = app.get_option_no_throw("--dry-run");
    return dryRun == nullptr || dryRun->count() == 0;
  }
  return false;
}


const CommandDefinition* FindCommand(const char* name) {
  for (const CommandDefinition& command : kCommands) {
    if (std::strcmp(command.name, name) == 0) return &command;
  }
  return nullptr;
}

// The message as one line: a byte of it that could act on the terminal or
// start a line is shown as \xNN.
std::string OneLine(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return WithoutControls(text);
}

void ReportLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) std::fprintf(stderr, "tarvik: %s\n", OneLine(line).c_str());
}

}  // namespace

std::span<const CommandDefinition> Commands() { return kCommands; }

std::string CommandsHelp() {
  std::string text =
      "\nCommands, for scripts: tarvik COMMAND ... --users FILE [--record-size N]\n"
      "[--system-dir DIR] [--node N]; tarvik COMMAND --help says more.\n"
      "Exit status 0 done, 1 some input refused, 2 bad use or no user base.\n";
  for (const CommandDefinition& command : kCommands) {
    text += "  " + std::string(command.name) + " " + command.arguments + "\n      " + command.summary + "\n";
  }
  return text;
}

bool IsCommandName(const char* argument) { return argument != nullptr && FindCommand(argument) != nullptr; }

int FailCommand(const std::string& message) {
  FlushOut();
  Progress::RubOut();
  std::fprintf(stderr, "tarvik: %s\n", OneLine(message).c_str());
  return kBadOptions;
}

void ReportRefusal(long line, long record, std::string_view field, std::string_view why) {
  std::string message = "tarvik: ";
  std::string where;
  if (line > 0) where += "line " + std::to_string(line);
  if (record >= 0) where += (where.empty() ? "" : ", ") + std::string("record ") + std::to_string(record);
  if (!field.empty()) where += (where.empty() ? "" : ", ") + std::string("field ") + QuotedInput(field);
  message += where.empty() ? OneLine(why) : where + ": " + OneLine(why);
  FlushOut();
  Progress::RubOut();
  std::fprintf(stderr, "%s\n", message.c_str());
}

std::unique_ptr<RecordReader> OpenForReading(const BaseOptions& base) {
  std::string error;
  std::unique_ptr<RecordReader> reader =
      RecordReader::Open(base.users, static_cast<std::size_t>(base.recordSize), error);
  if (!reader) FailCommand(error);
  return reader;
}

std::int32_t RecordIndex(long number, std::int32_t count, std::string& why) {
  if (number < 1 || number > count) {
    why = "no such record: the user base holds records 1 to " + std::to_string(count);
    if (count == 0) why = "no such record: the user base holds no records";
    return -1;
  }
  return static_cast<std::int32_t>(number - 1);
}

void AddFormatOption(CLI::App& app, std::string& format, std::vector<std::string> choices) {
  format = choices.front();
  std::string names;
  for (const std::string& choice : choices) names += (names.empty() ? "" : "|") + choice;
  app.add_option("--format", format, "the output's form (default " + choices.front() + ")")
      ->type_name(names)
      ->check(CLI::IsMember(choices).description(""));
}

int RunCommand(int argc, char** argv) {
  // A broken pipe ends a command as it ends any filter, whatever the parent
  // left the signal as.
  std::signal(SIGPIPE, SIG_DFL);
  const CommandDefinition* command = argc > 1 ? FindCommand(argv[1]) : nullptr;
  if (command == nullptr) return FailCommand("no such command (see tarvik --help)");
  const std::string name = std::string("tarvik ") + command->name;
  CLI::App app{command->summary, name};
  app.set_help_flag("-h,--help", "this text");
  BaseOptions base;
  if (command->usesBase) AddBaseOptions(app, base);
  const CommandRun run = command->define(app);
  try {
    app.parse(argc - 1, argv + 1);
  } catch (const CLI::CallForHelp&) {
    Out(app.help());
    return FinishOutput(kDone);
  } catch (const CLI::ParseError& failure) {
    return FailCommand(std::string(failure.what()) + " (see " + name + " --help)");
  }
  if (std::string why; command->usesBase && !FinishBaseOptions(base, why)) return FailCommand(why);
  try {
    // What a crash left unfinished is settled before a command that writes
    // reads; one that only reads says what it found and changes nothing.
    if (command->usesBase && Settles(*command, app)) {
      ReportLines(SettleJournalAtStart(base));
    } else if (command->usesBase) {
      // (history says itself why it cannot read a journal.)
      const JournalAtStart journal = ReportUnsettledAtStart(base);
      if (journal.trusted || std::strcmp(command->name, "history") != 0) ReportLines(journal.lines);
    }
    return FinishOutput(run(base));
  } catch (const std::exception& failure) {
    return FinishOutput(FailCommand(failure.what()));
  }
}

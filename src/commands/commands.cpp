// The table of commands and what runs one: the options every command
// takes, the journal settled or looked at first, one line on stderr per
// problem.
#include "commands/commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "commands/base_options.h"
#include "commands/columns.h"
#include "commands/command_table.h"
#include "commands/progress.h"
#include "os/paths.h"
#include "records/quoted_input.h"

namespace {

// Every command, in the order the help lists them; each row is in the
// command's own file.
constexpr const CommandDefinition* kCommands[] = {
    &kShowCommand,    &kListCommand,     &kExportCommand,  &kImportCommand, &kSetCommand,
    &kDeleteCommand,  &kUndeleteCommand, &kExpireCommand,  &kStatsCommand,  &kHistoryCommand,
    &kUndoCommand,    &kSettleCommand,   &kJournalCommand, &kFieldsCommand,
};

// Whether the command settles the journal at its start: one that writes
// does, but not on a dry run, which writes nothing.
bool Settles(const CommandDefinition& command, const CLI::App& app) {
  if (command.unsettled != Unsettled::settle) return false;
  const CLI::Option* dryRun = app.get_option_no_throw("--dry-run");
  return dryRun == nullptr || dryRun->count() == 0;
}

const CommandDefinition* FindCommand(const char* name) {
  for (const CommandDefinition* command : kCommands) {
    if (std::strcmp(command->name, name) == 0) return command;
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
  for (const std::string& line : lines) std::fprintf(stderr, "%s\n", MessageLine("tarvik: " + OneLine(line)).c_str());
}

// An option parser's message, every argument it quotes (and the value of a
// --name=value) quoted as input is: escaped, and cut.
std::string QuotedArguments(std::string message, int argc, char** argv) {
  std::vector<std::string> given;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    given.push_back(arg);
    if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      given.push_back(arg.substr(0, eq));
      given.push_back(arg.substr(eq + 1));
    }
  }
  // The longest first, so that a part is not found inside its whole.
  std::sort(given.begin(), given.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::string out;
  for (std::size_t at = 0; at < message.size();) {
    const auto found = std::find_if(given.begin(), given.end(), [&](const std::string& arg) {
      return !arg.empty() && message.compare(at, arg.size(), arg) == 0 && QuotedInput(arg) != arg;
    });
    if (found == given.end()) {
      out.push_back(message[at++]);
      continue;
    }
    out += QuotedInput(*found);
    at += found->size();
  }
  return out;
}

// The width every line of help fits in.
constexpr std::size_t kHelpWidth = 80;

// Help as the commands give it: every line within kHelpWidth columns, a
// description broken between words under its column.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_option_desc(const CLI::Option* option) const override {
    return Wrapped(CLI::Formatter::make_option_desc(option), width_ - get_column_width());
  }
  std::string make_description(const CLI::App* app) const override {
    std::string text = CLI::Formatter::make_description(app);
    if (text.ends_with('\n')) text.pop_back();
    return text.empty() ? text : Wrapped(text, width_) + "\n";
  }
  std::string make_footer(const CLI::App* app) const override {
    const std::string text = app->get_footer();
    return text.empty() ? text : Wrapped(text, width_) + "\n";
  }
  std::string make_subcommand(const CLI::App* sub) const override {
    std::stringstream out;
    CLI::detail::format_help(out, sub->get_display_name(true),
                             Wrapped(sub->get_description(), width_ - get_column_width()), get_column_width());
    return out.str();
  }
  // A subcommand's help whole, as a command's help gives it: indented by
  // two, so two columns narrower.
  std::string make_expanded(const CLI::App* sub) const override {
    width_ -= 2;
    std::string text = CLI::Formatter::make_expanded(sub);
    width_ += 2;
    return text;
  }

 private:
  mutable std::size_t width_ = kHelpWidth;
};

}  // namespace

std::string CommandsHelp() {
  std::string text =
      "\nCommands, for scripts: tarvik COMMAND ... --users FILE [--record-size N]\n"
      "[--system-dir DIR] [--node N]; tarvik COMMAND --help says more.\n"
      "Exit status 0 done, 1 some input refused, 2 bad use or no user base.\n";
  for (const CommandDefinition* command : kCommands) {
    text += "  " + Wrapped(std::string(command->name) + " " + command->arguments, kHelpWidth - 6, 6) + "\n      " +
            Wrapped(command->summary, kHelpWidth - 6, 6) + "\n";
  }
  return text;
}

bool IsCommandName(const char* argument) { return argument != nullptr && FindCommand(argument) != nullptr; }

int FailCommand(const std::string& message) {
  FlushOut();
  Progress::RubOut();
  std::fprintf(stderr, "%s\n", MessageLine("tarvik: " + OneLine(message)).c_str());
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
  std::fprintf(stderr, "%s\n", MessageLine(message).c_str());
}

void ReportProblems(const std::vector<std::string>& problems) {
  for (const std::string& problem : problems) ReportRefusal(0, -1, "", problem);
}

std::unique_ptr<RecordReader> OpenForReading(const BaseOptions& base) {
  std::string error;
  std::unique_ptr<RecordReader> reader =
      RecordReader::Open(base.users, static_cast<std::size_t>(base.recordSize), error);
  if (!reader) FailCommand(error);
  return reader;
}

void AddFormatOption(CLI::App& app, std::string& format, std::vector<std::string> choices) {
  format = choices.front();
  std::string names;
  for (const std::string& choice : choices) names += (names.empty() ? "" : "|") + choice;
  app.add_option("--format", format, "the output's form (default " + choices.front() + ")")
      ->type_name(names)
      ->check(CLI::IsMember(choices).description(""));
}

void UseCommandHelp(CLI::App& app) { app.formatter(std::make_shared<HelpFormatter>()); }

void EndHelpWithExamples(CLI::App& app, std::string_view examples) {
  std::string lines;
  for (std::string_view rest = examples; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    lines += "\n  " + std::string(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  app.footer(app.get_footer() + (app.get_footer().empty() ? "" : "\n\n") + "Examples:" + lines);
}

int RunCommand(int argc, char** argv) {
  // A broken pipe ends a command as it ends any filter, whatever the parent
  // left the signal as.
  std::signal(SIGPIPE, SIG_DFL);
  const CommandDefinition* command = argc > 1 ? FindCommand(argv[1]) : nullptr;
  if (command == nullptr) return FailCommand("no such command (see tarvik --help)");
  const std::string name = std::string("tarvik ") + command->name;
  CLI::App app{command->summary, name};
  UseCommandHelp(app);  // before the options, which a subcommand's take from it
  app.set_help_flag("-h,--help", "this text");
  BaseOptions base;
  if (command->usesBase) AddBaseOptions(app, base);
  const CommandRun run = command->define(app);
  EndHelpWithExamples(app, command->examples);
  try {
    app.parse(argc - 1, argv + 1);
  } catch (const CLI::CallForHelp&) {
    // A subcommand's options are in the command's help (journal trim's).
    Out(app.help("", CLI::AppFormatMode::All));
    return FinishOutput(kDone);
  } catch (const OptionRefused& refused) {
    return FailCommand(refused.what());
  } catch (const CLI::ParseError& failure) {
    return FailCommand(QuotedArguments(failure.what(), argc, argv) + " (see " + name + " --help)");
  }
  if (std::string why; command->usesBase && !FinishBaseOptions(base, why)) return FailCommand(why);
  try {
    // What a crash left unfinished is settled before a command that writes
    // reads; one that only reads says what it found and changes nothing.
    if (command->usesBase && Settles(*command, app)) {
      ReportLines(SettleJournalAtStart(base));
    } else if (command->usesBase) {
      const JournalAtStart journal = ReportUnsettledAtStart(base);
      if (journal.trusted || command->unsettled != Unsettled::sayIfTrusted) ReportLines(journal.lines);
    }
    return FinishOutput(run(base));
  } catch (const std::exception& failure) {
    return FinishOutput(FailCommand(failure.what()));
  }
}

// What the commands share: the table of commands, the common options, how
// a command reports a refused line and how it fails.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/standard_output.h"
#include "store/user_base_access.h"
#include "query/condition.h"

inline constexpr int kDone = 0;
inline constexpr int kSomeRefused = 1;
inline constexpr int kBadOptions = 2;

// Runs a command once its options are parsed.
using CommandRun = std::function<int(const BaseOptions& base)>;

// What a command does at its start with the writes a crash may have cut
// (journal entries not yet settled).
enum class Unsettled {
  say,           // says what it found and changes nothing: it only reads
  sayIfTrusted,  // the same, but of a journal it cannot trust it says why itself
  settle,        // completes or marks them first, as it writes (a dry run says only)
};

// A command: its row of the table (commands.cpp), defined in the command's
// own file.
struct CommandDefinition {
  const char* name;
  const char* arguments;  // its own, as tarvik --help shows them
  const char* summary;
  // Command lines that show its use, one a line.
  const char* examples;
  // Adds the command's own options to app; returns what runs the command
  // (it may keep references to what it added).
  CommandRun (*define)(CLI::App& app);
  Unsettled unsettled = Unsettled::say;
  // Whether it works on a user base (takes --users and the options that go
  // with it); one that does not is run with empty BaseOptions.
  bool usesBase = true;
};

extern const CommandDefinition kShowCommand;
extern const CommandDefinition kListCommand;
extern const CommandDefinition kExportCommand;
extern const CommandDefinition kImportCommand;
extern const CommandDefinition kSetCommand;
extern const CommandDefinition kDeleteCommand;
extern const CommandDefinition kUndeleteCommand;
extern const CommandDefinition kExpireCommand;
extern const CommandDefinition kStatsCommand;
extern const CommandDefinition kHistoryCommand;
extern const CommandDefinition kUndoCommand;
extern const CommandDefinition kSettleCommand;
extern const CommandDefinition kJournalCommand;
extern const CommandDefinition kFieldsCommand;

// A command's help as every command gives it: each line within 80
// columns (before any subcommand is added, which takes it from app), and
// the examples (one a line) at its end (once the footer is in place).
void UseCommandHelp(CLI::App& app);
void EndHelpWithExamples(CLI::App& app, std::string_view examples);

// One line on stderr, "tarvik: message"; returns kBadOptions.
int FailCommand(const std::string& message);
// One line on stderr for a refused input line: "tarvik: line L, record R,
// field F: why", the line left out when 0, the record when negative, the
// field when empty.
void ReportRefusal(long line, long record, std::string_view field, std::string_view why);

// Each of problems as one line on stderr, "tarvik: problem".
void ReportProblems(const std::vector<std::string>& problems);

// Opens the base for reading, or says why not (one line) and returns
// nullptr.
std::unique_ptr<RecordReader> OpenForReading(const BaseOptions& base);

// Whether an output shows field: the password only when asked for.
inline bool FieldShown(const RecordField& field, bool withPasswords) {
  return withPasswords || field.name != "password";
}

// Adds --format with the given choices, the first the default.
void AddFormatOption(CLI::App& app, std::string& format, std::vector<std::string> choices);

// What the commands take from their input and arguments, checked alike
// everywhere (command_input.cpp).

// A record number as given (a command's argument, a CSV cell, a JSON
// number as written), for a base of count records: record with index set
// to the 0-based index; outOfRange for a whole number outside 1..count, and
// notANumber for anything else, with why saying what was given ("41 is out
// of range 1..40", "'x' is not a record number").
enum class RecordNumberFound { record, outOfRange, notANumber };
RecordNumberFound FindRecordNumber(std::string_view given, std::int32_t count, std::int32_t& index, std::string& why);
// The record a command's argument N names in a base of count records: its
// index, or -1 when refused (said on stderr; status 1 for no such record,
// 2 for an argument that is no number at all).
std::int32_t RecordArgument(const std::string& given, std::int32_t count, int& status);

// Why name is no field: "no such field", with the nearest field name
// ("did you mean `level`?") when one is near.
std::string NoSuchField(std::string_view name);

// The keys of one line of input (JSON keys, CSV columns, set's FIELDs):
// each names a field, whole (FIELD) or, for a set of flags, a flag at a
// time (FIELD+ turns the flags it names on, FIELD- off). A field is given
// once: whole, or by FIELD+ and FIELD- (which may go together).
class LineKeys {
 public:
  // Forgets the keys of the line before.
  void Clear() { given_.assign(RecordFields().size(), 0); }
  // The field key names and mode what its value does; nullptr with why
  // set for a key that names no field (the nearest named), a + or - of a
  // field that is no set of flags, or a field given already.
  const RecordField* Take(std::string_view key, ValueMode& mode, std::string& why);

 private:
  std::vector<std::uint8_t> given_ = std::vector<std::uint8_t>(RecordFields().size(), 0);  // by field, the modes
};

// record numbers as a list: "record 7", "records 3 and 17", "records 3, 17
// and 20"; the first ten, then how many more.
std::string RecordList(const std::vector<std::int32_t>& indexes);

// n and what it counts: "1 entry", "2 entries".
template <typename Count>
std::string Counted(Count n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The last line of the --help of the commands that take field names.
inline constexpr const char* kFieldsFooter = "Field names, their forms and ranges: tarvik fields.";

// --where's line of a command's --help; set --help tells the conditions,
// in kWhereFooter.
inline constexpr const char* kWhereHelp = "only the records that meet EXPR (see set --help)";
inline constexpr const char* kWhereFooter =
    "EXPR chooses records: comparisons of a field by its name and a value in its\n"
    "text form (=, !=, <, <=, >, >=; numbers as numbers, texts without regard to\n"
    "case, dates as YYYY-MM-DD or DD/MM/YY, none for 00/00/00), FIELD ~ TEXT (the\n"
    "text in the field; any ~ TEXT in any field find searches), FLAGS has F (a\n"
    "flag letter or a setup flag's name), deleted, record (its number), joined by\n"
    "and, or, not and parentheses. A value with blanks is quoted as in CSV:\n"
    "city = \"New York\".\n";

// An option's value refused while the options are read, with a message
// of its own that is said as it is.
class OptionRefused : public CLI::ParseError {
 public:
  explicit OptionRefused(std::string message)
      : CLI::ParseError("OptionRefused", std::move(message), CLI::ExitCodes::ValidationError) {}
};

// --where EXPR as a command takes it: the condition, read with the other
// options, so that an expression that is none stops the command before
// it reads anything ("--where: column 10: a value after '>='", an empty
// one too).
struct WhereOption {
  std::optional<Condition> condition;  // none when --where is not given
};
// Adds --where EXPR, described as given.
void AddWhereOption(CLI::App& app, WhereOption& where, const char* description = kWhereHelp);

// Adds --as-of YYYY-MM-DD, the day a command judges dates by, checked as
// the options are read; day stays as it is when it is not given.
void AddAsOfOption(CLI::App& app, CalendarDay& day, const char* description);

// Adds --date-order dmy|mdy|ymd (default dmy) of the command's input, and
// the order a checked word of it names.
void AddDateOrderOption(CLI::App& app, std::string& order);
DateOrder DateOrderOf(const std::string& given);

// Adds --separator C (CSV only), of the command's input or its output.
void AddSeparatorOption(CLI::App& app, std::string& separator, bool input);
// The separator given with --separator (one character, or `tab`), or 0
// when none was; false with why set for one that cannot separate cells.
bool SeparatorGiven(const std::string& given, char& separator, std::string& why);
// The CSV separator of an output: a comma unless --separator gives
// another; --separator with another format is bad use.
bool CsvSeparator(const std::string& given, const std::string& format, char& separator, std::string& why);

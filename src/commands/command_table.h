// What the commands share: the table of commands, the common options, how
// a command reports a refused line and how it fails.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "commands/standard_output.h"
#include "commands/user_base_access.h"

inline constexpr int kDone = 0;
inline constexpr int kSomeRefused = 1;
inline constexpr int kBadOptions = 2;

// Runs a command once its options are parsed.
using CommandRun = std::function<int(const BaseOptions& base)>;

struct CommandDefinition {
  const char* name;
  const char* arguments;  // its own, as tarvik --help shows them
  const char* summary;
  // Adds the command's own options to app; returns what runs the command
  // (it may keep references to what it added).
  CommandRun (*define)(CLI::App& app);
  // Whether it works on a user base (takes --users and the options that go
  // with it); one that does not is run with empty BaseOptions.
  bool usesBase = true;
};

// Every command, in the order the help lists them.
std::span<const CommandDefinition> Commands();

CommandRun DefineShow(CLI::App& app);
CommandRun DefineList(CLI::App& app);
CommandRun DefineExport(CLI::App& app);
CommandRun DefineImport(CLI::App& app);
CommandRun DefineSet(CLI::App& app);
CommandRun DefineHistory(CLI::App& app);
CommandRun DefineUndo(CLI::App& app);
CommandRun DefineFields(CLI::App& app);
CommandRun DefineSettle(CLI::App& app);
CommandRun DefineJournal(CLI::App& app);

// One line on stderr, "tarvik: message"; returns kBadOptions.
int FailCommand(const std::string& message);
// One line on stderr for a refused input line: "tarvik: line L, record R,
// field F: why", the line left out when 0, the record when negative, the
// field when empty.
void ReportRefusal(long line, long record, std::string_view field, std::string_view why);

// Opens the base for reading, or says why not (one line) and returns
// nullptr.
std::unique_ptr<RecordReader> OpenForReading(const BaseOptions& base);

// A record number as given (1-based) checked against the base: the 0-based
// index, or -1 with why set.
std::int32_t RecordIndex(long number, std::int32_t count, std::string& why);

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

// record numbers as a list: "record 7", "records 3 and 17", "records 3, 17
// and 20"; the first ten, then how many more.
std::string RecordList(const std::vector<std::int32_t>& indexes);

// The last line of the --help of the commands that take field names.
inline constexpr const char* kFieldsFooter = "Field names, their forms and ranges: tarvik fields.";

// Adds --separator C (CSV only), of the command's input or its output.
void AddSeparatorOption(CLI::App& app, std::string& separator, bool input);
// The separator given with --separator (one character, or `tab`), or 0
// when none was; false with why set for one that cannot separate cells.
bool SeparatorGiven(const std::string& given, char& separator, std::string& why);

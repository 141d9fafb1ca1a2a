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
CommandRun DefineSettle(CLI::App& app);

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

// The tarvik program's command line: what each option may hold, read
// without any check of what it names.
#pragma once

#include <optional>
#include <string>

#include "records/cp437.h"

struct Options {
  std::optional<std::string> users;
  std::optional<std::string> demo;
  std::optional<std::string> systemDir;
  std::optional<std::string> dropfile;
  std::optional<long> recordSize;
  std::optional<long> node;
  std::optional<long> escDelay;
  std::optional<Charset> charset;  // empty: chosen as auto does
  bool charsetGiven = false;
  bool help = false;
  bool version = false;
};

// The text of --help.
extern const char kUsage[];

// Reads argv into options. False with error set on an unknown option, a
// missing or doubled value, or a value of the wrong kind.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

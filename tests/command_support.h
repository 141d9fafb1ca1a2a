// What the tests of the commands share: the built binary run on a user
// base with input on its standard input, and what a case expects of it.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "pty_harness.h"
#include "records/field_codec.h"
#include "test_host.h"

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs tarvik with args ("{users}" stands for the user base) and input on
// its standard input.
inline Outcome Tarvik(const std::vector<std::string>& args, const std::string& users, const std::string& input = "") {
  TempDir dir;
  const std::string inputPath = dir.path() + "input";
  WriteFileBytes(inputPath, std::vector<std::uint8_t>(input.begin(), input.end()));
  std::vector<std::string> argv = {TARVIK_BINARY};
  for (std::string arg : args) {
    for (std::size_t at; (at = arg.find("{users}")) != std::string::npos;) arg.replace(at, 7, users);
    argv.push_back(arg);
  }
  const int in = ::open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
  int out[2];
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ChildProgram child = ChildProgram::WithFds(argv, in, out[1], -1, out[0], -1);
  const int status = child.WaitExit();
  return Outcome{status, child.output(), child.errors()};
}

inline UserRecord Changed(UserRecord record, std::initializer_list<std::pair<const char*, const char*>> values) {
  for (const auto& [name, value] : values) {
    std::string why;
    if (!SetFieldFromText(*FindRecordField(name), value, record.Bytes(), why)) throw std::runtime_error(why);
  }
  return record;
}

inline int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// The line an import ends with on stderr; notes, when given, after the
// counts (", 3 blank cells left as they were").
inline std::string Summary(int read, int changed, int fields, int refused, int unchanged, bool dryRun = false,
                           const std::string& notes = "") {
  auto counted = [](int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); };
  return "tarvik: " + counted(read, "line read", "lines read") + ", " +
         counted(changed, "record changed", "records changed") + ", " +
         counted(fields, "field changed", "fields changed") + ", " + counted(refused, "line refused", "lines refused") +
         ", " + counted(unchanged, "record left as it was", "records left as they were") + notes +
         (dryRun ? " (dry run: nothing written)" : "") + "\n";
}

// What a table case of a command expects.
struct Expected {
  int status;
  std::string out;
  std::string err;  // whole, an import's summary included
};

inline void ExpectOutcome(const Outcome& outcome, const Expected& expected) {
  EXPECT_EQ(outcome.status, expected.status);
  EXPECT_EQ(outcome.out, expected.out);
  EXPECT_EQ(outcome.err, expected.err);
}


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

#include "support/binary_run.h"
#include "records/field_codec.h"
#include "test_host.h"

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


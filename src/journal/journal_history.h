// A user base's history as the change journal holds it: the entries of the
// base (or of one of its records) with their outcomes, oldest first. Both
// `tarvik history` and the editor's history screens read it through the one
// function here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "journal/journal.h"

struct JournalHistory {
  std::vector<JournalEntry> entries;  // oldest first, without their record images
  std::vector<std::string> problems;  // one line for each damaged line and each failure
  std::size_t skippedLines = 0;       // damaged lines passed over (too long or cut among them)
  int readError = 0;                  // errno of a lock or read that failed: not read whole
};

// The entries of the user base named users (its absolute path, as entries
// name it), only those of record (1-based) when record is not 0.
JournalHistory RecordHistory(Journal& journal, const std::string& users, std::int32_t record);

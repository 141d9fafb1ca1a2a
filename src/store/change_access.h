// The base opened for a command that changes records: read through, and
// unless the command only says what would change, written through.
#pragma once

#include <memory>
#include <string>

#include "store/user_base_access.h"

// The reader a changing command reads through and, unless it only says
// what would change, the writer it writes through; error says why when
// either cannot be opened.
struct ChangeAccess {
  std::unique_ptr<RecordReader> reader;
  std::unique_ptr<RecordWriter> writer;
  std::string error;
  bool opened() const { return error.empty(); }
};

// Opens both (the writer not on a dry run), for source ("import", "set")
// as the journal names who wrote.
ChangeAccess OpenForChanges(const BaseOptions& base, const char* source, bool dryRun);

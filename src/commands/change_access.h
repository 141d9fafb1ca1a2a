// The base opened for a command that changes records: read through, and
// unless the command only says what would change, written through.
#pragma once

#include <memory>

#include "commands/user_base_access.h"

// The reader a changing command reads through and, unless it only says
// what would change, the writer it writes through; failure is the exit
// status when either cannot be opened.
struct ChangeAccess {
  std::unique_ptr<RecordReader> reader;
  std::unique_ptr<RecordWriter> writer;
  int failure = 0;
};

// Opens both (the writer not on a dry run), for source ("import", "set")
// as the journal names who wrote; says why on stderr when one cannot be.
ChangeAccess OpenForChanges(const BaseOptions& base, const char* source, bool dryRun);

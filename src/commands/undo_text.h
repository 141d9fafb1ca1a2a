// What an undo says, the same from `tarvik undo` and from the page: a line
// for each field it put back, then what it came to.
#pragma once

#include <cstddef>
#include <string>

#include "store/user_base_file.h"

// "record 3 city: \"Gnesta\" -> \"Uppsala\"\n" for each field the undo put
// back (a password as "(a password)"), " (dry run)" before the line end of
// each in a dry run.
std::string UndoneChanges(const UndoOutcome& undo, bool dryRun = false);
// "undone: entry ID, as entry NEW", or in a dry run "would undo: entry ID
// (dry run: nothing written)".
std::string UndoneEntry(const std::string& id, const UndoOutcome& undo, bool dryRun = false);
// "undone: batch ID, K of N entries, as batch NEW"; "nothing undone: batch
// ID, 0 of N entries; no batch made" when none was undone; in a dry run
// "would undo: batch ID, K of N entries (dry run: nothing written)".
std::string UndoneBatch(const std::string& id, const BatchUndoOutcome& batch, std::size_t undone, bool dryRun = false);
// Why an undo was refused or failed: in its own words, or as a command says
// the refused write.
std::string UndoRefusal(const UndoOutcome& undo);
// What a dry run's last words add: " (dry run: nothing written)".
extern const char* const kUndoDryRunSaid;

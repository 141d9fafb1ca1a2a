// What an undo says, the same from `tarvik undo` and from the page: a line
// for each field it changed, then what it came to.
#pragma once

#include <cstddef>
#include <string>

#include "host/user_base_file.h"

// "record 3 city: \"Gnesta\" -> \"Uppsala\"\n" for each field the undo put
// back (a password as "(a password)").
std::string UndoneChanges(const UndoOutcome& undo);
// "undone: entry ID, as entry NEW"
std::string UndoneEntry(const std::string& id, const UndoOutcome& undo);
// "undone: batch ID, K of N entries, as batch NEW"
std::string UndoneBatch(const std::string& id, const BatchUndoOutcome& batch, std::size_t undone);

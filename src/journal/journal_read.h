// The journal read from an offset to its end, every line told apart as
// its start says: its entries with their last outcomes, or those without
// one alone, or whether one entry has an outcome since.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "journal/journal_entry.h"
#include "journal/journal_file.h"

// Which entries a read keeps (it may change them, dropping their images,
// say); empty: every one.
using EntryFilter = std::function<bool(JournalEntry&)>;

// Reads the entries that keep keeps with their last outcome, from the line
// that starts at from of the file of generation. A line that is not a whole
// entry or outcome is skipped and named in problems, but for a damaged one
// that a whole outcome of its entry follows (an append cut by a crash and
// settled since); so is a cut last line.
JournalContents ReadEntries(JournalFile& file, const EntryFilter& keep, off_t from = 0, std::uint64_t generation = 0);
// The same with only the entries that have no outcome, from start on;
// quick on a long journal, since only those entries are read whole.
JournalContents ReadUnsettledEntries(JournalFile& file, JournalFile::ScanStart start);
// Whether an outcome of the entry with this id was appended at or after
// offset from of the file a read of generation read (anywhere, should the
// journal have been replaced since).
bool OutcomeSince(JournalFile& file, const std::string& id, off_t from, std::uint64_t generation);

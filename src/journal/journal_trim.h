// Trimming the journal: the settled entries older than a time, and their
// outcomes, left out of a copy that is renamed over the journal.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "journal/journal_file.h"

// What a trim took out of the journal and left in it.
struct JournalTrimResult {
  std::uint64_t entries = 0;  // entries that went, with their outcomes
  std::uint64_t bytes = 0;    // the journal's bytes fewer
  std::uint64_t kept = 0;     // entries left
};

// Leaves out every entry with an outcome whose time is before before (ISO
// 8601 UTC, as entries give it), and its outcomes: the rest is written to a
// new file (its first line a mark of the trim) that is made durable and
// renamed over the journal, under its exclusive lock. False with error
// set, the journal as it was, when that cannot be done.
bool TrimJournal(JournalFile& file, const std::string& before, JournalTrimResult& result, std::string& error);
// What TrimJournal would take out and leave, under a shared lock, writing
// nothing: going is told the id and time of each entry that would go.
bool PlanJournalTrim(JournalFile& file, const std::string& before, JournalTrimResult& result, std::string& error,
                     const std::function<void(std::string_view id, std::string_view time)>& going);

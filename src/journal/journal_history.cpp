#include "journal/journal_history.h"

#include <utility>

JournalHistory RecordHistory(Journal& journal, const std::string& users, std::int32_t record) {
  JournalContents contents = journal.Read([&](JournalEntry& entry) {
    if (entry.users != users || (record != 0 && entry.record != record)) return false;
    // The images are for settling and undo, never shown.
    std::vector<std::uint8_t>().swap(entry.before);
    std::vector<std::uint8_t>().swap(entry.after);
    return true;
  });
  JournalHistory history;
  history.entries = std::move(contents.entries);
  history.problems = std::move(contents.problems);
  history.skippedLines = contents.skippedLines;
  history.readError = contents.readError;
  return history;
}

#include "journal/journal_history.h"

#include <utility>

JournalHistory RecordHistory(Journal& journal, const std::string& users, std::int32_t record) {
  JournalContents contents = journal.Read([&](JournalEntry& entry) {
    if (entry.users != users || (record != 0 && entry.record != record)) return false;
    DropImages(entry);  // the record's bytes are for settling and undo, never shown
    return true;
  });
  JournalHistory history;
  history.entries = std::move(contents.entries);
  history.problems = std::move(contents.problems);
  history.skippedLines = contents.skippedLines;
  history.readError = contents.readError;
  return history;
}

// The host's side of the history screens: a record's journal entries read
// from the user base and handed to the module as code page 437 texts of
// bounded length, the journal's UTC times as the machine's local time, and
// an undo through the user base with its outcome said in one line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "journal/journal_entry.h"
#include "store/user_base.h"

struct HistoryEntry;
struct HistoryChange;

class HostHistory {
 public:
  explicit HostHistory(UserBase& users) : users_(users) {}

  // The services, as the module's seam calls them: see services.h.
  std::int32_t Read(std::int32_t index);
  bool EntryAt(std::int32_t k, HistoryEntry* entry) const;
  bool ChangeAt(std::int32_t k, std::int32_t c, HistoryChange* change) const;
  bool Undo(std::int32_t k);
  const char* Message() const { return message_.c_str(); }

 private:
  UserBase& users_;
  std::vector<JournalEntry> entries_;  // the entries last read, newest first
  std::string message_;                // code page 437, within 79 columns
};

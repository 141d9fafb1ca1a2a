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
  bool EntryAt(std::int32_t k, HistoryEntry* entry);
  bool ChangeAt(std::int32_t k, std::int32_t c, HistoryChange* change);
  bool Undo(std::int32_t k);
  const char* Message() const { return message_.c_str(); }

 private:
  // The k-th entry of the history last read, read again from the journal
  // unless it is among the last few asked for; nullptr when there is none.
  const JournalEntry* Entry(std::int32_t k);

  UserBase& users_;
  UserBaseHistory history_;  // the history last read: where its entries are, newest first
  // The entries last asked for, by their place in it: a screen of them.
  static constexpr std::size_t kEntriesKept = 64;
  std::vector<std::pair<std::int32_t, JournalEntry>> kept_;
  std::string message_;  // code page 437, within 79 columns
};

// The journal read newest first for one record's or one batch's entries.
#pragma once

#include <cstddef>
#include <functional>

#include "journal/journal_entry.h"
#include "journal/journal_history.h"

// As JournalHistory::ReadNewestFirst, for a filter of one record or one
// batch.
void ReadMatchingNewestFirst(JournalHistory& history, const HistoryFilter& filter,
                             const std::function<bool(JournalEntry&)>& take, HistoryRead& read, std::size_t chunkBytes);

// The journal read newest first, as history shows it: from the end back to
// the start, a chunk at a time, keeping only the entries asked for.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal_entry.h"
#include "journal/journal_file.h"

class JournalHistory {
 public:
  explicit JournalHistory(JournalFile& file) : file_(file) {}

  // Calls take with each entry of the filter, newest first, with its last
  // outcome and without its record bytes, until take returns false. Only
  // what the journal holds when it starts is read; the read holds no lock
  // meanwhile.
  void ReadNewestFirst(const HistoryFilter& filter, const std::function<bool(JournalEntry&)>& take,
                       HistoryRead& read, std::size_t chunkBytes);

 private:
  class NewestFirst;
  class MatchingNewestFirst;
  using Taker = std::function<bool(JournalEntry&)>;

  void CutEnd(HistoryRead& read, std::size_t bytes);
  // Puts the number of each damaged or too long line the read found in its
  // problems.
  void NameDamagedLines(HistoryRead& read);
  // The read newest first of one record's or one batch's entries.
  void ReadMatchingNewestFirst(const HistoryFilter& filter, const Taker& take, HistoryRead& read,
                               std::size_t chunkBytes);
  // A line that holds the filter's text, at offset of a journal of size
  // bytes: its entry (with its outcome) to take when it is the filter's;
  // false when take says stop.
  bool MatchedLine(std::string_view text, off_t offset, off_t size, const HistoryFilter& filter, const Taker& take,
                   HistoryRead& read);
  // The last outcome of entry appended after offset from, looked for in
  // the window that holds the first.
  void FindOutcome(JournalEntry& entry, off_t from, off_t size);
  // Gives take the journal's first size bytes a chunk at a time, from the
  // end back, until take says stop; false, with read told why, when a
  // chunk cannot be read.
  bool ReadBackward(off_t size, std::size_t chunkBytes, HistoryRead& read,
                    const std::function<bool(std::string_view text, off_t from)>& take);
  // The trim's mark, when the journal starts with one, into read.
  void ReadTrimMark(off_t size, HistoryRead& read);
  // The journal's size as a read newest first begins, under the shared
  // lock; false with read told why when it cannot be had.
  bool SizeNow(off_t& size, HistoryRead& read);

  JournalFile& file_;
  // Where the read's problems say a line too long was passed over, before
  // its number is known.
  std::vector<std::size_t> passedOver_;
};

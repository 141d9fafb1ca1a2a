// The journal read newest first, as history shows it: from the end back to
// the start, a chunk at a time, keeping only the entries asked for and the
// outcomes whose entries are still to come.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal_entry.h"
#include "journal/journal_file.h"

// A line from its first piece and the pieces after it, newest first.
std::string JoinedPieces(std::string_view first, const std::vector<std::string>& after);
// Whether an entry is one the filter asks for.
bool OfFilter(const JournalEntry& entry, const HistoryFilter& filter);
// The texts that every line of the filter's entries holds (one of them, at
// least), as entries write their record and batch; none for a filter of
// every entry of the base.
std::vector<std::string> FilterNeedles(const HistoryFilter& filter);

// How a read newest first reads.
struct NewestFirstRead {
  // Only the lines that hold one of these (a record's number is followed
  // by no digit), as grep finds them, are read whole; every entry when
  // there is none. A damaged line is named only when it holds one.
  std::vector<std::string> needles;
  bool keepImages = false;  // the entries keep their record bytes
  // false: the lines are not read whole, and take is given entries of
  // their id and lineAt alone (to count them, say)
  bool whole = true;
  off_t stopAt = 0;         // no line before this offset is read
  std::size_t chunkBytes = std::size_t{1} << 20;
};

class JournalHistory {
 public:
  explicit JournalHistory(JournalFile& file) : file_(file) {}

  // Calls take with each entry of the filter, newest first, with its last
  // outcome and without its record bytes, until take returns false. Only
  // what the journal holds when it starts is read; the read holds no lock
  // meanwhile.
  void ReadNewestFirst(const HistoryFilter& filter, const std::function<bool(JournalEntry&)>& take,
                       HistoryRead& read, std::size_t chunkBytes);
  // The same as how says, take given every entry whose line holds one of
  // its needles, to judge itself.
  void ReadNewestFirst(const NewestFirstRead& how, const std::function<bool(JournalEntry&)>& take, HistoryRead& read);
  // See Journal::ReadEntryAt.
  bool ReadEntryAt(off_t at, std::uint64_t generation, JournalEntry& entry);

 private:
  class NewestFirst;

  // The journal's size as a read begins, under the shared lock; false with
  // read told why when it cannot be had.
  bool SizeNow(off_t& size, HistoryRead& read);
  // Gives take the journal's bytes from stopAt to size a chunk at a time,
  // from the end back, until take says stop; false, with read told why,
  // when a chunk cannot be read.
  bool ReadBackward(off_t size, off_t stopAt, std::size_t chunkBytes, HistoryRead& read,
                    const std::function<bool(std::string_view text, off_t from)>& take);
  // The trim's mark, when the journal (of size bytes) starts with one.
  void ReadTrimMark(off_t size, HistoryRead& read);
  // The journal ends in a cut line of bytes.
  void CutEnd(HistoryRead& read, std::size_t bytes);
  // A line too long, at offset, was passed over.
  void PassedOver(HistoryRead& read, off_t offset);
  // Puts the number of each damaged or too long line the read found in its
  // problems.
  void NameDamagedLines(HistoryRead& read);

  JournalFile& file_;
  // Where the read's problems say a line too long was passed over, before
  // its number is known.
  std::vector<std::size_t> passedOver_;
};

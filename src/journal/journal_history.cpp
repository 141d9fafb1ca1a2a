// The journal read newest first, as history shows it: from the end back to
// the start, a chunk at a time, keeping only the entries asked for and the
// outcomes whose entries are still to come (which are near: an entry's
// outcome follows it within its group). A long journal is never held, and
// only the lines of the entries asked for are parsed whole.
#include "journal/journal_history.h"

#include "journal/journal_matching.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "journal/journal_lines.h"
#include "records/quoted_input.h"

namespace {

// Whether an entry's line may be of the filter, told from its text alone:
// false only when it cannot be.
bool MayMatch(std::string_view line, const HistoryFilter& filter) {
  if (filter.record > 0) {
    const std::string record = "\"record\":" + std::to_string(filter.record) + ",";
    if (line.find(record) == std::string_view::npos) return false;
  }
  if (!filter.batch.empty() && line.find("\"batch\":\"" + filter.batch + "\"") == std::string_view::npos) return false;
  return true;
}

}  // namespace

std::string JoinedPieces(std::string_view first, const std::vector<std::string>& after) {
  std::string line(first);
  for (auto piece = after.rbegin(); piece != after.rend(); ++piece) line += *piece;
  return line;
}

bool OfFilter(const JournalEntry& entry, const HistoryFilter& filter) {
  return EntryOfBase(entry, filter.users, filter.file) && (filter.record <= 0 || entry.record == filter.record) &&
         (filter.batch.empty() || entry.batch == filter.batch);
}

class JournalHistory::NewestFirst {
 public:
  NewestFirst(JournalHistory& journal, const HistoryFilter& filter, const std::function<bool(JournalEntry&)>& take,
              HistoryRead& read)
      : journal_(journal), filter_(filter), take_(take), read_(read) {}

  // The lines of one chunk that starts at from, from its end back; the part
  // before its first line feed runs on into the chunk before it. False to
  // stop.
  bool Chunk(std::string_view chunk, off_t from) {
    bool going = true;
    std::size_t lineEnd = chunk.size();  // just past the line under way
    for (;;) {
      const void* at = lineEnd == 0 ? nullptr : ::memrchr(chunk.data(), '\n', lineEnd);
      if (at == nullptr) break;
      const auto feed = static_cast<std::size_t>(static_cast<const char*>(at) - chunk.data());
      const std::string_view piece = chunk.substr(feed + 1, lineEnd - feed - 1);
      const off_t lineStart = from + static_cast<off_t>(feed + 1);
      if (last_) {
        // The journal's end: what follows its last line feed is cut.
        if (piece.size() + carried_ > 0) journal_.CutEnd(read_, piece.size() + carried_);
        last_ = false;
      } else if (overlong_ || piece.size() + carried_ > JournalFile::kMaxLineBytes) {
        Long(lineStart);
      } else if (carry_.empty()) {
        if (!piece.empty()) going = TakeLine(piece, lineStart);
      } else {
        going = TakeLine(JoinedPieces(piece, carry_), lineStart);
      }
      carry_.clear();
      carried_ = 0;
      overlong_ = false;
      lineEnd = feed;
      if (!going) return false;
    }
    // The start of a line that began in an earlier chunk.
    carried_ += lineEnd;
    if (overlong_ || carried_ > JournalFile::kMaxLineBytes) {
      overlong_ = true;
      std::vector<std::string>().swap(carry_);
    } else if (lineEnd > 0) {
      carry_.emplace_back(chunk.substr(0, lineEnd));
    }
    return true;
  }

  // The journal's first line, with no line feed before it.
  void AtFirstLine() {
    if (carried_ == 0) return;
    if (last_) {
      journal_.CutEnd(read_, carried_);
    } else if (overlong_) {
      Long(0);
    } else {
      TakeLine(JoinedPieces({}, carry_), 0);
    }
  }

 private:
  struct Outcome {
    JournalOutcome outcome;
    std::string time;
  };

  // One whole line, from the newest back; false to stop.
  bool TakeLine(std::string_view text, off_t offset) {
    bool isOutcome = false;
    if (PeekLine(text, id_, isOutcome, word_)) {
      JournalOutcome outcome{};
      if (isOutcome) {
        // The last outcome appended is the first met: it stands. One of a
        // word this program does not know is damaged.
        if (JournalOutcomeFromName(word_, outcome)) {
          outcomes_.emplace(EntryIdValue(id_), Outcome{outcome, std::string(OutcomeTimeOf(text))});
        } else {
          Damaged(offset);
        }
        return true;
      }
      const auto found = outcomes_.find(EntryIdValue(id_));
      if (!MayMatch(text, filter_)) {
        if (found != outcomes_.end()) outcomes_.erase(found);
        return true;
      }
      return Entry(text, offset, found);
    }
    return Other(text, offset);
  }

  void Damaged(off_t offset) { read_.damagedAt.push_back(offset); }

  void Long(off_t offset) { journal_.PassedOver(read_, offset); }

  bool Entry(std::string_view text, off_t offset, std::unordered_map<std::uint64_t, Outcome>::iterator found) {
    JournalEntry entry;
    if (!EntryFromLine(text, id_, entry)) {
      // A cut append that a start settled since has its outcome after it:
      // that is no news. (The outcome stays for a whole line of that id
      // before it, as a read from the start gives it to that one.)
      if (found == outcomes_.end()) Damaged(offset);
      return true;
    }
    if (found != outcomes_.end()) {
      entry.outcome = found->second.outcome;
      entry.outcomeTime = std::move(found->second.time);
      outcomes_.erase(found);
    }
    if (!OfFilter(entry, filter_)) return true;
    DropImages(entry);
    return take_(entry);
  }

  bool Other(std::string_view text, off_t offset) {
    if (IsCutBeforeId(text)) return true;
    if (TrimMarkTime(text, read_.trimmedBefore)) return true;
    Damaged(offset);
    return true;
  }

  JournalHistory& journal_;
  const HistoryFilter& filter_;
  const std::function<bool(JournalEntry&)>& take_;
  HistoryRead& read_;
  std::unordered_map<std::uint64_t, Outcome> outcomes_;
  std::string id_;
  std::string word_;
  // The end of the line under way, read so far from newer chunks: its
  // pieces, newest first, joined once the line's start is found.
  std::vector<std::string> carry_;
  std::size_t carried_ = 0;  // its bytes, kept or not
  bool overlong_ = false;    // the line under way is longer than a line may be
  bool last_ = true;         // the newest line: no line feed may end it
};

bool JournalHistory::SizeNow(off_t& size, HistoryRead& read) {
  // What is there now: appends after it are not read, and a trim renames
  // another file over the journal, leaving this one as it is.
  if (!file_.Lock(LOCK_SH)) {
    read.error = errno;
    read.problems.push_back("the journal " + QuotedInput(file_.path()) + " could not be locked for reading: " +
                            std::strerror(errno));
    return false;
  }
  struct stat st {};
  const bool known = file_.FileStatus(st);
  const int statError = errno;
  file_.Unlock();
  if (!known) {
    read.error = statError;
    read.problems.push_back(file_.QuotedName() + " could not be read: " + std::strerror(statError));
    return false;
  }
  size = st.st_size;
  return true;
}

void JournalHistory::PassedOver(HistoryRead& read, off_t offset) {
  passedOver_.push_back(read.problems.size());
  read.problems.push_back(file_.QuotedName() + ": a line of more than 1 MiB was passed over");
  read.longAt.push_back(offset);
}

void JournalHistory::ReadNewestFirst(const HistoryFilter& filter, const std::function<bool(JournalEntry&)>& take,
                                     HistoryRead& read, std::size_t chunkBytes) {
  // One record's or one batch's entries are a few among many: found by
  // their text, as grep finds a line, and only they are read whole.
  if (filter.record > 0 || !filter.batch.empty()) return ReadMatchingNewestFirst(*this, filter, take, read, chunkBytes);
  off_t size = 0;
  if (!SizeNow(size, read)) return;
  NewestFirst reader(*this, filter, take, read);
  bool going = true;
  const auto chunk = [&](std::string_view text, off_t from) { return going = reader.Chunk(text, from); };
  if (!ReadBackward(size, chunkBytes, read, chunk)) return;
  if (going) reader.AtFirstLine();
  NameDamagedLines(read);
}

bool JournalHistory::ReadBackward(off_t size, std::size_t chunkBytes, HistoryRead& read,
                           const std::function<bool(std::string_view text, off_t from)>& take) {
  std::vector<char> chunk;
  for (off_t end = size; end > 0;) {
    const off_t from = std::max<off_t>(0, end - static_cast<off_t>(chunkBytes));
    if (!file_.ReadSpan(from, static_cast<std::size_t>(end - from), chunk)) {
      read.error = errno;
      read.problems.push_back(file_.QuotedName() + " could not be read: " + std::strerror(errno));
      return false;
    }
    if (!take(std::string_view(chunk.data(), chunk.size()), from)) return true;
    end = from;
  }
  return true;
}

void JournalHistory::CutEnd(HistoryRead& read, std::size_t bytes) {
  read.cutEnd = true;
  read.problems.push_back(file_.QuotedName() + " ends in a cut line (" + std::to_string(bytes) +
                          " bytes), read up to the last whole one");
}

void JournalHistory::NameDamagedLines(HistoryRead& read) {
  // The lines are named by their number, as a reader from the start names
  // them: counted only when there is one to name.
  std::vector<std::pair<off_t, bool>> named;  // offset, too long
  for (const off_t at : read.damagedAt) named.emplace_back(at, false);
  for (const off_t at : read.longAt) named.emplace_back(at, true);
  if (named.empty()) return;
  // The lines passed over were said without their numbers: said anew.
  for (auto at = passedOver_.rbegin(); at != passedOver_.rend(); ++at) {
    read.problems.erase(read.problems.begin() + static_cast<long>(*at));
  }
  passedOver_.clear();
  std::sort(named.begin(), named.end());
  std::vector<char> chunk(std::size_t{1} << 20);
  std::size_t lines = 0;
  off_t offset = 0;
  std::size_t next = 0;
  while (next < named.size()) {
    const ssize_t n = file_.ReadUpTo(offset, chunk.data(), chunk.size());
    if (n <= 0) break;
    for (ssize_t i = 0; i < n && next < named.size(); ++i) {
      while (next < named.size() && named[next].first == offset + i) {
        const std::string number = std::to_string(lines + 1);
        read.problems.push_back(file_.QuotedName() + ": line " + number +
                                (named[next].second ? " is longer than 1 MiB and was skipped"
                                                    : " is damaged and was skipped"));
        ++next;
      }
      if (chunk[static_cast<std::size_t>(i)] == '\n') ++lines;
    }
    offset += n;
  }
}

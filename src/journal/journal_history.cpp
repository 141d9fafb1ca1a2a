// The journal read newest first, as history shows it: from the end back to
// the start, a chunk at a time. Each line is told apart by its start: an
// outcome is kept until its entry comes (which is near: an entry's outcome
// follows it within its group), so that the last outcome appended stands
// for each entry whatever lies between them; an entry is read whole only
// when it is asked for, which for one record's or one batch's entries its
// text tells, as grep finds a line. A long journal is never held.
#include "journal/journal_history.h"

#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "journal/journal_lines.h"
#include "journal/outcome_table.h"
#include "records/quoted_input.h"

namespace {

// The most outcomes a read keeps for entries still to come. An entry's
// outcome follows it within its group, so that few are kept at once; only
// a damaged journal holds outcomes of no entry, and past this many the
// oldest kept half are let go.
constexpr std::size_t kMostOutcomesKept = std::size_t{1} << 16;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Where text holds needle at, as a line of the needle's entry holds it: a
// needle that ends in a digit (a record's number) is followed by no digit.
bool HoldsAt(std::string_view text, std::string_view needle, std::size_t at) {
  return !IsDigit(needle.back()) || at + needle.size() >= text.size() || !IsDigit(text[at + needle.size()]);
}

bool Holds(std::string_view text, const std::vector<std::string>& needles) {
  for (const std::string& needle : needles) {
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) {
      if (HoldsAt(text, needle, at)) return true;
    }
  }
  return false;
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

std::vector<std::string> FilterNeedles(const HistoryFilter& filter) {
  if (filter.record > 0) return {"\"record\":" + std::to_string(filter.record)};
  if (!filter.batch.empty()) return {"\"batch\":\"" + filter.batch + "\""};
  return {};
}

class JournalHistory::NewestFirst {
 public:
  NewestFirst(JournalHistory& journal, const NewestFirstRead& how, const std::function<bool(JournalEntry&)>& take,
              HistoryRead& read)
      : journal_(journal), how_(how), take_(take), read_(read) {}

  // The lines of one chunk that starts at from, from its end back; the part
  // before its first line feed runs on into the chunk before it. False to
  // stop.
  bool Chunk(std::string_view chunk, off_t from) {
    FindNeedles(chunk);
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
        if (!piece.empty()) going = TakeLine(piece, lineStart, HoldsNeedle(feed + 1, lineEnd));
      } else {
        const std::string line = JoinedPieces(piece, carry_);
        going = TakeLine(line, lineStart, how_.needles.empty() || Holds(line, how_.needles));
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

  // The first line read, with no line feed before it (the journal's first
  // line, or the one at which the read stops).
  void AtFirstLine(off_t at) {
    if (carried_ == 0) return;
    if (last_) {
      journal_.CutEnd(read_, carried_);
    } else if (overlong_) {
      Long(at);
    } else {
      const std::string line = JoinedPieces({}, carry_);
      TakeLine(line, at, how_.needles.empty() || Holds(line, how_.needles));
    }
  }

 private:
  // The time of an outcome's line, which the journal writes right after
  // its id; looked for anywhere in a line that has it elsewhere.
  static std::string_view TimeAfterId(std::string_view text, const LineStart& line) {
    constexpr std::string_view kTime = "\",\"time\":\"";
    const auto at = static_cast<std::size_t>(line.id.data() + line.id.size() - text.data());
    if (text.substr(at, kTime.size()) != kTime) return OutcomeTimeOf(text);
    const std::size_t end = text.find('"', at + kTime.size());
    return end == std::string_view::npos ? OutcomeTimeOf(text) : text.substr(at + kTime.size(), end - at - kTime.size());
  }

  // The places in chunk that hold a needle, in order.
  void FindNeedles(std::string_view chunk) {
    hits_.clear();
    for (const std::string& needle : how_.needles) {
      for (std::size_t at = 0; at + needle.size() <= chunk.size();) {
        const void* found = ::memmem(chunk.data() + at, chunk.size() - at, needle.data(), needle.size());
        if (found == nullptr) break;
        at = static_cast<std::size_t>(static_cast<const char*>(found) - chunk.data());
        if (HoldsAt(chunk, needle, at)) hits_.push_back(at);
        ++at;
      }
    }
    std::sort(hits_.begin(), hits_.end());
  }

  // Whether the chunk's bytes [begin, end) hold a needle (every line does
  // when there is none); the lines are asked from the last back.
  bool HoldsNeedle(std::size_t begin, std::size_t end) {
    if (how_.needles.empty()) return true;
    while (!hits_.empty() && hits_.back() >= end) hits_.pop_back();
    return !hits_.empty() && hits_.back() >= begin;
  }

  // One whole line, from the newest back, and whether it holds a needle;
  // false to stop.
  bool TakeLine(std::string_view text, off_t offset, bool asked) {
    LineStart line;
    if (!PeekStart(text, line)) return Other(text, offset, asked);
    const std::uint64_t key = line.idValue;
    if (line.isOutcome) {
      // The last outcome appended is the first met: it stands. One of a
      // word this program does not know is damaged.
      JournalOutcome outcome{};
      if (JournalOutcomeFromName(line.word, outcome)) {
        if (outcomes_.Insert(key, outcome, met_++, TimeAfterId(text, line)) &&
            outcomes_.size() > kMostOutcomesKept) {
          outcomes_.LetOldestHalfGo();
        }
      } else if (how_.needles.empty()) {
        Damaged(offset);
      }
      return true;
    }
    if (!asked || !how_.whole) {
      outcomes_.Take(key);
      if (!asked) return true;
      JournalEntry entry;
      entry.id = line.id;
      entry.lineAt = offset;
      return take_(entry);
    }
    JournalEntry entry;
    if (!EntryFromLine(text, line.id, entry)) {
      // A cut append that a start settled since has its outcome after it:
      // that is no news. (The outcome stays for a whole line of that id
      // before it, as a read from the start gives it to that one.)
      if (!outcomes_.Holds(key)) Damaged(offset);
      return true;
    }
    OutcomeTable::Kept kept{};
    if (outcomes_.Take(key, &kept, &entry.outcomeTime)) entry.outcome = kept.outcome;
    entry.lineAt = offset;
    if (!how_.keepImages) DropImages(entry);
    return take_(entry);
  }

  // A line that does not start as an entry or an outcome.
  bool Other(std::string_view text, off_t offset, bool asked) {
    if (IsCutBeforeId(text)) return true;
    if (how_.needles.empty() ? TrimMarkTime(text, read_.trimmedBefore) : IsTrimMark(text)) return true;
    if (asked) Damaged(offset);
    return true;
  }

  void Damaged(off_t offset) { read_.damagedAt.push_back(offset); }

  void Long(off_t offset) {
    // Whether a line too long to be held holds a needle is not known: it
    // is said only where every line is asked for.
    if (how_.needles.empty()) journal_.PassedOver(read_, offset);
  }

  JournalHistory& journal_;
  const NewestFirstRead& how_;
  const std::function<bool(JournalEntry&)>& take_;
  HistoryRead& read_;
  OutcomeTable outcomes_;
  std::uint64_t met_ = 0;
  std::vector<std::size_t> hits_;  // of the chunk under way, those not yet passed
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
  NewestFirstRead how;
  how.needles = FilterNeedles(filter);
  how.chunkBytes = chunkBytes;
  ReadNewestFirst(
      how, [&](JournalEntry& entry) { return !OfFilter(entry, filter) || take(entry); }, read);
}

void JournalHistory::ReadNewestFirst(const NewestFirstRead& how, const std::function<bool(JournalEntry&)>& take,
                                     HistoryRead& read) {
  if (std::string why; !EntryParserReady(why)) {
    read.error = ELIBACC;
    read.problems.push_back(file_.QuotedName() + " was not read: " + why);
    return;
  }
  off_t size = 0;
  if (!SizeNow(size, read)) return;
  read.end = size;
  read.generation = file_.generation();
  // A read of some lines may never reach the first, the trim's mark.
  if (!how.needles.empty()) ReadTrimMark(size, read);
  NewestFirst reader(*this, how, take, read);
  bool going = true;
  const off_t stopAt = std::clamp<off_t>(how.stopAt, 0, size);
  const auto chunk = [&](std::string_view text, off_t from) { return going = reader.Chunk(text, from); };
  if (!ReadBackward(size, stopAt, std::max<std::size_t>(how.chunkBytes, 1), read, chunk)) return;
  if (going) reader.AtFirstLine(stopAt);
  NameDamagedLines(read);
}

bool JournalHistory::ReadEntryAt(off_t at, std::uint64_t generation, JournalEntry& entry) {
  if (file_.generation() != generation || at < 0) return false;
  if (std::string why; !EntryParserReady(why)) return false;
  // Most lines are short: a first read of a few KiB, then more for a
  // longer one, up to the longest the journal reads.
  std::vector<char> bytes;
  for (std::size_t length = 4096;; length *= 4) {
    bytes.resize(std::min(length, JournalFile::kMaxLineBytes + 1));
    const ssize_t got = file_.ReadUpTo(at, bytes.data(), bytes.size());
    if (got <= 0) return false;
    const std::string_view text(bytes.data(), static_cast<std::size_t>(got));
    const std::size_t feed = text.find('\n');
    if (feed != std::string_view::npos) {
      LineStart line;
      const std::string_view whole = text.substr(0, feed);
      if (!PeekStart(whole, line) || line.isOutcome || !EntryFromLine(whole, line.id, entry)) return false;
      DropImages(entry);
      entry.lineAt = at;
      return true;
    }
    if (static_cast<std::size_t>(got) < bytes.size() || bytes.size() > JournalFile::kMaxLineBytes) return false;
  }
}

bool JournalHistory::ReadBackward(off_t size, off_t stopAt, std::size_t chunkBytes, HistoryRead& read,
                                  const std::function<bool(std::string_view text, off_t from)>& take) {
  std::vector<char> chunk;
  const std::uint64_t generation = file_.generation();
  for (off_t end = size; end > stopAt;) {
    const off_t from = std::max<off_t>(stopAt, end - static_cast<off_t>(chunkBytes));
    if (file_.generation() != generation) {
      // A write made meanwhile (an undo's, say) found a trim's new file in
      // the journal's place: offsets of the old one mean nothing in it.
      read.error = ESTALE;
      read.problems.push_back(file_.QuotedName() + " was trimmed while it was read; not read whole");
      return false;
    }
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

void JournalHistory::ReadTrimMark(off_t size, HistoryRead& read) {
  std::vector<char> chunk;
  if (!file_.ReadSpan(0, static_cast<std::size_t>(std::min<off_t>(size, 256)), chunk)) return;
  const std::string_view first(chunk.data(), chunk.size());
  const std::size_t feed = first.find('\n');
  if (feed != std::string_view::npos) TrimMarkTime(first.substr(0, feed), read.trimmedBefore);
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

// One record's or one batch's entries read newest first: they are a few
// among many, found by their text as grep finds a line, and only their
// lines are read whole, each with the outcome that follows it.
#include "journal/journal_matching.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "journal/journal_lines.h"

namespace {

// Finds every place of needle in text, a searcher made once for it.
class Needle {
 public:
  explicit Needle(std::string text) : text_(std::move(text)), searcher_(text_.begin(), text_.end()) {}
  const std::string& text() const { return text_; }
  // Where needle is in text from at on, or npos.
  std::size_t Locate(std::string_view text, std::size_t at) const {
    if (at >= text.size()) return std::string_view::npos;
    const auto found = std::search(text.begin() + static_cast<long>(at), text.end(), searcher_);
    return found == text.end() ? std::string_view::npos : static_cast<std::size_t>(found - text.begin());
  }

 private:
  std::string text_;
  std::boyer_moore_horspool_searcher<std::string::const_iterator> searcher_;
};

// The last outcome of entry appended after offset from (of a journal of
// size bytes), looked for in the window that holds the first.
void FindOutcome(JournalFile& file, JournalEntry& entry, off_t from, off_t size) {
  // An outcome follows its entry, most often within its group: the first
  // window that holds one holds the last one appended too, but for a start
  // that settled the entry much later.
  constexpr std::size_t kWindow = std::size_t{1} << 20;
  constexpr std::size_t kOverlap = 256;  // an outcome line's length, and more
  const Needle needle("\"entry\":\"" + entry.id + "\",\"time\":\"");
  std::vector<char> window;
  for (off_t at = from; at < size;) {
    const auto length = static_cast<std::size_t>(std::min<off_t>(size - at, static_cast<off_t>(kWindow)));
    if (!file.ReadSpan(at, length, window)) return;
    const std::string_view text(window.data(), window.size());
    bool found = false;
    for (std::size_t hit = needle.Locate(text, 0); hit != std::string_view::npos; hit = needle.Locate(text, hit + 1)) {
      const std::size_t start = hit == 0 ? 0 : text.rfind('\n', hit - 1) + 1;
      const std::size_t end = text.find('\n', hit);
      if (end == std::string_view::npos) break;
      std::string id;
      std::string word;
      bool isOutcome = false;
      JournalOutcome outcome{};
      if (PeekLine(text.substr(start, end - start), id, isOutcome, word) && isOutcome && id == entry.id &&
          JournalOutcomeFromName(word, outcome)) {
        entry.outcome = outcome;
        entry.outcomeTime = std::string(OutcomeTimeOf(text.substr(start, end - start)));
        found = true;
      }
    }
    if (found || length < kWindow) return;
    at += static_cast<off_t>(kWindow - kOverlap);
  }
}

// A line that holds the filter's text, at offset of a journal of size
// bytes: its entry (with its outcome) to take when it is the filter's;
// false when take says stop.
bool MatchedLine(JournalFile& file, std::string_view text, off_t offset, off_t size, const HistoryFilter& filter,
                 const std::function<bool(JournalEntry&)>& take, HistoryRead& read) {
  if (text.size() > JournalFile::kMaxLineBytes) {
    read.longAt.push_back(offset);
    return true;
  }
  // A line that starts as an outcome is one, whatever follows, as every
  // reader takes it.
  std::string peekedId;
  std::string peekedWord;
  bool peekedOutcome = false;
  const bool named = PeekLine(text, peekedId, peekedOutcome, peekedWord);
  if (named && peekedOutcome) return true;
  JournalEntry entry;
  if (!named || !EntryFromLine(text, peekedId, entry)) {
    // A cut append that a start settled since has its outcome after it:
    // that is no news.
    if (IsCutBeforeId(text) || IsTrimMark(text)) return true;
    if (named) {
      JournalEntry cut;
      cut.id = peekedId;
      FindOutcome(file, cut, offset + static_cast<off_t>(text.size()) + 1, size);
      if (cut.outcome != JournalOutcome::none) return true;
    }
    read.damagedAt.push_back(offset);
    return true;
  }
  if (!OfFilter(entry, filter)) return true;
  FindOutcome(file, entry, offset + static_cast<off_t>(text.size()) + 1, size);
  DropImages(entry);
  return take(entry);
}

// The trim's mark, when the journal (of size bytes) starts with one, into
// read.
void ReadTrimMark(JournalFile& file, off_t size, HistoryRead& read) {
  std::vector<char> chunk;
  if (!file.ReadSpan(0, static_cast<std::size_t>(std::min<off_t>(size, 256)), chunk)) return;
  const std::string_view first(chunk.data(), chunk.size());
  const std::size_t feed = first.find('\n');
  if (feed != std::string_view::npos) TrimMarkTime(first.substr(0, feed), read.trimmedBefore);
}

// The lines that hold the needle, chunk by chunk from the end back; a line
// the chunk's start cuts goes whole with the chunk before.
class MatchingNewestFirst {
 public:
  MatchingNewestFirst(JournalHistory& journal, const HistoryFilter& filter, const std::function<bool(JournalEntry&)>& take,
                      HistoryRead& read, off_t size)
      : journal_(journal),
        filter_(filter),
        take_(take),
        read_(read),
        size_(size),
        needle_(filter.record > 0 ? "\"record\":" + std::to_string(filter.record) + ","
                                  : "\"batch\":\"" + filter.batch + "\"") {}

  // The chunk that starts at from; false to stop.
  bool Chunk(std::string_view text, off_t from) {
    const std::size_t lastFeed = text.rfind('\n');
    if (lastFeed == std::string_view::npos) return RunsOn(text, from);
    if (last_) {
      // The journal's end: what follows its last line feed is cut.
      const std::size_t cut = text.size() - lastFeed - 1 + tailLength_;
      if (cut > 0) journal_.CutEnd(read_, cut);
      tail_.clear();
      tailLength_ = 0;
      last_ = false;
    } else if (tailLength_ > 0 && tailLength_ + text.size() - lastFeed - 1 <= JournalFile::kMaxLineBytes) {
      // The line that ran on into the newer chunk, whole now. (A line
      // longer than a line may be is passed over, as no line of the
      // filter's: whether it holds the needle is not known.)
      const std::string line = JoinedPieces(text.substr(lastFeed + 1), tail_);
      if (!Matched(line, from + static_cast<off_t>(lastFeed + 1))) return false;
    }
    // The whole lines of the chunk: from after its first line feed (or its
    // start, for the journal's first chunk) to its last line feed.
    const std::size_t firstFeed = text.find('\n');
    const std::size_t begin = from == 0 ? 0 : firstFeed + 1;
    std::vector<std::pair<std::size_t, std::size_t>> lines;  // start and end of each line that holds it
    for (std::size_t hit = needle_.Locate(text, begin); hit != std::string_view::npos && hit < lastFeed;) {
      const std::size_t start = hit == 0 ? 0 : text.rfind('\n', hit - 1) + 1;
      const std::size_t lineEnd = text.find('\n', hit);
      if (start >= begin) lines.emplace_back(start, lineEnd);
      hit = needle_.Locate(text, lineEnd + 1);
    }
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
      const std::string_view piece = text.substr(line->first, line->second - line->first);
      if (!MatchedLine(journal_.file(), piece, from + static_cast<off_t>(line->first), size_, filter_, take_, read_)) {
        return false;
      }
    }
    tail_.clear();
    tailLength_ = begin == 0 ? 0 : firstFeed;
    if (tailLength_ > 0) tail_.emplace_back(text.substr(0, firstFeed));
    return true;
  }

  void AtFirstLine() {
    if (last_ && size_ > 0) journal_.CutEnd(read_, static_cast<std::size_t>(size_));  // not one line feed in it
  }

 private:
  // A chunk in which no line ends: all of it belongs to the line under way.
  bool RunsOn(std::string_view text, off_t from) {
    tailLength_ += text.size();
    if (tailLength_ <= JournalFile::kMaxLineBytes) {
      tail_.emplace_back(text);
    } else {
      std::vector<std::string>().swap(tail_);
    }
    if (from == 0 && !last_ && tailLength_ <= JournalFile::kMaxLineBytes) return Matched(JoinedPieces({}, tail_), 0);
    return true;
  }

  bool Matched(const std::string& line, off_t at) {
    return needle_.Locate(line, 0) == std::string_view::npos || MatchedLine(journal_.file(), line, at, size_, filter_, take_, read_);
  }

  JournalHistory& journal_;
  const HistoryFilter& filter_;
  const std::function<bool(JournalEntry&)>& take_;
  HistoryRead& read_;
  const off_t size_;
  const Needle needle_;
  // The bytes of the line under way, from newer chunks, newest first; and
  // their count, kept or not.
  std::vector<std::string> tail_;
  std::size_t tailLength_ = 0;
  bool last_ = true;
};

}  // namespace

void ReadMatchingNewestFirst(JournalHistory& history, const HistoryFilter& filter,
                             const std::function<bool(JournalEntry&)>& take, HistoryRead& read,
                             std::size_t chunkBytes) {
  off_t size = 0;
  if (!history.SizeNow(size, read)) return;
  ReadTrimMark(history.file(), size, read);  // a trim's mark is the first line
  MatchingNewestFirst reader(history, filter, take, read, size);
  bool going = true;
  const auto chunk = [&](std::string_view text, off_t from) { return going = reader.Chunk(text, from); };
  if (!history.ReadBackward(size, chunkBytes, read, chunk)) return;
  if (going) reader.AtFirstLine();
  history.NameDamagedLines(read);
}

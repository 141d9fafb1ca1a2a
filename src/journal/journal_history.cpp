// The journal read newest first, as history shows it: from the end back to
// the start, a chunk at a time, keeping only the entries asked for and the
// outcomes whose entries are still to come (which are near: an entry's
// outcome follows it within its group). A long journal is never held, and
// only the lines of the entries asked for are parsed whole.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "journal/journal.h"
#include "journal/journal_lines.h"
#include "records/quoted_input.h"

namespace {

std::uint64_t IdValue(std::string_view id) {
  std::uint64_t value = 0;
  for (const char c : id) value = value * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  return value;
}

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


// A line from its first piece and the pieces after it, newest first.
std::string Joined(std::string_view first, const std::vector<std::string>& after) {
  std::string line(first);
  for (auto piece = after.rbegin(); piece != after.rend(); ++piece) line += *piece;
  return line;
}

}  // namespace

class Journal::NewestFirst {
 public:
  NewestFirst(Journal& journal, const HistoryFilter& filter, const std::function<bool(JournalEntry&)>& take,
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
      } else if (overlong_ || piece.size() + carried_ > kMaxLineBytes) {
        Long(lineStart);
      } else if (carry_.empty()) {
        if (!piece.empty()) going = Line(piece, lineStart);
      } else {
        going = Line(Joined(piece, carry_), lineStart);
      }
      carry_.clear();
      carried_ = 0;
      overlong_ = false;
      lineEnd = feed;
      if (!going) return false;
    }
    // The start of a line that began in an earlier chunk.
    carried_ += lineEnd;
    if (overlong_ || carried_ > kMaxLineBytes) {
      overlong_ = true;
      std::vector<std::string>().swap(carry_);
    } else if (lineEnd > 0) {
      carry_.emplace_back(chunk.substr(0, lineEnd));
    }
    return true;
  }

  // The journal's first line, with no line feed before it.
  void Finish() {
    if (carried_ == 0) return;
    if (last_) {
      journal_.CutEnd(read_, carried_);
    } else if (overlong_) {
      Long(0);
    } else {
      Line(Joined({}, carry_), 0);
    }
  }

 private:
  struct Outcome {
    JournalOutcome outcome;
    std::string time;
  };

  // One whole line, from the newest back; false to stop.
  bool Line(std::string_view text, off_t offset) {
    bool isOutcome = false;
    if (PeekLine(text, id_, isOutcome, word_)) {
      JournalOutcome outcome{};
      if (isOutcome) {
        // The last outcome appended is the first met: it stands. One of a
        // word this program does not know is damaged.
        if (JournalOutcomeFromName(word_, outcome)) {
          outcomes_.emplace(IdValue(id_), Outcome{outcome, std::string(OutcomeTimeOf(text))});
        } else {
          Damaged(offset);
        }
        return true;
      }
      const auto found = outcomes_.find(IdValue(id_));
      if (!MayMatch(text, filter_)) {
        if (found != outcomes_.end()) outcomes_.erase(found);
        return true;
      }
      return Entry(text, offset, found);
    }
    return Other(text, offset);
  }

  void Damaged(off_t offset) { read_.damagedAt.push_back(offset); }

  void Long(off_t offset) {
    read_.problems.push_back("journal " + QuotedInput(journal_.path_) + ": a line of more than 1 MiB was passed over");
    read_.longAt.push_back(offset);
  }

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
    if (!EntryOfBase(entry, filter_.users, filter_.file) || (filter_.record > 0 && entry.record != filter_.record) ||
        (!filter_.batch.empty() && entry.batch != filter_.batch)) {
      return true;
    }
    DropImages(entry);
    return take_(entry);
  }

  bool Other(std::string_view text, off_t offset) {
    if (IsCutBeforeId(text)) return true;
    if (IsTrimMark(text)) {
      const JournalJson line = JournalJson::parse(text.begin(), text.end(), nullptr, false);
      if (line.is_object() && line["trimmed"].is_string()) {
        read_.trimmedBefore = line["trimmed"].get<std::string>();
        return true;
      }
    }
    Damaged(offset);
    return true;
  }

  Journal& journal_;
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

bool Journal::SizeNow(off_t& size, HistoryRead& read) {
  // What is there now: appends after it are not read, and a trim renames
  // another file over the journal, leaving this one as it is.
  if (!Lock(LOCK_SH)) {
    read.error = errno;
    read.problems.push_back("the journal " + QuotedInput(path_) + " could not be locked for reading: " + std::strerror(errno));
    return false;
  }
  struct stat st {};
  const bool known = ::fstat(fd_, &st) == 0;
  const int statError = errno;
  Unlock();
  if (!known) {
    read.error = statError;
    read.problems.push_back("journal " + QuotedInput(path_) + " could not be read: " + std::strerror(statError));
    return false;
  }
  size = st.st_size;
  return true;
}

void Journal::ReadNewestFirst(const HistoryFilter& filter, const std::function<bool(JournalEntry&)>& take,
                              HistoryRead& read, std::size_t chunkBytes) {
  // One record's or one batch's entries are a few among many: found by
  // their text, as grep finds a line, and only they are read whole.
  if (filter.record > 0 || !filter.batch.empty()) return ReadMatchingNewestFirst(filter, take, read, chunkBytes);
  off_t size = 0;
  if (!SizeNow(size, read)) return;
  NewestFirst reader(*this, filter, take, read);
  bool going = true;
  const auto chunk = [&](std::string_view text, off_t from) { return going = reader.Chunk(text, from); };
  if (!ReadBackward(size, chunkBytes, read, chunk)) return;
  if (going) reader.Finish();
  NameDamagedLines(read);
}

bool Journal::ReadBackward(off_t size, std::size_t chunkBytes, HistoryRead& read,
                           const std::function<bool(std::string_view text, off_t from)>& take) {
  std::vector<char> chunk;
  for (off_t end = size; end > 0;) {
    const off_t from = std::max<off_t>(0, end - static_cast<off_t>(chunkBytes));
    if (!ReadSpan(from, static_cast<std::size_t>(end - from), chunk)) {
      read.error = errno;
      read.problems.push_back("journal " + QuotedInput(path_) + " could not be read: " + std::strerror(errno));
      return false;
    }
    if (!take(std::string_view(chunk.data(), chunk.size()), from)) return true;
    end = from;
  }
  return true;
}

void Journal::CutEnd(HistoryRead& read, std::size_t bytes) {
  read.cutEnd = true;
  read.problems.push_back("journal " + QuotedInput(path_) + " ends in a cut line (" + std::to_string(bytes) +
                          " bytes), read up to the last whole one");
}

void Journal::NameDamagedLines(HistoryRead& read) {
  // The lines are named by their number, as a reader from the start names
  // them: counted only when there is one to name.
  std::vector<std::pair<off_t, bool>> named;  // offset, too long
  for (const off_t at : read.damagedAt) named.emplace_back(at, false);
  for (const off_t at : read.longAt) named.emplace_back(at, true);
  if (named.empty()) return;
  std::erase_if(read.problems, [](const std::string& problem) { return problem.ends_with("was passed over"); });
  std::sort(named.begin(), named.end());
  std::vector<char> chunk(std::size_t{1} << 20);
  std::size_t lines = 0;
  off_t offset = 0;
  std::size_t next = 0;
  while (next < named.size()) {
    const ssize_t n = ops_.Pread(fd_, chunk.data(), chunk.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n && next < named.size(); ++i) {
      while (next < named.size() && named[next].first == offset + i) {
        const std::string number = std::to_string(lines + 1);
        read.problems.push_back("journal " + QuotedInput(path_) + ": line " + number +
                                (named[next].second ? " is longer than 1 MiB and was skipped"
                                                    : " is damaged and was skipped"));
        ++next;
      }
      if (chunk[static_cast<std::size_t>(i)] == '\n') ++lines;
    }
    offset += n;
  }
}

namespace {

// Finds every place of needle in text, a searcher made once for it.
class Needle {
 public:
  explicit Needle(std::string text) : text_(std::move(text)), searcher_(text_.begin(), text_.end()) {}
  const std::string& text() const { return text_; }
  // Where needle is in text from at on, or npos.
  std::size_t Find(std::string_view text, std::size_t at) const {
    if (at >= text.size()) return std::string_view::npos;
    const auto found = std::search(text.begin() + static_cast<long>(at), text.end(), searcher_);
    return found == text.end() ? std::string_view::npos : static_cast<std::size_t>(found - text.begin());
  }

 private:
  std::string text_;
  std::boyer_moore_horspool_searcher<std::string::const_iterator> searcher_;
};

}  // namespace

bool Journal::ReadSpan(off_t from, std::size_t length, std::vector<char>& bytes) {
  bytes.resize(length);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ops_.Pread(fd_, bytes.data() + done, length - done, from + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;  // it ended early
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void Journal::FindOutcome(JournalEntry& entry, off_t from, off_t size) {
  // An outcome follows its entry, most often within its group: the first
  // window that holds one holds the last one appended too, but for a start
  // that settled the entry much later.
  constexpr std::size_t kWindow = std::size_t{1} << 20;
  constexpr std::size_t kOverlap = 256;  // an outcome line's length, and more
  const Needle needle("\"entry\":\"" + entry.id + "\",\"time\":\"");
  std::vector<char> window;
  for (off_t at = from; at < size;) {
    const auto length = static_cast<std::size_t>(std::min<off_t>(size - at, static_cast<off_t>(kWindow)));
    if (!ReadSpan(at, length, window)) return;
    const std::string_view text(window.data(), window.size());
    bool found = false;
    for (std::size_t hit = needle.Find(text, 0); hit != std::string_view::npos; hit = needle.Find(text, hit + 1)) {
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

// The lines that hold the needle, chunk by chunk from the end back; a line
// the chunk's start cuts goes whole with the chunk before.
class Journal::MatchingNewestFirst {
 public:
  MatchingNewestFirst(Journal& journal, const HistoryFilter& filter, const std::function<bool(JournalEntry&)>& take,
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
    } else if (tailLength_ > 0 && tailLength_ + text.size() - lastFeed - 1 <= kMaxLineBytes) {
      // The line that ran on into the newer chunk, whole now. (A line
      // longer than a line may be is passed over, as no line of the
      // filter's: whether it holds the needle is not known.)
      const std::string line = Joined(text.substr(lastFeed + 1), tail_);
      if (!Matched(line, from + static_cast<off_t>(lastFeed + 1))) return false;
    }
    // The whole lines of the chunk: from after its first line feed (or its
    // start, for the journal's first chunk) to its last line feed.
    const std::size_t firstFeed = text.find('\n');
    const std::size_t begin = from == 0 ? 0 : firstFeed + 1;
    std::vector<std::pair<std::size_t, std::size_t>> lines;  // start and end of each line that holds it
    for (std::size_t hit = needle_.Find(text, begin); hit != std::string_view::npos && hit < lastFeed;) {
      const std::size_t start = hit == 0 ? 0 : text.rfind('\n', hit - 1) + 1;
      const std::size_t lineEnd = text.find('\n', hit);
      if (start >= begin) lines.emplace_back(start, lineEnd);
      hit = needle_.Find(text, lineEnd + 1);
    }
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
      const std::string_view piece = text.substr(line->first, line->second - line->first);
      if (!journal_.MatchedLine(piece, from + static_cast<off_t>(line->first), size_, filter_, take_, read_)) {
        return false;
      }
    }
    tail_.clear();
    tailLength_ = begin == 0 ? 0 : firstFeed;
    if (tailLength_ > 0) tail_.emplace_back(text.substr(0, firstFeed));
    return true;
  }

  void Finish() {
    if (last_ && size_ > 0) journal_.CutEnd(read_, static_cast<std::size_t>(size_));  // not one line feed in it
  }

 private:
  // A chunk in which no line ends: all of it belongs to the line under way.
  bool RunsOn(std::string_view text, off_t from) {
    tailLength_ += text.size();
    if (tailLength_ <= kMaxLineBytes) {
      tail_.emplace_back(text);
    } else {
      std::vector<std::string>().swap(tail_);
    }
    if (from == 0 && !last_ && tailLength_ <= kMaxLineBytes) return Matched(Joined({}, tail_), 0);
    return true;
  }

  bool Matched(const std::string& line, off_t at) {
    return needle_.Find(line, 0) == std::string_view::npos || journal_.MatchedLine(line, at, size_, filter_, take_, read_);
  }

  Journal& journal_;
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

void Journal::ReadTrimMark(off_t size, HistoryRead& read) {
  std::vector<char> chunk;
  if (!ReadSpan(0, static_cast<std::size_t>(std::min<off_t>(size, 256)), chunk)) return;
  const std::string_view first(chunk.data(), chunk.size());
  const std::size_t feed = first.find('\n');
  if (feed != std::string_view::npos && IsTrimMark(first.substr(0, feed))) {
    const JournalJson line = JournalJson::parse(first.begin(), first.begin() + static_cast<long>(feed), nullptr, false);
    if (line.is_object() && line["trimmed"].is_string()) read.trimmedBefore = line["trimmed"].get<std::string>();
  }
}

void Journal::ReadMatchingNewestFirst(const HistoryFilter& filter, const std::function<bool(JournalEntry&)>& take,
                                      HistoryRead& read, std::size_t chunkBytes) {
  off_t size = 0;
  if (!SizeNow(size, read)) return;
  ReadTrimMark(size, read);  // a trim's mark is the first line
  MatchingNewestFirst reader(*this, filter, take, read, size);
  bool going = true;
  const auto chunk = [&](std::string_view text, off_t from) { return going = reader.Chunk(text, from); };
  if (!ReadBackward(size, chunkBytes, read, chunk)) return;
  if (going) reader.Finish();
  NameDamagedLines(read);
}

bool Journal::MatchedLine(std::string_view text, off_t offset, off_t size, const HistoryFilter& filter,
                          const std::function<bool(JournalEntry&)>& take, HistoryRead& read) {
  if (text.size() > kMaxLineBytes) {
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
      FindOutcome(cut, offset + static_cast<off_t>(text.size()) + 1, size);
      if (cut.outcome != JournalOutcome::none) return true;
    }
    read.damagedAt.push_back(offset);
    return true;
  }
  if (!EntryOfBase(entry, filter.users, filter.file) || (filter.record > 0 && entry.record != filter.record) ||
      (!filter.batch.empty() && entry.batch != filter.batch)) {
    return true;
  }
  FindOutcome(entry, offset + static_cast<off_t>(text.size()) + 1, size);
  DropImages(entry);
  return take(entry);
}

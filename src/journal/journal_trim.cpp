// Trimming the journal: the settled entries older than a time, and their
// outcomes, are left out of a copy of the journal that is then renamed over
// it, under its exclusive lock. An entry without an outcome is never left
// out: a start may still have to settle it. Whoever holds the old journal
// open finds the new one at its next lock (see JournalFile::Lock).
#include "journal/journal_trim.h"

#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "journal/journal_lines.h"
#include "os/file_io.h"
#include "records/quoted_input.h"

namespace {

using Going = std::function<void(std::string_view id, std::string_view time)>;

// The time an entry's line gives, read from the start of the line, where
// this journal writes it; empty when it is not there.
std::string_view LineTime(std::string_view line) {
  constexpr std::string_view kTime = "\"time\":\"";
  const std::size_t at = line.substr(0, 120).find(kTime);
  if (at == std::string_view::npos) return {};
  const std::size_t start = at + kTime.size();
  const std::size_t end = line.find('"', start);
  return end == std::string_view::npos ? std::string_view() : line.substr(start, end - start);
}

bool Contains(const std::vector<std::uint64_t>& sorted, std::uint64_t value) {
  return std::binary_search(sorted.begin(), sorted.end(), value);
}

// The trimmed journal as it is written (to fd), a MiB at a time, or with
// fd -1 only counted.
class TrimCopy {
 public:
  TrimCopy(SystemCalls& calls, int fd) : calls_(calls), fd_(fd) {}
  bool Add(std::string_view text) {
    counted_ += text.size();
    if (fd_ < 0) return true;
    buffer_.append(text);
    return buffer_.size() < (1U << 20) || Flush();
  }
  std::uint64_t counted() const { return counted_; }
  bool Flush() {
    if (fd_ < 0) return true;
    if (!WriteAll(calls_, fd_, buffer_)) return false;
    buffer_.clear();
    return true;
  }

 private:
  SystemCalls& calls_;
  int fd_;
  std::string buffer_;
  std::uint64_t counted_ = 0;
};

// Why a trim's read of the journal did not reach its end.
std::string ReadFailure(const JournalFile& file, const JournalFile::ScanEnd& end) {
  return "the journal " + QuotedInput(file.path()) + (end.unlocked ? " could not be locked: " : " could not be read: ") +
         std::strerror(end.error);
}

// The entries that go (sorted ids): older than before, and with an outcome
// somewhere that every reader takes (not one of a word it does not know). A journal that cannot be read to its end lets none go (error
// set): what was not read may hold the outcomes.
bool EntriesGoing(JournalFile& file, const std::string& before, std::vector<std::uint64_t>& going,
                  std::string& error) {
  std::vector<std::uint64_t> old;
  std::vector<std::uint64_t> settled;
  std::string id;
  std::string word;
  std::vector<std::string> problems;
  const JournalFile::ScanEnd end = file.ScanLines(
      JournalFile::ScanStart{},
      [&](std::string_view text, std::size_t, off_t) {
        bool isOutcome = false;
        if (!PeekLine(text, id, isOutcome, word)) return;
        if (JournalOutcome outcome{}; isOutcome && JournalOutcomeFromName(word, outcome)) {
          settled.push_back(EntryIdValue(id));
        } else if (isOutcome) {
          return;
        } else if (const std::string_view time = LineTime(text); !time.empty() && time < before) {
          old.push_back(EntryIdValue(id));
        }
      },
      problems);
  if (!end.whole()) {
    error = ReadFailure(file, end);
    return false;
  }
  std::sort(settled.begin(), settled.end());
  for (const std::uint64_t entry : old) {
    if (Contains(settled, entry)) going.push_back(entry);
  }
  std::sort(going.begin(), going.end());
  return true;
}

// The lines a trim keeps into copy, under a lock the caller holds (the
// entries that go told to plan, if given); false when a line could not be
// written, or the journal could not be read to its end (error set: a copy
// without the rest would lose it).
bool KeepLines(JournalFile& file, const std::string& before, const std::vector<std::uint64_t>& going,
               JournalTrimResult& result, TrimCopy& copy, const Going* plan, std::string& error) {
  bool ok = copy.Add(TrimMarkLine(before) + "\n");
  std::string id;
  std::string word;
  std::vector<std::string> problems;
  std::string cut;
  const JournalFile::ScanEnd end = file.ScanLines(
      JournalFile::ScanStart{},
      [&](std::string_view text, std::size_t, off_t) {
        bool isOutcome = false;
        const bool named = PeekLine(text, id, isOutcome, word);
        if (named && Contains(going, EntryIdValue(id))) {
          if (!isOutcome) {
            ++result.entries;
            if (plan != nullptr) (*plan)(id, LineTime(text));
          }
          return;
        }
        if (!named && (IsCutBeforeId(text) || IsTrimMark(text))) return;  // nothing to keep of them
        if (!isOutcome && named) ++result.kept;
        ok = ok && copy.Add(text) && copy.Add("\n");
      },
      problems, &cut, false);
  if (!end.whole()) {
    error = ReadFailure(file, end);
    return false;
  }
  // A line a crash cut stays as it was, for the next start to settle.
  return ok && copy.Add(cut);
}

// The copy of a trim, under the exclusive lock, renamed over the journal.
bool CopyKept(JournalFile& file, const std::string& before, const std::vector<std::uint64_t>& going,
              JournalTrimResult& result, std::string& error) {
  SystemCalls& calls = file.calls();
  const std::string fresh = file.path() + ".trim";
  calls.Unlink(fresh.c_str());
  const int fd = calls.Open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd < 0) {
    error = "cannot make " + QuotedInput(fresh) + ": " + std::strerror(errno);
    return false;
  }
  struct stat old {};
  file.FileStatus(old);
  TrimCopy copy(calls, fd);
  std::string unread;
  const bool ok = KeepLines(file, before, going, result, copy, nullptr, unread) && copy.Flush() && SyncAll(calls, fd);
  const int saved = errno;
  calls.Close(fd);
  struct stat now {};
  if (!ok || calls.Stat(fresh.c_str(), now) != 0 || !file.ReplaceWith(fresh)) {
    error = !unread.empty() ? unread
                            : "cannot write the trimmed journal " + QuotedInput(fresh) + ": " +
                                  std::strerror(ok ? errno : saved);
    calls.Unlink(fresh.c_str());
    return false;
  }
  result.bytes = old.st_size > now.st_size ? static_cast<std::uint64_t>(old.st_size - now.st_size) : 0;
  return true;
}

}  // namespace

bool TrimJournal(JournalFile& file, const std::string& before, JournalTrimResult& result, std::string& error) {
  std::vector<std::uint64_t> going;
  if (!EntriesGoing(file, before, going, error)) return false;
  if (!file.Lock(LOCK_EX)) {
    error = "the journal " + QuotedInput(file.path()) + " could not be locked: " + std::strerror(errno);
    return false;
  }
  const bool done = CopyKept(file, before, going, result, error);
  file.Unlock();
  return done;
}

bool PlanJournalTrim(JournalFile& file, const std::string& before, JournalTrimResult& result, std::string& error,
                     const Going& going) {
  std::vector<std::uint64_t> goes;
  if (!EntriesGoing(file, before, goes, error)) return false;
  if (!file.Lock(LOCK_SH)) {
    error = "the journal " + file.path() + " could not be locked: " + std::strerror(errno);
    return false;
  }
  struct stat old {};
  file.FileStatus(old);
  TrimCopy count(file.calls(), -1);
  const bool counted = KeepLines(file, before, goes, result, count, &going, error);
  file.Unlock();
  if (!counted) return false;
  const auto size = static_cast<std::uint64_t>(old.st_size);
  result.bytes = size > count.counted() ? size - count.counted() : 0;
  return true;
}

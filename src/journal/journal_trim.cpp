// Trimming the journal: the settled entries older than a time, and their
// outcomes, are left out of a copy of the journal that is then renamed over
// it, under its exclusive lock. An entry without an outcome is never left
// out: a start may still have to settle it. Whoever holds the old journal
// open finds the new one at its next lock (see Journal::Lock).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "journal/journal.h"
#include "journal/journal_lines.h"
#include "journal/journal_trust.h"
#include "records/quoted_input.h"

namespace {

std::uint64_t IdValue(const std::string& id) { return std::stoull(id, nullptr, 16); }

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

}  // namespace

// The trimmed journal as it is written (to fd), or with fd -1 only
// counted.
class Journal::TrimCopy {
 public:
  explicit TrimCopy(int fd) : fd_(fd) {}
  bool Add(std::string_view text) {
    counted_ += text.size();
    if (fd_ < 0) return true;
    buffer_.append(text);
    return buffer_.size() < (1U << 20) || Flush();
  }
  std::uint64_t counted() const { return counted_; }
  bool Flush() {
    if (fd_ < 0) return true;
    std::string_view rest = buffer_;
    while (!rest.empty()) {
      const ssize_t n = ::write(fd_, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = ENOSPC;
        return false;
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    buffer_.clear();
    return true;
  }

 private:
  int fd_;
  std::string buffer_;
  std::uint64_t counted_ = 0;
};

bool Journal::Trim(const std::string& before, TrimResult& result, std::string& error) {
  return Trim(before, result, error, nullptr);
}

bool Journal::PlanTrim(const std::string& before, TrimResult& result, std::string& error,
                       const std::function<void(std::string_view id, std::string_view time)>& going) {
  return Trim(before, result, error, &going);
}

bool Journal::Trim(const std::string& before, TrimResult& result, std::string& error,
                   const std::function<void(std::string_view, std::string_view)>* plan) {
  // Which entries go: older than before, and with an outcome somewhere.
  std::vector<std::uint64_t> old;
  std::vector<std::uint64_t> settled;
  std::string id;
  std::string word;
  std::vector<std::string> problems;
  ScanLines(
      ScanStart{},
      [&](std::string_view text, std::size_t, off_t) {
        bool isOutcome = false;
        if (!PeekLine(text, id, isOutcome, word)) return;
        if (isOutcome) {
          settled.push_back(IdValue(id));
        } else if (const std::string_view time = LineTime(text); !time.empty() && time < before) {
          old.push_back(IdValue(id));
        }
      },
      problems);
  std::sort(settled.begin(), settled.end());
  std::vector<std::uint64_t> going;
  for (const std::uint64_t entry : old) {
    if (Contains(settled, entry)) going.push_back(entry);
  }
  std::vector<std::uint64_t>().swap(old);
  std::vector<std::uint64_t>().swap(settled);
  std::sort(going.begin(), going.end());
  if (plan != nullptr) {
    if (!Lock(LOCK_SH)) {
      error = "the journal " + path_ + " could not be locked: " + std::strerror(errno);
      return false;
    }
    CountKept(before, going, result, *plan);
    Unlock();
    return true;
  }
  if (!Lock(LOCK_EX)) {
    error = "the journal " + QuotedInput(path_) + " could not be locked: " + std::strerror(errno);
    return false;
  }
  const bool done = CopyKept(before, going, result, error);
  Unlock();
  if (done) WriteCheckpoint();  // of the new journal, which the lock finds
  return done;
}

bool Journal::KeepLines(const std::string& before, const std::vector<std::uint64_t>& going, TrimResult& result,
                        TrimCopy& copy, const std::function<void(std::string_view, std::string_view)>* plan) {
  bool ok = copy.Add(TrimMarkLine(before) + "\n");
  std::string id;
  std::string word;
  std::vector<std::string> problems;
  std::string cut;
  ScanLines(
      ScanStart{},
      [&](std::string_view text, std::size_t, off_t) {
        bool isOutcome = false;
        const bool named = PeekLine(text, id, isOutcome, word);
        if (named && std::binary_search(going.begin(), going.end(), IdValue(id))) {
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
  // A line a crash cut stays as it was, for the next start to settle.
  return ok && copy.Add(cut);
}

void Journal::CountKept(const std::string& before, const std::vector<std::uint64_t>& going, TrimResult& result,
                        const std::function<void(std::string_view, std::string_view)>& plan) {
  struct stat old {};
  ::fstat(fd_, &old);
  TrimCopy count(-1);
  KeepLines(before, going, result, count, &plan);
  const auto size = static_cast<std::uint64_t>(old.st_size);
  result.bytes = size > count.counted() ? size - count.counted() : 0;
}

bool Journal::CopyKept(const std::string& before, const std::vector<std::uint64_t>& going, TrimResult& result,
                       std::string& error) {
  const std::string fresh = path_ + ".trim";
  ::unlink(fresh.c_str());
  const int fd = ops_.Open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd < 0) {
    error = "cannot make " + QuotedInput(fresh) + ": " + std::strerror(errno);
    return false;
  }
  struct stat old {};
  ::fstat(fd_, &old);
  TrimCopy copy(fd);
  bool ok = KeepLines(before, going, result, copy, nullptr) && copy.Flush() && ::fsync(fd) == 0;
  const int saved = errno;
  ops_.Close(fd);
  struct stat now {};
  if (!ok || ::stat(fresh.c_str(), &now) != 0 || ::rename(fresh.c_str(), path_.c_str()) != 0) {
    error = "cannot write the trimmed journal " + QuotedInput(fresh) + ": " + std::strerror(ok ? errno : saved);
    ::unlink(fresh.c_str());
    return false;
  }
  const std::string dir = JournalDirectoryOf(path_);
  const int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  result.bytes = old.st_size > now.st_size ? static_cast<std::uint64_t>(old.st_size - now.st_size) : 0;
  return true;
}

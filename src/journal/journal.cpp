#include "journal/journal.h"

#include "journal/journal_lines.h"
#include "journal/journal_trust.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <nlohmann/json.hpp>
#include <random>

#include "records/field_codec.h"
#include "records/user_record.h"
#include "records/quoted_input.h"

using Json = JournalJson;

int JournalFileOps::Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int JournalFileOps::Close(int fd) { return ::close(fd); }
ssize_t JournalFileOps::Write(int fd, const void* buffer, std::size_t count) { return ::write(fd, buffer, count); }
ssize_t JournalFileOps::Pread(int fd, void* buffer, std::size_t count, off_t offset) {
  return ::pread(fd, buffer, count, offset);
}
int JournalFileOps::Fdatasync(int fd) { return ::fdatasync(fd); }
int JournalFileOps::Fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int JournalFileOps::Flock(int fd, int operation) { return ::flock(fd, operation | LOCK_NB); }

std::int64_t JournalFileOps::NowMs() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void JournalFileOps::PauseMs(int milliseconds) {
  struct timespec pause {};
  pause.tv_sec = milliseconds / 1000;
  pause.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

JournalFileOps& JournalFileOps::Posix() {
  static JournalFileOps posix;
  return posix;
}

namespace {

// Makes a new journal's name durable with the file, so that an entry made
// durable later cannot vanish with its directory entry.
void SyncDirectory(const std::string& dir) {
  const int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

std::string Refusal(const std::string& path, const std::string& phrase) {
  return "journal " + QuotedInput(path) + " " + phrase + "; not used";
}

}  // namespace

std::unique_ptr<Journal> Journal::Open(const std::string& path, std::string& error, JournalFileOps& ops,
                                       const JournalOwners& owners, std::string* brief) {
  return OpenAs(path, true, error, ops, owners, brief);
}

std::unique_ptr<Journal> Journal::OpenToRead(const std::string& path, std::string& error, JournalFileOps& ops,
                                             const JournalOwners& owners) {
  error.clear();
  return OpenAs(path, false, error, ops, owners, nullptr);
}

int Journal::OpenOrMake(const std::string& path, int flags, bool writing, JournalFileOps& ops, bool& created) {
  // Made if missing (to write), else opened; a journal removed between the
  // two tries is made again (a few times at most).
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 8; ++tries) {
    if (writing) {
      fd = ops.Open(path.c_str(), flags | O_CREAT | O_EXCL, 0600);
      if (fd >= 0) {
        created = true;
        break;
      }
      if (errno == EINTR) continue;
      if (errno != EEXIST) break;
    }
    fd = ops.Open(path.c_str(), flags, 0);
    if (fd < 0 && errno != EINTR && !(writing && errno == ENOENT)) break;
  }
  return fd;
}

std::unique_ptr<Journal> Journal::OpenAs(const std::string& path, bool writing, std::string& error,
                                         JournalFileOps& ops, const JournalOwners& owners, std::string* brief) {
  auto refuse = [&](const std::string& phrase, const std::string& shortPhrase) -> std::unique_ptr<Journal> {
    error = Refusal(path, phrase);
    if (brief != nullptr) *brief = shortPhrase;
    return nullptr;
  };
  const std::string dir = JournalDirectoryOf(path);
  const int flags = (writing ? O_RDWR | O_APPEND : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
  if (writing) {
    // A journal is made only where nobody else could have put one first.
    const JournalDistrust place = JudgeJournalDirectory(dir, owners);
    if (place.any()) return refuse(place.phrase, place.brief);
  }
  bool created = false;
  const int fd = OpenOrMake(path, flags, writing, ops, created);
  if (fd < 0) {
    if (!writing && errno == ENOENT) return nullptr;  // no journal yet: nothing to read
    if (errno == ELOOP) return refuse("is a symbolic link", "tarvik.journal is a symbolic link");
    if (errno == EISDIR) return refuse("is not a regular file", "tarvik.journal is not a regular file");
    error = "cannot open journal " + QuotedInput(path) + ": " + std::strerror(errno);
    if (brief != nullptr) *brief = std::string("tarvik.journal cannot be opened (") + std::strerror(errno) + ")";
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = "cannot look at journal " + QuotedInput(path) + ": " + std::strerror(errno);
    if (brief != nullptr) *brief = "tarvik.journal cannot be looked at";
    ops.Close(fd);
    return nullptr;
  }
  const JournalDistrust distrust = JudgeJournalFile(st, dir, owners);
  if (distrust.any()) {
    ops.Close(fd);
    return refuse(distrust.phrase, distrust.brief);
  }
  // It holds record bytes, passwords among them: for its owner only. A
  // reader changes nothing, and only takes what the writers made private.
  if (writing && (st.st_mode & 077) != 0 && ops.Fchmod(fd, 0600) != 0) {
    const std::string why = std::strerror(errno);
    ops.Close(fd);
    return refuse("could not be made private (mode 0600): " + why, "tarvik.journal cannot be made private");
  }
  if (created) SyncDirectory(dir);
  return std::unique_ptr<Journal>(new Journal(ops, fd, path, writing, owners));
}

Journal::Journal(JournalFileOps& ops, int fd, std::string path, bool writing, const JournalOwners& owners)
    : ops_(ops), fd_(fd), path_(std::move(path)), writing_(writing), owners_(owners) {}

Journal::~Journal() {
  // Outcomes still owed get one more try: the disk may have room again.
  if (!owed_.empty()) {
    std::string error;
    AppendLine("", false, error);
  }
  ops_.Close(fd_);
}

bool Journal::Lock(int operation) {
  // One wait for the lock, however many times the journal is replaced
  // meanwhile: each replacement is followed to the file the path names then.
  const std::int64_t deadline = ops_.NowMs() + kLockWaitMs;
  for (;;) {
    if (!LockOpenFile(operation, deadline)) return false;
    // A trim renames a new journal over the old one while it holds the
    // old one's lock: once that lock is had, the path may name the new
    // file, and the old one is no journal any more. Only the lock of the
    // file the path names, looked at while it is held, is the journal's
    // (no trim can rename another over it until it is let go). A journal
    // that was moved away, leaving no file at the path, is kept.
    struct stat open {};
    struct stat named {};
    if (::fstat(fd_, &open) != 0 || ::stat(path_.c_str(), &named) != 0 ||
        (open.st_dev == named.st_dev && open.st_ino == named.st_ino)) {
      return true;
    }
    Unlock();
    if (ops_.NowMs() >= deadline) {
      errno = EWOULDBLOCK;  // replaced again and again for the whole wait
      return false;
    }
    std::string error;
    std::unique_ptr<Journal> fresh = OpenAs(path_, writing_, error, ops_, owners_, nullptr);
    if (!fresh) {
      errno = EACCES;
      return false;
    }
    std::swap(fd_, fresh->fd_);
    ++generation_;
  }
}

bool Journal::LockOpenFile(int operation, std::int64_t deadline) {
  int pause = 1;
  for (;;) {
    if (ops_.Flock(fd_, operation) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return false;
    if (ops_.NowMs() >= deadline) return false;
    ops_.PauseMs(pause);
    pause = std::min(pause * 2, 50);
  }
}

void Journal::Unlock() {
  while (ops_.Flock(fd_, LOCK_UN) != 0 && errno == EINTR) {
  }
}

bool Journal::WriteWhole(std::string_view line, std::size_t* written) {
  for (;;) {
    const ssize_t n = ops_.Write(fd_, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    if (written != nullptr) *written = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (n == static_cast<ssize_t>(line.size())) return true;
    if (n >= 0) errno = ENOSPC;  // a short write to a regular file: the disk is full
    return false;
  }
}

void Journal::Owe(const std::vector<std::string>& ids, JournalOutcome outcome) {
  for (const std::string& id : ids) owed_.emplace_back(id, outcome);
}

bool Journal::AppendLine(std::string lines, bool durable, std::string& error, std::size_t* linesAt,
                         std::size_t* written) {
  if (linesAt != nullptr) *linesAt = 0;
  if (written != nullptr) *written = 0;
  if (!Lock(LOCK_EX)) {
    const int saved = errno;
    error = "the journal " + QuotedInput(path_) + " could not be locked: " + std::strerror(saved);
    errno = saved;
    return false;
  }
  // A line that a crash cut short is closed first, so that this one starts
  // a line of its own; then come the outcomes owed.
  std::string line;
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && st.st_size > 0) {
    char last = '\n';
    if (ops_.Pread(fd_, &last, 1, st.st_size - 1) == 1 && last != '\n') line.push_back('\n');
  }
  if (!owed_.empty()) {
    const std::string now = UtcNow();
    for (const auto& [id, outcome] : owed_) line += OutcomeLine(id, outcome, now) + '\n';
  }
  if (linesAt != nullptr) *linesAt = line.size();
  line += lines;
  bool ok = WriteWhole(line, written);
  if (ok && durable) {
    for (;;) {
      if (ops_.Fdatasync(fd_) == 0) break;
      if (errno != EINTR) {
        ok = false;
        break;
      }
    }
  }
  const int saved = errno;
  Unlock();
  // Owed outcomes that reached the file whole (or cut, to be ended by the
  // next append) are told: one told twice says the same.
  if (ok) owed_.clear();
  if (!ok) error = "the journal " + QuotedInput(path_) + " could not be written: " + std::strerror(saved);
  errno = saved;
  return ok;
}

bool Journal::Append(JournalEntry& entry, std::string& error) {
  return AppendEntries(std::span<JournalEntry>(&entry, 1), error);
}

bool Journal::AppendEntries(std::span<JournalEntry> entries, std::string& error) {
  std::string lines;
  const std::string now = UtcNow();
  std::vector<std::size_t> starts;
  starts.reserve(entries.size());
  for (JournalEntry& entry : entries) {
    entry.id = FreshId();
    entry.time = now;
    entry.outcome = JournalOutcome::none;
    starts.push_back(lines.size());
    lines += EntryLine(entry);
    lines += '\n';
  }
  std::size_t linesAt = 0;
  std::size_t written = 0;
  if (AppendLine(std::move(lines), true, error, &linesAt, &written)) return true;
  // Refused: no record of them is written. Those whose line began in the
  // file (whole but not made durable, or cut short) are owed their outcome.
  const int saved = errno;
  std::vector<std::string> begun;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    if (linesAt + starts[k] < written) begun.push_back(entries[k].id);
  }
  Owe(begun, JournalOutcome::notWritten);
  errno = saved;
  return false;
}

bool Journal::Mark(const std::string& id, JournalOutcome outcome, std::string& error) {
  return MarkAll({id}, outcome, error);
}

bool Journal::MarkAll(const std::vector<std::string>& ids, JournalOutcome outcome, std::string& error) {
  if (ids.empty()) return true;
  std::string lines;
  const std::string now = UtcNow();
  for (const std::string& id : ids) {
    lines += OutcomeLine(id, outcome, now);
    lines += '\n';
  }
  if (AppendLine(std::move(lines), false, error)) return true;
  const int saved = errno;
  Owe(ids, outcome);
  errno = saved;
  return false;
}

std::string Journal::FreshEntryId() { return FreshId(); }

// The lines of the journal's bytes as they are read a chunk at a time: each
// whole line to take, a line longer than a line may be passed over as it
// streams by (never held), the start of a line that runs on past a chunk
// kept for the next.
class Journal::LineSplitter {
 public:
  LineSplitter(const std::string& path, ScanStart from, const LineTaker& take, std::vector<std::string>& problems)
      : path_(path), take_(take), problems_(problems), lineNumber_(from.line), wholeEnd_(from.offset) {}

  // The chunk's bytes, which begin at offset.
  void Feed(const char* chunk, std::size_t size, off_t offset) {
    const char* begin = chunk;
    const char* end = chunk + size;
    while (begin < end) {
      const auto* newline =
          static_cast<const char*>(std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
      if (newline == nullptr) {
        Keep(begin, end);
        break;
      }
      Line(begin, newline);
      begin = newline + 1;
      wholeEnd_ = offset + (begin - chunk);
    }
  }

  bool cut() const { return !pending_.empty() || overlong_; }
  std::string& pending() { return pending_; }
  off_t wholeEnd() const { return wholeEnd_; }
  std::size_t lineNumber() const { return lineNumber_; }

 private:
  // A line that ends at end, begun at begin or in a chunk before.
  void Line(const char* begin, const char* end) {
    ++lineNumber_;
    if (pending_.empty() && !overlong_) {
      if (static_cast<std::size_t>(end - begin) > kMaxLineBytes) {
        overlong_ = true;
      } else if (end != begin) {
        take_(std::string_view(begin, static_cast<std::size_t>(end - begin)), lineNumber_, wholeEnd_);
      }
    } else {
      Keep(begin, end);
      if (!overlong_) take_(pending_, lineNumber_, wholeEnd_);
      pending_.clear();
    }
    if (overlong_) {
      problems_.push_back("journal " + QuotedInput(path_) + ": line " + std::to_string(lineNumber_) + " is longer than " +
                          std::to_string(kMaxLineBytes >> 20) + " MiB and was skipped");
      overlong_ = false;
    }
  }

  void Keep(const char* begin, const char* end) {
    if (overlong_) return;
    if (pending_.size() + static_cast<std::size_t>(end - begin) > kMaxLineBytes) {
      overlong_ = true;
      std::string().swap(pending_);
      return;
    }
    pending_.append(begin, end);
  }

  const std::string& path_;
  const LineTaker& take_;
  std::vector<std::string>& problems_;
  std::string pending_;    // the start of a line that runs on past the chunk
  bool overlong_ = false;  // the line under way is longer than a line may be: passed over
  std::size_t lineNumber_;
  off_t wholeEnd_;  // just after the last whole line: where the next line starts
};

off_t Journal::ScanLines(ScanStart from, const LineTaker& take, std::vector<std::string>& problems,
                         std::string* cutLine, bool lock) {
  if (lock && !Lock(LOCK_SH)) {
    problems.push_back("the journal " + QuotedInput(path_) + " could not be locked for reading: " + std::strerror(errno));
    return from.offset;
  }
  // An offset in another file of the journal (one a trim has replaced
  // since) means nothing in this one.
  if (from.generation != 0 && from.generation != generation_) from = ScanStart{};
  LineSplitter lines(path_, from, take, problems);
  std::vector<char> chunk(1 << 16);
  off_t offset = from.offset;
  for (;;) {
    const ssize_t n = ops_.Pread(fd_, chunk.data(), chunk.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      problems.push_back("journal " + QuotedInput(path_) + " could not be read: " + std::strerror(errno));
      break;
    }
    if (n == 0) break;
    lines.Feed(chunk.data(), static_cast<std::size_t>(n), offset);
    offset += n;
  }
  if (lock) Unlock();
  if (lines.cut()) {
    problems.push_back("journal " + QuotedInput(path_) + " ends in a cut line (" + std::to_string(offset - lines.wholeEnd()) +
                       " bytes), read up to the last whole one");
    if (cutLine != nullptr) *cutLine = std::move(lines.pending());
  }
  cutBytes_ = static_cast<std::size_t>(offset - lines.wholeEnd());
  lastLine_ = lines.lineNumber();
  return lines.wholeEnd();
}

bool Journal::CloseCutLine(off_t wholeEnd, std::size_t cutBytes, std::string& error) {
  if (!Lock(LOCK_EX)) {
    error = "the journal " + QuotedInput(path_) + " could not be locked: " + std::strerror(errno);
    return false;
  }
  // Only the cut that was read is closed: an append that came since has
  // closed it itself.
  struct stat st {};
  bool ok = true;
  if (::fstat(fd_, &st) == 0 && st.st_size > wholeEnd && st.st_size == wholeEnd + static_cast<off_t>(cutBytes)) {
    char last = '\n';
    if (ops_.Pread(fd_, &last, 1, st.st_size - 1) == 1 && last != '\n') {
      ok = WriteWhole("\n");
      if (!ok) error = "the journal " + QuotedInput(path_) + " could not be written: " + std::strerror(errno);
    }
  }
  Unlock();
  return ok;
}


// The id of the entry a line that this journal wrote is about, and whether
// the line is an outcome (its word in word), read from the start of the
// line alone; false for a line that does not start as the journal starts
// its lines.
bool PeekLine(std::string_view line, std::string& id, bool& isOutcome, std::string& word) {
  constexpr std::string_view kEntry = "{\"entry\":\"";
  constexpr std::string_view kOutcome = "{\"outcome\":\"";
  constexpr std::string_view kThenEntry = "\",\"entry\":\"";
  std::size_t at = 0;
  if (line.substr(0, kEntry.size()) == kEntry) {
    isOutcome = false;
    at = kEntry.size();
  } else if (line.substr(0, kOutcome.size()) == kOutcome) {
    isOutcome = true;
    const std::size_t wordEnd = line.find('"', kOutcome.size());
    if (wordEnd == std::string_view::npos || line.substr(wordEnd, kThenEntry.size()) != kThenEntry) return false;
    word = line.substr(kOutcome.size(), wordEnd - kOutcome.size());
    at = wordEnd + kThenEntry.size();
  } else {
    return false;
  }
  const std::size_t idEnd = line.find('"', at);
  if (idEnd == std::string_view::npos || !IsEntryId(line.substr(at, idEnd - at))) return false;
  id = line.substr(at, idEnd - at);
  return true;
}



// Whether text is what the journal writes up to an id, cut short before
// the id's closing quote: an append a crash cut before it said which entry
// it was about, ended since with a line feed. It announced nothing, and
// was told when it was found cut.
bool IsCutBeforeId(std::string_view text) {
  auto cutAfter = [&](std::string_view start) {
    if (text.size() <= start.size()) return start.substr(0, text.size()) == text;
    if (text.substr(0, start.size()) != start || text.size() > start.size() + 16) return false;
    const std::string_view digits = text.substr(start.size());
    return std::all_of(digits.begin(), digits.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  };
  if (text.empty()) return false;
  if (cutAfter("{\"entry\":\"")) return true;
  for (const OutcomeWord& w : OutcomeWords()) {
    if (cutAfter(std::string("{\"outcome\":\"") + w.word + "\",\"entry\":\"")) return true;
  }
  return false;
}



bool Journal::TakeLine(std::string_view text, std::size_t lineNumber, JournalContents& contents,
                       std::unordered_map<std::string, std::size_t>& byId,
                       const std::function<bool(JournalEntry&)>* keep) {
  // What a line is, the start of the line says, as every reader of the
  // journal takes it: an outcome by its word and its entry's id (a crash
  // may cut it after them), an entry by its id and then read whole.
  std::string id;
  std::string word;
  bool isOutcome = false;
  if (PeekLine(text, id, isOutcome, word)) {
    JournalOutcome outcome{};
    if (isOutcome && JournalOutcomeFromName(word, outcome)) {
      const auto found = byId.find(id);
      if (found != byId.end()) {
        JournalEntry& entry = contents.entries[found->second];
        entry.outcome = outcome;
        entry.outcomeTime = std::string(OutcomeTimeOf(text));
      }
      return true;
    }
    if (!isOutcome && TakeEntry(text, id, contents, byId, keep)) return true;
  } else if (IsCutBeforeId(text)) {
    return true;
  } else if (IsTrimMark(text)) {
    // A trim's mark: the entries before its time are no longer here.
    const Json line = Json::parse(text.begin(), text.end(), nullptr, false);
    if (line.is_object() && line["trimmed"].is_string()) {
      contents.trimmedBefore = line["trimmed"].get<std::string>();
      return true;
    }
  }
  contents.problems.push_back("journal " + QuotedInput(path_) + ": line " + std::to_string(lineNumber) +
                              " is damaged and was skipped");
  return false;
}

bool Journal::TakeEntry(std::string_view text, std::string_view id, JournalContents& contents,
                        std::unordered_map<std::string, std::size_t>& byId,
                        const std::function<bool(JournalEntry&)>* keep) {
  JournalEntry entry;
  if (!EntryFromLine(text, id, entry)) return false;
  if (keep != nullptr && !(*keep)(entry)) return true;
  if (!byId.emplace(entry.id, contents.entries.size()).second) return false;  // the same id twice
  contents.entries.push_back(std::move(entry));
  return true;
}

JournalContents Journal::Read() { return Read(nullptr); }

JournalContents Journal::Read(const std::function<bool(JournalEntry&)>& keep, off_t from, std::uint64_t generation) {
  JournalContents contents;
  std::unordered_map<std::string, std::size_t> byId;
  std::vector<std::string> problems;
  const std::function<bool(JournalEntry&)>* kept = keep ? &keep : nullptr;
  // A damaged entry or outcome that has a whole outcome of the same entry
  // after it was an append cut by a crash and settled since: that is no
  // news, and it is not named.
  std::unordered_map<std::string, std::vector<std::size_t>> damagedById;
  std::vector<bool> settledProblem;
  std::string id;
  std::string word;
  contents.end = ScanLines(
      ScanStart{from, 0, generation},
      [&](std::string_view text, std::size_t lineNumber, off_t) {
        const bool taken = TakeLine(text, lineNumber, contents, byId, kept);
        settledProblem.resize(contents.problems.size(), false);
        bool isOutcome = false;
        if (!PeekLine(text, id, isOutcome, word)) return;
        if (!taken) {
          damagedById[id].push_back(contents.problems.size() - 1);
        } else if (isOutcome) {
          const auto found = damagedById.find(id);
          if (found == damagedById.end()) return;
          for (const std::size_t problem : found->second) settledProblem[problem] = true;
          damagedById.erase(found);
        }
      },
      problems);
  std::size_t left = 0;
  for (std::size_t i = 0; i < contents.problems.size(); ++i) {
    if (settledProblem[i]) continue;
    if (left != i) contents.problems[left] = std::move(contents.problems[i]);
    ++left;
  }
  contents.problems.resize(left);
  contents.problems.insert(contents.problems.end(), problems.begin(), problems.end());
  contents.cutBytes = cutBytes_;
  contents.generation = generation_;
  return contents;
}

namespace {

// The record number an entry's line gives, read from its text: the first
// "record" key, which no JSON string can hold unescaped; 0 when there is
// none. Only a guess, to find the lines worth reading whole.
std::int32_t RecordNumberOf(std::string_view line) {
  constexpr std::string_view kRecord = "\"record\":";
  const std::size_t at = line.find(kRecord);
  if (at == std::string_view::npos) return 0;
  std::int64_t number = 0;
  for (std::size_t i = at + kRecord.size(); i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    number = number * 10 + (line[i] - '0');
    if (number > INT32_MAX) return 0;
  }
  return static_cast<std::int32_t>(number);
}

}  // namespace

JournalContents Journal::ReadUnsettled() {
  // Most lines are settled entries and their outcomes: those are told
  // apart by the start of the line, and only the lines of entries left
  // without an outcome are read whole. An entry's text is kept only until
  // its outcome comes, which is the next line or nearly.
  // An entry that a later entry of its record follows is read whole with
  // the first such (they are few: a write of a record comes after its
  // outcome, but where a crash or a refusal left none).
  struct Waiting {
    std::string id;
    std::string text;
    std::size_t lineNumber;
    bool settled;
    std::int32_t record;
    std::string followedBy;
    std::uint64_t followerCheckBefore = 0;
  };
  std::vector<Waiting> waiting;
  std::unordered_map<std::string, std::size_t> waitingById;
  std::unordered_map<std::int32_t, std::vector<std::size_t>> openByRecord;  // not settled, not yet followed
  // A waiting entry read whole, with this read's own contents, for comparing
  // bases; empty id when damaged.
  auto whole = [](const Waiting& w) {
    JournalEntry entry;
    if (!EntryFromLine(w.text, w.id, entry)) entry.id.clear();
    return entry;
  };
  std::string cutLine;
  JournalContents contents;
  std::unordered_map<std::string, std::size_t> byId;
  std::vector<std::string> problems;
  std::string id;
  std::string word;
  const ScanStart start = CheckpointStart();
  contents.start = start.offset;
  contents.end = ScanLines(
      start,
      [&](std::string_view text, std::size_t lineNumber, off_t) {
        bool isOutcome = false;
        JournalOutcome outcome{};
        if (!PeekLine(text, id, isOutcome, word) || (isOutcome && !JournalOutcomeFromName(word, outcome))) {
          TakeLine(text, lineNumber, contents, byId);
          return;
        }
        if (isOutcome) {
          const auto found = waitingById.find(id);
          if (found != waitingById.end() && !waiting[found->second].settled) {
            Waiting& w = waiting[found->second];
            w.settled = true;
            std::string().swap(w.text);
            if (const auto open = openByRecord.find(w.record); open != openByRecord.end()) {
              std::erase(open->second, found->second);
              if (open->second.empty()) openByRecord.erase(open);
            }
          }
          return;
        }
        const std::int32_t record = RecordNumberOf(text);
        if (const auto open = openByRecord.find(record); open != openByRecord.end()) {
          JournalEntry later;
          if (EntryFromLine(text, id, later)) {
            std::erase_if(open->second, [&](std::size_t k) {
              Waiting& w = waiting[k];
              const JournalEntry earlier = whole(w);
              if (earlier.id.empty() || earlier.record != later.record ||
                  !EntryOfBase(later, earlier.users, earlier.file)) {
                return false;
              }
              w.followedBy = later.id;
              w.followerCheckBefore = later.checkBefore;
              return true;
            });
            if (open->second.empty()) openByRecord.erase(open);
          }
        }
        if (waitingById.emplace(id, waiting.size()).second) {
          openByRecord[record].push_back(waiting.size());
          waiting.push_back({id, std::string(text), lineNumber, false, record, {}, 0});
        }
      },
      problems, &cutLine);
  for (const Waiting& w : waiting) {
    if (w.settled) continue;
    if (!TakeLine(w.text, w.lineNumber, contents, byId)) {
      contents.damagedIds.push_back(w.id);
    } else if (const auto found = byId.find(w.id); found != byId.end()) {
      contents.entries[found->second].followedBy = w.followedBy;
      contents.entries[found->second].followerCheckBefore = w.followerCheckBefore;
    }
  }
  // An entry cut at the journal's end: its append never finished, so the
  // write it announced never began. (A cut outcome leaves its entry
  // unsettled, to be judged from the record.)
  bool isOutcome = false;
  if (PeekLine(cutLine, id, isOutcome, word) && !isOutcome && waitingById.count(id) == 0) {
    contents.damagedIds.push_back(id);
  }
  contents.problems.insert(contents.problems.end(), problems.begin(), problems.end());
  contents.cutBytes = cutBytes_;
  contents.generation = generation_;
  return contents;
}

bool Journal::SettledSince(const std::string& id, off_t from, std::uint64_t generation) {
  bool settled = false;
  std::vector<std::string> problems;
  std::string lineId;
  std::string word;
  ScanLines(
      ScanStart{from, 0, generation},
      [&](std::string_view text, std::size_t, off_t) {
        bool isOutcome = false;
        JournalOutcome outcome{};
        if (PeekLine(text, lineId, isOutcome, word) && isOutcome && lineId == id &&
            JournalOutcomeFromName(word, outcome)) {
          settled = true;
        }
      },
      problems);
  return settled;
}


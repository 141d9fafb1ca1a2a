#include "journal/journal_file.h"

#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "os/file_io.h"
#include "os/paths.h"
#include "records/quoted_input.h"

namespace {

std::string Refusal(const std::string& path, const std::string& phrase) {
  return "journal " + QuotedInput(path) + " " + phrase + "; not used";
}

}  // namespace

int JournalFile::OpenOrMake(const std::string& path, int flags, bool writing, SystemCalls& calls, bool& created) {
  // Made if missing (to write), else opened; a journal removed between the
  // two tries is made again (a few times at most).
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 8; ++tries) {
    if (writing) {
      fd = calls.Open(path.c_str(), flags | O_CREAT | O_EXCL, 0600);
      if (fd >= 0) {
        created = true;
        break;
      }
      if (errno == EINTR) continue;
      if (errno != EEXIST) break;
    }
    fd = calls.Open(path.c_str(), flags, 0);
    if (fd < 0 && errno != EINTR && !(writing && errno == ENOENT)) break;
  }
  return fd;
}

std::unique_ptr<JournalFile> JournalFile::Open(const std::string& path, bool writing, std::string& error,
                                               SystemCalls& calls, const JournalOwners& owners, std::string* brief) {
  auto refuse = [&](const std::string& phrase, const std::string& shortPhrase) -> std::unique_ptr<JournalFile> {
    error = Refusal(path, phrase);
    if (brief != nullptr) *brief = shortPhrase;
    return nullptr;
  };
  const std::string dir = DirectoryOf(path);
  const int flags = (writing ? O_RDWR | O_APPEND : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
  if (writing) {
    // A journal is made only where nobody else could have put one first.
    const JournalDistrust place = JudgeJournalDirectory(calls, dir, owners);
    if (place.any()) return refuse(place.phrase, place.brief);
  }
  bool created = false;
  const int fd = OpenOrMake(path, flags, writing, calls, created);
  if (fd < 0) {
    if (!writing && errno == ENOENT) return nullptr;  // no journal yet: nothing to read
    if (errno == ELOOP) return refuse("is a symbolic link", "tarvik.journal is a symbolic link");
    if (errno == EISDIR) return refuse("is not a regular file", "tarvik.journal is not a regular file");
    error = "cannot open journal " + QuotedInput(path) + ": " + std::strerror(errno);
    if (brief != nullptr) *brief = std::string("tarvik.journal cannot be opened (") + std::strerror(errno) + ")";
    return nullptr;
  }
  struct stat st {};
  if (calls.Fstat(fd, st) != 0) {
    error = "cannot look at journal " + QuotedInput(path) + ": " + std::strerror(errno);
    if (brief != nullptr) *brief = "tarvik.journal cannot be looked at";
    calls.Close(fd);
    return nullptr;
  }
  const JournalDistrust distrust = JudgeJournalFile(calls, st, dir, owners);
  if (distrust.any()) {
    calls.Close(fd);
    return refuse(distrust.phrase, distrust.brief);
  }
  // It holds record bytes, passwords among them: for its owner only. A
  // reader changes nothing, and only takes what the writers made private.
  if (writing && (st.st_mode & 077) != 0 && calls.Fchmod(fd, 0600) != 0) {
    const std::string why = std::strerror(errno);
    calls.Close(fd);
    return refuse("could not be made private (mode 0600): " + why, "tarvik.journal cannot be made private");
  }
  // A new journal's name is made durable with the file, so that an entry
  // made durable later cannot vanish with its directory entry.
  if (created) SyncDirectory(calls, dir);
  return std::unique_ptr<JournalFile>(new JournalFile(calls, fd, path, writing, owners));
}

JournalFile::JournalFile(SystemCalls& calls, int fd, std::string path, bool writing, const JournalOwners& owners)
    : calls_(calls), fd_(fd), path_(std::move(path)), writing_(writing), owners_(owners) {}

JournalFile::~JournalFile() { calls_.Close(fd_); }

std::string JournalFile::QuotedName() const { return "journal " + QuotedInput(path_); }

bool JournalFile::PathNamesOpenFile() {
  // A journal that was moved away, leaving no file at the path, is kept.
  struct stat open {};
  struct stat named {};
  return calls_.Fstat(fd_, open) != 0 || calls_.Stat(path_.c_str(), named) != 0 ||
         (open.st_dev == named.st_dev && open.st_ino == named.st_ino);
}

bool JournalFile::Lock(int operation) {
  // One wait for the lock, however many times the journal is replaced
  // meanwhile: each replacement is followed to the file the path names then.
  const std::int64_t deadline = calls_.NowMs() + kLockWaitMs;
  for (;;) {
    if (!LockOpenFile(operation, deadline)) return false;
    // A trim renames a new journal over the old one while it holds the
    // old one's lock: once that lock is had, the path may name the new
    // file, and the old one is no journal any more. Only the lock of the
    // file the path names, looked at while it is held, is the journal's
    // (no trim can rename another over it until it is let go).
    if (PathNamesOpenFile()) return true;
    Unlock();
    if (calls_.NowMs() >= deadline) {
      errno = EWOULDBLOCK;  // replaced again and again for the whole wait
      return false;
    }
    std::string error;
    std::unique_ptr<JournalFile> fresh = Open(path_, writing_, error, calls_, owners_, nullptr);
    if (!fresh) {
      errno = EACCES;
      return false;
    }
    std::swap(fd_, fresh->fd_);
    ++generation_;
  }
}

bool JournalFile::LockOpenFile(int operation, std::int64_t deadline) {
  const bool locked = WaitWithBackOff(calls_, deadline, [&] { return calls_.Flock(fd_, operation | LOCK_NB); });
  if (!locked && errno == EAGAIN) errno = EWOULDBLOCK;
  return locked;
}

void JournalFile::Unlock() {
  while (calls_.Flock(fd_, LOCK_UN) != 0 && errno == EINTR) {
  }
}

bool JournalFile::AppendText(std::string_view text, bool durable, std::string& error, std::size_t& textAt,
                         std::size_t& written) {
  textAt = 0;
  written = 0;
  if (!Lock(LOCK_EX)) {
    const int saved = errno;
    error = "the journal " + QuotedInput(path_) + " could not be locked: " + std::strerror(saved);
    errno = saved;
    return false;
  }
  // A line that a crash cut short is closed first, so that this one starts
  // a line of its own.
  std::string line;
  struct stat st {};
  if (calls_.Fstat(fd_, st) == 0 && st.st_size > 0) {
    char last = '\n';
    if (calls_.Pread(fd_, &last, 1, st.st_size - 1) == 1 && last != '\n') line.push_back('\n');
  }
  textAt = line.size();
  line += text;
  // One write, so that the lines reach the file whole or not at all (a
  // short write to a regular file is a full disk).
  bool ok = false;
  for (;;) {
    const ssize_t n = calls_.Write(fd_, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    written = n > 0 ? static_cast<std::size_t>(n) : 0;
    ok = n == static_cast<ssize_t>(line.size());
    if (!ok && n >= 0) errno = ENOSPC;
    break;
  }
  if (ok && durable) ok = SyncData(calls_, fd_);
  const int saved = errno;
  Unlock();
  if (!ok) error = "the journal " + QuotedInput(path_) + " could not be written: " + std::strerror(saved);
  errno = saved;
  return ok;
}

bool JournalFile::CloseCutLine(off_t wholeEnd, std::size_t cutBytes, std::string& error) {
  if (!Lock(LOCK_EX)) {
    error = "the journal " + QuotedInput(path_) + " could not be locked: " + std::strerror(errno);
    return false;
  }
  // Only the cut that was read is closed: an append that came since has
  // closed it itself.
  struct stat st {};
  bool ok = true;
  if (calls_.Fstat(fd_, st) == 0 && st.st_size > wholeEnd &&
      st.st_size == wholeEnd + static_cast<off_t>(cutBytes)) {
    char last = '\n';
    if (calls_.Pread(fd_, &last, 1, st.st_size - 1) == 1 && last != '\n') {
      ok = WriteAll(calls_, fd_, "\n");
      if (!ok) error = "the journal " + QuotedInput(path_) + " could not be written: " + std::strerror(errno);
    }
  }
  Unlock();
  return ok;
}

bool JournalFile::ReadSpan(off_t from, std::size_t length, std::vector<char>& bytes) {
  bytes.resize(length);
  if (ReadWhole(calls_, fd_, bytes.data(), length, from)) return true;
  if (errno == 0) errno = EIO;  // it ended early
  return false;
}

ssize_t JournalFile::ReadUpTo(off_t from, char* buffer, std::size_t count) {
  return ::ReadUpTo(calls_, fd_, buffer, count, from);
}

bool JournalFile::FileStatus(struct stat& st) { return calls_.Fstat(fd_, st) == 0; }

bool JournalFile::ReplaceWith(const std::string& fresh) {
  if (calls_.Rename(fresh.c_str(), path_.c_str()) != 0) return false;
  SyncDirectory(calls_, DirectoryOf(path_));
  return true;
}

// The lines of the journal's bytes as they are read a chunk at a time: each
// whole line to take, a line longer than a line may be passed over as it
// streams by (never held), the start of a line that runs on past a chunk
// kept for the next.
class JournalFile::LineSplitter {
 public:
  LineSplitter(const std::string& named, ScanStart from, const LineTaker& take, std::vector<std::string>& problems)
      : named_(named), take_(take), problems_(problems), lineNumber_(from.line), wholeEnd_(from.offset) {}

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
      EndLine(begin, newline);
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
  void EndLine(const char* begin, const char* end) {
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
      problems_.push_back(named_ + ": line " + std::to_string(lineNumber_) + " is longer than " +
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

  const std::string& named_;
  const LineTaker& take_;
  std::vector<std::string>& problems_;
  std::string pending_;    // the start of a line that runs on past the chunk
  bool overlong_ = false;  // the line under way is longer than a line may be: passed over
  std::size_t lineNumber_;
  off_t wholeEnd_;  // just after the last whole line: where the next line starts
};

JournalFile::ScanEnd JournalFile::ScanLines(ScanStart from, const LineTaker& take, std::vector<std::string>& problems,
                                            std::string* cutLine, bool lock) {
  if (lock && !Lock(LOCK_SH)) {
    const int error = errno;
    problems.push_back("the journal " + QuotedInput(path_) + " could not be locked for reading: " + std::strerror(error));
    return ScanEnd{from.offset, from.line, 0, error, true};
  }
  // An offset in another file of the journal (one a trim has replaced
  // since) means nothing in this one.
  if (from.generation != 0 && from.generation != generation_) from = ScanStart{};
  const std::string named = QuotedName();
  LineSplitter lines(named, from, take, problems);
  std::vector<char> chunk(1 << 16);
  off_t offset = from.offset;
  int error = 0;
  for (;;) {
    const ssize_t n = calls_.Pread(fd_, chunk.data(), chunk.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      problems.push_back(named + " could not be read: " + std::strerror(error));
      break;
    }
    if (n == 0) break;
    lines.Feed(chunk.data(), static_cast<std::size_t>(n), offset);
    offset += n;
  }
  if (lock) Unlock();
  if (lines.cut()) {
    problems.push_back(named + " ends in a cut line (" + std::to_string(offset - lines.wholeEnd()) +
                       " bytes), read up to the last whole one");
    if (cutLine != nullptr) *cutLine = std::move(lines.pending());
  }
  return ScanEnd{lines.wholeEnd(), lines.lineNumber(), static_cast<std::size_t>(offset - lines.wholeEnd()), error,
                 false};
}

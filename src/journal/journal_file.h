// The journal's file: opened (and made, to write) only where it may be
// trusted, locked with a bounded wait that follows a file put in its
// place, appended to a line at a time, its lines scanned from an offset.
// The readers, the checkpoint and the trim use it through this face alone.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal_trust.h"
#include "os/system_calls.h"

// The journal's name in the system directory.
inline constexpr const char* kJournalFileName = "tarvik.journal";

class JournalFile {
 public:
  // How long a lock waits for another program's.
  static constexpr std::int64_t kLockWaitMs = 3000;
  // The longest line a scan gives: a longer one is passed over as damaged,
  // without being held.
  static constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

  // Opens the journal at path to append to it (writing), creating it
  // (mode 0600) when it is missing, or only to read it. nullptr with error
  // set (and, if asked, a phrase short enough for the status line in
  // brief) on failure; to read, nullptr with error empty when there is no
  // journal. A journal that others could have written (see journal_trust.h)
  // is refused, as is one that cannot be made private.
  static std::unique_ptr<JournalFile> Open(const std::string& path, bool writing, std::string& error,
                                           SystemCalls& calls, const JournalOwners& owners, std::string* brief);
  ~JournalFile();
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;

  // Takes the flock (LOCK_SH or LOCK_EX), waiting a bounded time; the file
  // the path names by then, should it be another (a trim's), which counts
  // as a new generation. False with errno set.
  bool Lock(int operation);
  void Unlock();

  // Appends text (whole lines) as one write under the exclusive lock, a
  // line a crash cut short closed first, and makes it durable if asked.
  // textAt is where text begins in what was written, written how much of
  // that reached the file when it fails. False with errno and error set.
  bool AppendText(std::string_view text, bool durable, std::string& error, std::size_t& textAt, std::size_t& written);
  // Ends the cut line of cutBytes that a scan found after wholeEnd with a
  // line feed, under the exclusive lock, unless the journal has grown
  // since; false with error set when it cannot be written.
  bool CloseCutLine(off_t wholeEnd, std::size_t cutBytes, std::string& error);

  // Where a scan begins: the offset of a line, and the number of the line
  // before it, in the file of generation (0: whichever is open); a scan of
  // another generation begins at the start.
  struct ScanStart {
    off_t offset = 0;
    std::size_t line = 0;
    std::uint64_t generation = 0;
  };
  // Where a scan ended: just after the last whole line, that line's
  // number, and the bytes of a cut line after it; and when it could not
  // read on to the end (its lock or a read failed), errno of the failure.
  struct ScanEnd {
    off_t wholeEnd = 0;
    std::size_t lastLine = 0;
    std::size_t cutBytes = 0;
    int error = 0;
    bool unlocked = false;  // the failure was the lock's
    bool whole() const { return error == 0; }
  };
  using LineTaker = std::function<void(std::string_view text, std::size_t lineNumber, off_t offset)>;
  // Calls take with each whole line from from on (its number and where it
  // starts), under the shared lock unless the caller holds the exclusive
  // one (lock false). A line too long and a cut last line are said in
  // problems; the cut line goes to cutLine, if given.
  ScanEnd ScanLines(ScanStart from, const LineTaker& take, std::vector<std::string>& problems,
                    std::string* cutLine = nullptr, bool lock = true);

  // length bytes from offset from, into bytes; false with errno set (EIO
  // when the file ends first).
  bool ReadSpan(off_t from, std::size_t length, std::vector<char>& bytes);
  // Up to count bytes from offset from, fewer where the file ends: how
  // many, or -1 with errno set.
  ssize_t ReadUpTo(off_t from, char* buffer, std::size_t count);
  // The open file's status; false with errno set.
  bool FileStatus(struct stat& st);
  // Puts the file at fresh in the journal's place (renamed over it) and
  // makes that durable; false with errno set.
  bool ReplaceWith(const std::string& fresh);

  const std::string& path() const { return path_; }
  bool writing() const { return writing_; }
  const JournalOwners& owners() const { return owners_; }
  SystemCalls& calls() { return calls_; }
  // Which of the files the path has named this journal has open: it grows
  // by one each time a lock finds another file in its place. Offsets of
  // one generation mean nothing in another.
  std::uint64_t generation() const { return generation_; }
  // "journal 'PATH'", as the problems of a read name it.
  std::string QuotedName() const;

 private:
  JournalFile(SystemCalls& calls, int fd, std::string path, bool writing, const JournalOwners& owners);
  // The journal's descriptor, made if missing when writing (created says
  // so); -1 with errno set.
  static int OpenOrMake(const std::string& path, int flags, bool writing, SystemCalls& calls, bool& created);
  bool LockOpenFile(int operation, std::int64_t deadline);
  // Whether the path names the open file, as a lock held looks at it.
  bool PathNamesOpenFile();

  class LineSplitter;

  SystemCalls& calls_;
  int fd_;
  std::string path_;
  bool writing_;
  JournalOwners owners_;
  std::uint64_t generation_ = 1;
};

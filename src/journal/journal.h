// The change journal: one line of JSON per event in a file of the system
// directory. Before a record is written, an entry says what is about to be
// written (the whole record before and after, the changed fields, the span
// of bytes the write covers); once the write is over, a second line gives
// its outcome. An entry without an outcome is a write that a crash may have
// cut; the next start settles it from the images the entry holds.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "journal/journal_trust.h"

// One changed field as the journal keeps it: values as text, except that a
// secret field (the password) keeps no value, only that it changed.
struct JournalChange {
  std::string field;
  std::string before;
  std::string after;
  bool secret = false;
};

enum class JournalOutcome {
  none,        // not settled: the write may have been cut
  finished,    // the record holds the entry's after-image
  failed,      // the write failed and the record was put back
  notWritten,  // settled after a crash: the write never reached the file
  completed,   // settled after a crash: a cut write completed from the after-image
  leftAlone,   // settled after a crash: the span holds bytes of another program
};

// The word the journal writes for an outcome, and back; false for a word it
// does not know.
const char* JournalOutcomeName(JournalOutcome outcome);
bool JournalOutcomeFromName(const std::string& name, JournalOutcome& outcome);

struct JournalEntry {
  std::string id;    // 16 hex digits, unique in the journal
  std::string time;  // UTC, ISO 8601, to the second
  int node = 0;
  std::string source;       // screen, set, import, undo
  std::string users;        // the user base's absolute path
  std::int32_t record = 0;  // 1-based, as on screen
  std::vector<JournalChange> changes;
  std::vector<std::uint8_t> before;  // the whole record before the write
  std::vector<std::uint8_t> after;   // and after it
  std::size_t spanOffset = 0;        // the bytes the write covers, within the record
  std::size_t spanLength = 0;
  std::string undoes;  // for an undo, the id of the entry it takes back

  // Filled in by reading: the last outcome appended for this entry.
  JournalOutcome outcome = JournalOutcome::none;
  std::string outcomeTime;
};

// What the journal holds, oldest entry first, and what was wrong with it:
// one line per damaged line that was skipped, and for a journal that ends
// inside a line (an append cut by a crash), a line saying so.
struct JournalContents {
  std::vector<JournalEntry> entries;
  std::vector<std::string> problems;
  off_t end = 0;  // just after the last whole line read
  std::size_t cutBytes = 0;  // the bytes of a cut line after it
  // From ReadUnsettled: the ids of entries whose line is damaged (an append
  // cut by a crash, so the write it announced never began), not yet marked.
  std::vector<std::string> damagedIds;
  // From Read: the lines passed over (damaged, too long, or cut at the
  // end), and the errno of a lock or a read that failed, so that the
  // journal was not read whole (0 when it was).
  std::size_t skippedLines = 0;
  int readError = 0;
};

// The system calls of the journal file, one virtual per call, so that tests
// can fail them. Each returns what the call returns and leaves errno.
class JournalFileOps {
 public:
  virtual ~JournalFileOps() = default;
  virtual int Open(const char* path, int flags, mode_t mode);
  virtual int Close(int fd);
  virtual ssize_t Write(int fd, const void* buffer, std::size_t count);
  virtual ssize_t Pread(int fd, void* buffer, std::size_t count, off_t offset);
  virtual int Fdatasync(int fd);
  // flock(fd, operation | LOCK_NB): never waits.
  virtual int Flock(int fd, int operation);
  virtual std::int64_t NowMs();
  virtual void PauseMs(int milliseconds);

  static JournalFileOps& Posix();
};

class Journal {
 public:
  // The journal's name in the system directory.
  static constexpr const char* kFileName = "tarvik.journal";
  // How long an append or a read waits for the journal's lock.
  static constexpr std::int64_t kLockWaitMs = 3000;
  // The longest line the journal reads: a longer one is passed over as
  // damaged, without being held.
  static constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

  // Opens the journal at path to append to it, creating it (mode 0600)
  // when it is missing; nullptr with error set (and, if asked, a phrase
  // short enough for the status line in brief) on failure. A journal that
  // others could have written (see journal_trust.h) is refused, as is one
  // that cannot be made private.
  static std::unique_ptr<Journal> Open(const std::string& path, std::string& error,
                                       JournalFileOps& ops = JournalFileOps::Posix(),
                                       const JournalOwners& owners = {}, std::string* brief = nullptr);
  // Opens the journal only to read it: nothing is made or changed. nullptr
  // with error empty when there is no journal, with error set when it
  // cannot be opened or is not to be trusted.
  static std::unique_ptr<Journal> OpenToRead(const std::string& path, std::string& error,
                                             JournalFileOps& ops = JournalFileOps::Posix(),
                                             const JournalOwners& owners = {});
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Appends entry as one line and makes it durable, after giving it a fresh
  // id and the time (both written into entry); false with error set when
  // the line could not be appended whole or made durable.
  bool Append(JournalEntry& entry, std::string& error);
  // Appends the outcome of the entry with this id. It is not flushed: an
  // outcome that a crash loses leaves its entry unsettled, and the next
  // start finds the same outcome again from the record's bytes.
  bool Mark(const std::string& id, JournalOutcome outcome, std::string& error);
  // Reads every entry with its last outcome. A line that is not a whole
  // entry or outcome is skipped and named in problems; so is a cut last
  // line.
  JournalContents Read();
  // The same, keeping only the entries that keep returns true for (it may
  // change them, dropping their images, say), so that a long journal need
  // not be held whole; from the line that starts at offset from, if given.
  JournalContents Read(const std::function<bool(JournalEntry&)>& keep, off_t from = 0);
  // The same, with only the entries that have no outcome; quick on a long
  // journal, since only those entries are read whole.
  JournalContents ReadUnsettled();
  // Whether an outcome of the entry with this id was appended at or after
  // offset from.
  bool SettledSince(const std::string& id, off_t from);
  // Ends the cut line of cutBytes that a read found after wholeEnd with a
  // line feed, under the exclusive lock, unless the journal has grown since;
  // false with error set when it cannot be written.
  bool CloseCutLine(off_t wholeEnd, std::size_t cutBytes, std::string& error);

  const std::string& path() const { return path_; }

 private:
  Journal(JournalFileOps& ops, int fd, std::string path);
  static std::unique_ptr<Journal> OpenAs(const std::string& path, bool writing, std::string& error,
                                         JournalFileOps& ops, const JournalOwners& owners, std::string* brief);
  // Writes text at the end as one write; false with errno set.
  bool WriteWhole(std::string_view text);
  bool Lock(int operation);
  void Unlock();
  // Appends line (ending in a newline) under the journal's lock, as one
  // write, and makes it durable if asked.
  bool AppendLine(std::string line, bool durable, std::string& error);
  // Calls take with each whole line from offset from on (and its number,
  // counted from there), under the journal's shared lock; the offset just
  // after the last whole line. A cut last line goes to cutLine, if given.
  off_t ScanLines(off_t from, const std::function<void(std::string_view, std::size_t)>& take,
                  std::vector<std::string>& problems, std::string* cutLine = nullptr);
  // Takes one line read whole into contents; false for a damaged one.
  bool TakeLine(std::string_view text, std::size_t lineNumber, JournalContents& contents,
                std::unordered_map<std::string, std::size_t>& byId,
                const std::function<bool(JournalEntry&)>* keep = nullptr);

  JournalFileOps& ops_;
  int fd_;
  std::string path_;
  std::size_t cutBytes_ = 0;  // the bytes after the last whole line, as last read
  // As the last ScanLines left them: the lines it passed over (too long, or
  // cut at the end), and the errno of a lock or read that failed (or 0).
  std::size_t scanSkipped_ = 0;
  int scanError_ = 0;
};

// Whether id is an entry id as the journal makes them: 16 hex digits.
bool IsEntryId(std::string_view id);

// Where an unsettled entry's write got to, judged from the record's bytes
// now (recordSize bytes).
enum class SpanState {
  after,    // the span holds the after-image
  before,   // the span holds the before-image
  cut,      // each byte of the span is its before or its after byte
  foreign,  // some byte is neither, or the entry does not fit the record
};

SpanState JudgeSpan(const JournalEntry& entry, const std::uint8_t* record, std::size_t recordSize);

// The changes between two record images (each at least the smallest
// record's size) as an entry lists them: the password's only as changed.
std::vector<JournalChange> JournalChanges(const std::uint8_t* before, const std::uint8_t* after);
// Whether an unsettled entry may be settled against the record as it is
// now (recordSize bytes): its images differ only within its span, agree
// with its list of changes, and hold the record's bytes outside the span.
// An entry that was damaged or forged is never applied; why says what is
// wrong with it.
bool EntryAgrees(const JournalEntry& entry, const std::uint8_t* record, std::size_t recordSize, std::string& why);

// Hex text of bytes and back (false for text that is not hex of whole bytes).
std::string ToHex(const std::vector<std::uint8_t>& bytes);
bool FromHex(const std::string& text, std::vector<std::uint8_t>& bytes);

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
#include <span>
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
// The outcome as the readers of the history say it: the journal's word, or
// "unfinished" for a write that has none yet.
const char* JournalOutcomeWord(JournalOutcome outcome);
bool JournalOutcomeFromName(const std::string& name, JournalOutcome& outcome);

struct JournalEntry {
  std::string id;    // 16 hex digits, unique in the journal
  std::string batch;  // the batch of writes it is one of (16 hex digits); empty in entries of the version before
  std::string time;  // UTC, ISO 8601, to the second
  int node = 0;
  std::string source;       // screen, set, import, undo
  std::string users;        // the user base's absolute path
  std::string file;         // its file's identity (see FileIdentity); empty in entries of the versions before
  std::int32_t record = 0;  // 1-based, as on screen
  std::vector<JournalChange> changes;
  std::size_t spanOffset = 0;  // the bytes the write covers, within the record
  std::size_t spanLength = 0;
  std::vector<std::uint8_t> spanBefore;  // the span's bytes before the write
  std::vector<std::uint8_t> spanAfter;   // and after it
  std::uint64_t checkBefore = 0;         // RecordCheck of the whole record before the write
  std::uint64_t checkAfter = 0;          // and after it
  // Entries of the version before kept the whole record before and after
  // the write (from which the span's bytes and the checks are made when
  // they are read); empty in this version's entries.
  std::vector<std::uint8_t> before;
  std::vector<std::uint8_t> after;
  std::string undoes;  // for an undo, the id of the entry it takes back

  // Filled in by reading: the last outcome appended for this entry.
  JournalOutcome outcome = JournalOutcome::none;
  std::string outcomeTime;
  // Filled in by ReadUnsettled for an entry without an outcome: the first
  // later entry of the same user base and record, if there is one, and the
  // check of the record as that later write found it. A write of a record
  // is made under its lock after every write of it before, so an entry that
  // a later one follows was no write a crash cut: the later one says
  // whether it was made.
  std::string followedBy;
  std::uint64_t followerCheckBefore = 0;
};

// The identity of a user base's file as entries name it: its device and
// inode in hex ("fe00:a721f5").
std::string FileIdentity(dev_t device, ino_t inode);
// Whether entry is of the user base of this path (absolute, links resolved)
// and file identity (empty when not known): by either, so that its entries
// are found by any path to the same file (a hard link, a bind mount), and by
// its path once a packer has put a new file in its place.
bool EntryOfBase(const JournalEntry& entry, const std::string& users, const std::string& file);

// What the journal holds, oldest entry first, and what was wrong with it:
// one line per damaged line that was skipped, and for a journal that ends
// inside a line (an append cut by a crash), a line saying so.
struct JournalContents {
  std::vector<JournalEntry> entries;
  std::vector<std::string> problems;
  off_t start = 0;  // where the read began (the checkpoint, for ReadUnsettled)
  off_t end = 0;  // just after the last whole line read
  std::size_t cutBytes = 0;  // the bytes of a cut line after it
  std::string trimmedBefore;  // when the journal was trimmed: the time before which entries went
  std::uint64_t generation = 0;  // which file of the journal was read (see Journal::generation)
  // From ReadUnsettled: the ids of entries whose line is damaged (an append
  // cut by a crash, so the write it announced never began), not yet marked.
  std::vector<std::string> damagedIds;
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
  virtual int Fchmod(int fd, mode_t mode);
  // flock(fd, operation | LOCK_NB): never waits.
  virtual int Flock(int fd, int operation);
  virtual std::int64_t NowMs();
  virtual void PauseMs(int milliseconds);

  static JournalFileOps& Posix();
};

// Which entries a read newest first gives: those of the user base of this
// path or file (see EntryOfBase), and of one record or one batch if asked.
struct HistoryFilter {
  std::string users;
  std::int32_t record = 0;  // 0: every record
  std::string batch;        // empty: every batch
  std::string file;         // the base's file identity; empty: by its path alone
};

// What such a read found beside the entries.
struct HistoryRead {
  std::vector<std::string> problems;  // damaged lines, by number, and a cut end
  std::string trimmedBefore;          // when the journal was trimmed: the time before which entries went
  std::vector<off_t> damagedAt;       // where damaged lines start
  std::vector<off_t> longAt;          // where lines over the longest start
  bool cutEnd = false;                // the journal ends in a cut line
  int error = 0;                      // errno of a lock or a read that failed: not read whole
};

class Journal {
 public:
  // The journal's name in the system directory.
  static constexpr const char* kFileName = "tarvik.journal";
  // The form of the entries this program writes: 2, a span of the record
  // and check values; 1 (whole records before and after) is read too.
  static constexpr int kFormatVersion = 2;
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
  // The same for many entries at once: one write, one flush.
  bool AppendEntries(std::span<JournalEntry> entries, std::string& error);
  // Appends the outcome of the entry with this id. It is not flushed: an
  // outcome that a crash loses leaves its entry unsettled, and the next
  // start finds the same outcome again from the record's bytes.
  bool Mark(const std::string& id, JournalOutcome outcome, std::string& error);
  // The same outcome of many entries, in one write.
  bool MarkAll(const std::vector<std::string>& ids, JournalOutcome outcome, std::string& error);
  // The outcomes owed, not yet appended. A refused append may leave some of
  // its entries in the journal (a short write on a full disk, a flush that
  // failed): their writes are not made, and their outcome, not written, is
  // owed. So is an outcome that could not be appended. What is owed goes
  // before the next line the journal takes, and, failing that, is tried
  // once more when the journal is closed.
  std::size_t owed() const { return owed_.size(); }
  // A fresh id, of the form of an entry's (for a batch).
  static std::string FreshEntryId();
  // Reads every entry with its last outcome. A line that is not a whole
  // entry or outcome is skipped and named in problems; so is a cut last
  // line.
  JournalContents Read();
  // The same, keeping only the entries that keep returns true for (it may
  // change them, dropping their images, say), so that a long journal need
  // not be held whole; from the line that starts at offset from, if given.
  JournalContents Read(const std::function<bool(JournalEntry&)>& keep, off_t from = 0,
                       std::uint64_t generation = 0);
  // The same, with only the entries that have no outcome, from the
  // checkpoint on (see journal_checkpoint.cpp); quick on a long journal,
  // since only those entries are read whole.
  JournalContents ReadUnsettled();
  // Calls take with each entry of the filter, newest first, with its last
  // outcome and without its record bytes, until take returns false. Only
  // what the journal holds when it starts is read; the read holds no lock
  // meanwhile.
  void ReadNewestFirst(const HistoryFilter& filter, const std::function<bool(JournalEntry&)>& take,
                       HistoryRead& read, std::size_t chunkBytes = std::size_t{1} << 20);
  // Moves the checkpoint past every entry that has its outcome, under the
  // exclusive lock: after settling, and after a batch of writes.
  void WriteCheckpoint();
  // What a trim took out of the journal and left in it.
  struct TrimResult {
    std::uint64_t entries = 0;  // entries that went, with their outcomes
    std::uint64_t bytes = 0;    // the journal's bytes fewer
    std::uint64_t kept = 0;     // entries left
  };
  // Leaves out every entry with an outcome whose time is before before
  // (ISO 8601 UTC, as entries give it), and its outcomes: the rest is
  // written to a new file (its first line a mark of the trim) that is made
  // durable and renamed over the journal, under its exclusive lock. False
  // with error set, the journal as it was, when that cannot be done.
  bool Trim(const std::string& before, TrimResult& result, std::string& error);
  // What Trim would take out and leave, under a shared lock, writing
  // nothing: going is told the id and time of each entry that would go.
  bool PlanTrim(const std::string& before, TrimResult& result, std::string& error,
                const std::function<void(std::string_view id, std::string_view time)>& going);
  // Whether an outcome of the entry with this id was appended at or after
  // offset from of the file a read of generation read (anywhere, should the
  // journal have been replaced since).
  bool SettledSince(const std::string& id, off_t from, std::uint64_t generation);
  // Which of the files the path has named this journal has open: it grows
  // by one each time a lock finds another file in its place (a trim's).
  // Offsets of one generation mean nothing in another.
  std::uint64_t generation() const { return generation_; }
  // Ends the cut line of cutBytes that a read found after wholeEnd with a
  // line feed, under the exclusive lock, unless the journal has grown since;
  // false with error set when it cannot be written.
  bool CloseCutLine(off_t wholeEnd, std::size_t cutBytes, std::string& error);

  const std::string& path() const { return path_; }

 private:
  Journal(JournalFileOps& ops, int fd, std::string path, bool writing, const JournalOwners& owners);
  static std::unique_ptr<Journal> OpenAs(const std::string& path, bool writing, std::string& error,
                                         JournalFileOps& ops, const JournalOwners& owners, std::string* brief);
  // The journal's descriptor, made if missing when writing (created says
  // so); -1 with errno set.
  static int OpenOrMake(const std::string& path, int flags, bool writing, JournalFileOps& ops, bool& created);
  // Writes text at the end as one write; false with errno set, and the
  // bytes written, if asked.
  bool WriteWhole(std::string_view text, std::size_t* written = nullptr);
  // Takes the journal's flock (LOCK_SH or LOCK_EX), waiting a bounded
  // time; the file the path names by then, should it be another.
  bool Lock(int operation);
  bool LockOpenFile(int operation, std::int64_t deadline);
  void Unlock();
  // Appends lines (each ending in a newline) under the journal's lock, as
  // one write after the outcomes owed, and makes them durable if asked;
  // where lines begins in what was written, and how many bytes of it were
  // written, when it fails.
  bool AppendLine(std::string lines, bool durable, std::string& error, std::size_t* linesAt = nullptr,
                  std::size_t* written = nullptr);
  // The entries of ids get outcome once the journal takes a line again.
  void Owe(const std::vector<std::string>& ids, JournalOutcome outcome);
  // Where a read begins: the offset of a line, and the number of the line
  // before it, in the file of generation (0: whichever is open); a read of
  // another generation begins at the start.
  struct ScanStart {
    off_t offset = 0;
    std::size_t line = 0;
    std::uint64_t generation = 0;
  };
  using LineTaker = std::function<void(std::string_view text, std::size_t lineNumber, off_t offset)>;
  // Calls take with each whole line from from on (its number and where it
  // starts), under the journal's shared lock unless the caller holds the
  // exclusive one; the offset just after the last whole line. A cut last
  // line goes to cutLine, if given.
  off_t ScanLines(ScanStart from, const LineTaker& take, std::vector<std::string>& problems,
                  std::string* cutLine = nullptr, bool lock = true);
  // The checkpoint: where a start begins to read (the journal's start when
  // there is none that fits this journal), its file, and the check of the
  // bytes before an offset that ties it to them (0 when they cannot be
  // read or do not end a line).
  ScanStart CheckpointStart();
  std::string CheckpointPath() const;
  std::uint64_t TailCheck(off_t offset);
  void StoreCheckpoint(const std::string& text);
  class NewestFirst;
  class MatchingNewestFirst;
  class LineSplitter;
  void CutEnd(HistoryRead& read, std::size_t bytes);
  // Puts the number of each damaged or too long line the read found in its
  // problems.
  void NameDamagedLines(HistoryRead& read);
  // The read newest first of one record's or one batch's entries.
  void ReadMatchingNewestFirst(const HistoryFilter& filter, const std::function<bool(JournalEntry&)>& take,
                               HistoryRead& read, std::size_t chunkBytes);
  // A line that holds the filter's text, at offset of a journal of size
  // bytes: its entry (with its outcome) to take when it is the filter's;
  // false when take says stop.
  bool MatchedLine(std::string_view text, off_t offset, off_t size, const HistoryFilter& filter,
                   const std::function<bool(JournalEntry&)>& take, HistoryRead& read);
  // The last outcome of entry appended after offset from, looked for in
  // the window that holds the first.
  void FindOutcome(JournalEntry& entry, off_t from, off_t size);
  bool ReadSpan(off_t from, std::size_t length, std::vector<char>& bytes);
  // Gives take the journal's first size bytes a chunk at a time, from the
  // end back, until take says stop; false, with read told why, when a
  // chunk cannot be read.
  bool ReadBackward(off_t size, std::size_t chunkBytes, HistoryRead& read,
                    const std::function<bool(std::string_view text, off_t from)>& take);
  // The trim's mark, when the journal starts with one, into read.
  void ReadTrimMark(off_t size, HistoryRead& read);
  // The journal's size as a read newest first begins, under the shared
  // lock; false with read told why when it cannot be had.
  bool SizeNow(off_t& size, HistoryRead& read);
  // The copy of a trim, under the exclusive lock: every line but those of
  // the entries going (sorted ids).
  class TrimCopy;
  bool Trim(const std::string& before, TrimResult& result, std::string& error,
            const std::function<void(std::string_view, std::string_view)>* plan);
  // The lines a trim keeps into copy (the entries that go told to plan).
  bool KeepLines(const std::string& before, const std::vector<std::uint64_t>& going, TrimResult& result,
                 TrimCopy& copy, const std::function<void(std::string_view, std::string_view)>* plan);
  void CountKept(const std::string& before, const std::vector<std::uint64_t>& going, TrimResult& result,
                 const std::function<void(std::string_view, std::string_view)>& plan);
  bool CopyKept(const std::string& before, const std::vector<std::uint64_t>& going, TrimResult& result,
                std::string& error);
  // An entry's line (as its start says, the entry of id) into contents;
  // false for a damaged one.
  bool TakeEntry(std::string_view text, std::string_view id, JournalContents& contents,
                 std::unordered_map<std::string, std::size_t>& byId, const std::function<bool(JournalEntry&)>* keep);
  // Takes one line read whole into contents; false for a damaged one.
  bool TakeLine(std::string_view text, std::size_t lineNumber, JournalContents& contents,
                std::unordered_map<std::string, std::size_t>& byId,
                const std::function<bool(JournalEntry&)>* keep = nullptr);

  JournalFileOps& ops_;
  int fd_;
  std::string path_;
  bool writing_;
  JournalOwners owners_;
  std::size_t cutBytes_ = 0;  // the bytes after the last whole line, as last read
  std::size_t lastLine_ = 0;  // the number of the last whole line, as last read
  std::uint64_t generation_ = 1;
  std::vector<std::pair<std::string, JournalOutcome>> owed_;  // outcomes not yet appended
};

// Whether id is an entry id as the journal makes them: 16 hex digits.
bool IsEntryId(std::string_view id);

// Whether the entry's span, and the bytes it keeps of it, lie within a
// record of recordSize bytes.
bool SpanFits(const JournalEntry& entry, std::size_t recordSize);

// Where an unsettled entry's write got to, judged from the record's bytes
// now (recordSize bytes).
enum class SpanState {
  after,    // the span holds the after-image
  before,   // the span holds the before-image
  cut,      // each byte of the span is its before or its after byte
  foreign,  // some byte is neither, or the entry does not fit the record
};

SpanState JudgeSpan(const JournalEntry& entry, const std::uint8_t* record, std::size_t recordSize);

// Drops the bytes an entry keeps of its record, for a reader that only
// lists entries.
void DropImages(JournalEntry& entry);

// The check value of a whole record's bytes that an entry keeps for the
// record before and after its write.
std::uint64_t RecordCheck(const std::uint8_t* bytes, std::size_t size);
// The record before and after the entry's write (recordSize bytes each),
// made from the record as it is now (the bytes outside the span, which the
// write did not change) and the entry's span; false with why set when the
// entry does not fit the record, or the record's bytes outside the span are
// not what they were at the write (another program wrote there since).
bool EntryImages(const JournalEntry& entry, const std::uint8_t* record, std::size_t recordSize,
                 std::vector<std::uint8_t>& before, std::vector<std::uint8_t>& after, std::string& why);

// The changes between two record images (each at least the smallest
// record's size) as an entry lists them: the password's only as changed.
std::vector<JournalChange> JournalChanges(const std::uint8_t* before, const std::uint8_t* after);
// Whether an unsettled entry may be settled against the record as it is
// now (recordSize bytes): its images (see EntryImages) can be made, and
// agree with its list of changes.
// An entry that was damaged or forged is never applied; why says what is
// wrong with it.
bool EntryAgrees(const JournalEntry& entry, const std::uint8_t* record, std::size_t recordSize, std::string& why);

// Hex text of bytes and back (false for text that is not hex of whole bytes).
std::string ToHex(const std::vector<std::uint8_t>& bytes);
bool FromHex(const std::string& text, std::vector<std::uint8_t>& bytes);

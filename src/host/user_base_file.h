// The user base as a file of fixed-length records, shared with the BBS and
// with other editors: every read is made under a shared lock on the
// record's byte range, every write under an exclusive one, and a write
// merges the editor's changes into whatever the file holds by then. Whole-
// file flock locks are honoured alike (shared to read, exclusive to write),
// for the programs that guard their writes with those. A file put in the
// path's place (renamed over it by a packer or a restore) is followed: the
// next read reads the new file, and a save of a record read from the old
// one is refused.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/host.h"
#include "journal/journal.h"
#include "records/field_codec.h"

// The system calls the user-base file is made of, one virtual per call, so
// that tests can fail any of them. The defaults are the plain POSIX calls;
// each returns what the call returns and leaves errno as the call left it.
class FileOps {
 public:
  virtual ~FileOps() = default;
  virtual int Open(const char* path, int flags);
  virtual int Close(int fd);
  virtual int Fstat(int fd, struct stat& st);
  virtual int Stat(const char* path, struct stat& st);
  virtual ssize_t Pread(int fd, void* buffer, std::size_t count, off_t offset);
  virtual ssize_t Pwrite(int fd, const void* buffer, std::size_t count, off_t offset);
  virtual int Fdatasync(int fd);
  virtual int Ftruncate(int fd, off_t length);
  // fcntl(fd, F_OFD_SETLK, &lock): never waits.
  virtual int SetLock(int fd, struct flock& lock);
  // fcntl(fd, F_OFD_GETLK, &lock): who holds a lock that would conflict.
  virtual int GetLock(int fd, struct flock& lock);
  // flock(fd, operation), the whole-file lock; with LOCK_NB it never waits.
  virtual int Flock(int fd, int operation);
  // The monotonic clock that bounds the wait for a lock, and the pause
  // between two tries.
  virtual std::int64_t NowMs();
  virtual void PauseMs(int milliseconds);

  // The plain POSIX calls, for everyone who does not inject faults.
  static FileOps& Posix();
};

struct RecordField;

// What an undo of a batch came to: one undo of each of its entries, newest
// first, written as one new batch.
struct BatchUndoOutcome {
  bool found = false;     // the id names a batch of this user base
  std::string batch;      // the undo's own batch
  std::vector<UndoOutcome> undos;
  std::vector<std::string> problems;  // what was wrong with the journal
  std::string failure;    // the journal could not be used
};

class FileUserBase : public UserBase {
 public:
  // How long a read or a write waits for its lock before it fails.
  static constexpr std::int64_t kLockWaitMs = 3000;
  // The wait in force: kLockWaitMs, or for the race loop among the tests,
  // which holds a lock past it on purpose, TARVIK_TEST_LOCK_WAIT_MS.
  static std::int64_t LockWaitMs();
  // The pauses between two tries for a lock grow from the first to the
  // longest.
  static constexpr int kFirstPauseMs = 1;
  static constexpr int kLongestPauseMs = 50;

  // Opens path for reading and writing and checks that it is a user base
  // of recordSize-byte records; nullptr with error set on failure.
  static std::unique_ptr<FileUserBase> Open(const std::string& path, std::size_t recordSize, std::string& error);
  // The same, with every system call made through ops, which must outlive
  // the user base.
  static std::unique_ptr<FileUserBase> Open(const std::string& path, std::size_t recordSize, std::string& error,
                                            FileOps& ops);
  ~FileUserBase() override;

  // The whole records in the file; a partial record at its end is not
  // counted.
  std::int32_t Count() override;
  bool Read(std::int32_t index, std::uint8_t* buffer) override;
  bool ReadAside(std::int32_t index, std::uint8_t* buffer) override;
  bool Write(const std::uint8_t* buffer) override;
  // A check made under the record's exclusive lock, in the same hold of it
  // as the write, on the record as the file holds it then: false refuses
  // the write, with why set.
  using WriteCheck = std::function<bool(const std::uint8_t* current, std::string& why)>;
  // Write, refused unless check passes; check may be empty.
  bool Write(const std::uint8_t* buffer, const WriteCheck& check);
  // A write of a batch: the record as read and as it is to be, written by
  // WriteGroup.
  struct QueuedWrite {
    std::int32_t index = -1;
    std::vector<std::uint8_t> base;  // the record as read, recordSize bytes
    std::vector<std::uint8_t> mine;  // and as the writer wants it
    WriteCheck check;                // may be empty
    std::string undoes;              // the journal entry it takes back, if any
    std::vector<FieldChange> changes;  // what mine changes of base, when the writer knows it
    // After WriteGroup:
    bool stored = false;              // the file holds it (written, or nothing to write)
    std::string problem;              // why not, as WriteProblem says it
    std::string heldBy;               // refused for a lock another program held past the wait: its kind
    std::int32_t recordsNow = -1;     // refused as past the end of the base: the records it holds now
    std::string entryId;              // its journal entry, when it changed the file
    std::vector<std::uint8_t> result; // the record as the file holds it now, when stored
  };
  // The writes of a command from here on are one batch, with an id of its
  // own (returned) in every entry; EndBatch ends it. Without a batch, each
  // Write is a batch of its own.
  std::string BeginBatch();
  void EndBatch();
  // Writes each record of the group through the merging write, under its
  // own lock and the whole-file lock, with one flush of the journal and one
  // of the user base for all of them; a refusal refuses its own record
  // only. The group must not hold one record twice. Between two groups of
  // a batch, whoever waits for the locks is let in first. No write makes
  // the file longer: a record past its end (another program cut it) is
  // refused, the length looked at under the locks once more just before
  // the records are written.
  void WriteGroup(std::span<QueuedWrite> group);
  // The record as the last write that went through left it in the file
  // (the changes merged with another program's), recordSize bytes; nullptr
  // before any.
  const std::uint8_t* LastStored() const;
  // Whole records in one read of the file, without locks; the record last
  // read stays as it is.
  std::int32_t ReadRun(std::int32_t first, std::int32_t maxRecords, std::uint8_t* buffer, std::size_t size,
                       std::size_t& recordSize) override;
  std::string WriteProblem() override { return problem_; }

  std::size_t recordSize() const { return recordSize_; }

  // Journals every write from here on: each one that stores a change first
  // appends an entry (with source and node) to the journal at journalPath
  // and makes it durable, then writes the record, then appends the outcome.
  // A journal that cannot be opened or appended refuses the write. A
  // journal that is missing is created by the first write that needs it;
  // one that is there is opened now and, unless settle is false (this run
  // settled it already), the entries a crash left without an outcome are
  // settled (see SettleJournal). The lines returned are for the sysop.
  std::vector<std::string> AttachJournal(const std::string& journalPath, std::string source, int node,
                                         bool settle = true, JournalFileOps& ops = JournalFileOps::Posix());
  // Opens the attached journal now, creating it when missing; false with
  // error set when it cannot be opened.
  bool OpenJournal(std::string& error);
  // Opens the attached journal when it is there; when it is not, whether
  // the first write could make it (nothing is made now). False with error
  // set when it could not be used.
  bool CheckJournal(std::string& error);
  // Settles each entry of this user base that has no outcome, under the
  // record's locks: a span that holds the after-image is marked finished,
  // the before-image not written; one where each byte is its before or its
  // after byte (a write cut by a crash) is completed from the after-image
  // and marked; any other bytes are another program's and are left alone.
  // An entry that does not agree with itself or with the record outside
  // its span (see EntryAgrees) is never applied. Bytes outside the span are
  // never touched; a line a crash cut is ended. One line per entry
  // completed, left alone or not settled, and per problem of the journal.
  std::vector<std::string> SettleJournal();
  // The journal attached and opened, or nullptr.
  Journal* journal() { return journal_.get(); }
  // Marks the next journalled write as the undo of the entry with this id.
  void SetUndoes(std::string id) { undoes_ = std::move(id); }
  // The id of the last entry appended to the journal.
  const std::string& lastEntryId() const { return lastEntryId_; }
  // Puts back what journal entry id of this user base found in each field
  // it changed, provided each still holds what the entry wrote, judged
  // under the record's lock in the same hold as the write; journalled as
  // an undo of it.
  UndoOutcome UndoEntry(const std::string& id) override;
  // The same for every entry of the batch of that id, newest first, as
  // one new batch: each refused (changed since, undone already) on its own.
  BatchUndoOutcome UndoBatch(const std::string& batch);
  // How the undos from here on run. A dry run writes nothing and makes no
  // batch: each undo is judged as it would be written, on the record as it
  // is and as the undos before it in the run would leave it, and says what
  // it would put back (status undone) or why it would be refused. progress
  // is told the entries done of all after each group.
  struct UndoRun {
    bool dryRun = false;
    std::function<void(std::size_t done, std::size_t total)> progress;
  };
  void SetUndoRun(UndoRun run) { undoRun_ = std::move(run); }
  // The journal's entries of record (1-based), newest first, read as
  // `tarvik history` reads them; nothing is made or settled.
  UserBaseHistory History(std::int32_t record) override;

 private:
  FileUserBase(FileOps& ops, int fd, const struct stat& st, std::string path, std::size_t recordSize);

  // Opens path and checks it as a user base of recordSize-byte records: the
  // descriptor and its status, or -1 with error set.
  static int OpenChecked(FileOps& ops, const std::string& path, std::size_t recordSize, struct stat& st,
                         std::string& error);
  // The whole records in the open file.
  std::int32_t CountOpenFile();
  // Whether the path names the open file; false with why set when it does
  // not or cannot be looked at.
  bool PathNamesOpenFile(std::string& why);
  // Makes the open file the one the path names, opening it afresh when the
  // path names another file by now; false with why set when the path names
  // nothing that can be used.
  bool FollowPath(std::string& why);

  off_t RecordOffset(std::int32_t index) const;
  // A lock (type F_RDLCK, F_WRLCK or F_UNLCK) of count records from first.
  struct flock RecordsLock(short type, std::int32_t first, std::int32_t count) const;
  // Tries attempt (0 on success, -1 with errno) until it succeeds or the
  // deadline passes, with growing pauses between tries; false with errno
  // EAGAIN when the wait ran out, or the attempt's errno.
  bool WaitForLock(std::int64_t deadline, const std::function<int()>& attempt);
  // Locks (type F_RDLCK or F_WRLCK) the record's byte range, waiting until
  // the deadline at most.
  bool LockRecord(std::int32_t index, short type, std::int64_t deadline);
  void UnlockRecord(std::int32_t index);
  // The same for count records from first, as one range.
  bool LockRecords(std::int32_t first, std::int32_t count, short type, std::int64_t deadline);
  void UnlockRecords(std::int32_t first, std::int32_t count);
  // Takes the whole-file flock (LOCK_SH or LOCK_EX), waiting until the
  // deadline at most, or lets go of it.
  bool LockFile(int operation, std::int64_t deadline);
  void UnlockFile();
  // What another program holds that kept this one's locks out past the
  // wait, as a refusal names it: "a shared flock on the user base", "a
  // read lock on the record".
  std::string FlockHeld();
  std::string RecordLockHeld(std::int32_t first, std::int32_t count);
  // Takes the flock and the record's lock of one kind, with one deadline
  // for both; false with why set.
  bool LockBoth(std::int32_t index, bool exclusive, std::string& why);
  void UnlockBoth(std::int32_t index);
  bool ReadRange(std::uint8_t* buffer, std::size_t count, off_t offset);
  bool WriteRange(const std::uint8_t* buffer, std::size_t count, off_t offset);
  // One record's write as it is made under the record's exclusive lock.
  struct PreparedWrite {
    std::int32_t index = -1;
    bool ok = false;                    // read, checked and merged
    std::vector<std::uint8_t> current;  // the record as the file holds it
    std::vector<std::uint8_t> merged;   // and as it is to hold it
    std::size_t first = 0;              // the bytes that change: [first, end)
    std::size_t end = 0;
  };
  // Re-reads the record (of a file of fileSize bytes), checks it and merges
  // the writer's changes into it; false with problem_ set. Nothing to write
  // leaves first == end.
  bool PrepareWrite(QueuedWrite& write, off_t fileSize, const std::uint8_t* current, PreparedWrite& prepared);
  // Locks the records of the group, a run of consecutive records as one
  // range when it can, each record on its own when one of the run is held
  // (so that only those are refused), and reads what each run holds (into
  // runBytes, a record after another, with each write's place in it, or -1
  // when its record is to be read on its own). The runs, first and count,
  // to unlock.
  std::vector<std::pair<std::int32_t, std::int32_t>> LockGroup(std::span<QueuedWrite> group, std::int64_t deadline,
                                                               std::vector<bool>& locked);
  void ReadRuns(std::span<QueuedWrite> group, const std::vector<std::pair<std::int32_t, std::int32_t>>& runs,
                const std::vector<bool>& locked, std::vector<std::uint8_t>& runBytes, std::vector<long>& place);
  // Widens the bytes [first, end) to the whole fields they reach into.
  void WidenToFields(std::size_t& first, std::size_t& end) const;
  JournalEntry EntryOf(const QueuedWrite& write, const PreparedWrite& prepared) const;
  // Journals, writes and makes durable the group's prepared writes.
  void StoreGroup(std::span<QueuedWrite> group, std::vector<PreparedWrite>& prepared);
  bool JournalGroup(std::span<QueuedWrite> group, const std::vector<PreparedWrite>& prepared,
                    const std::vector<std::size_t>& changing);
  // The bytes of a run of consecutive records' changes, to go in one write
  // at at.
  void RunBytes(const std::vector<PreparedWrite>& prepared, std::span<const std::size_t> run,
                std::vector<std::uint8_t>& bytes, off_t& at) const;
  // Refuses the writes of changing (entries made) whose records the file,
  // of size bytes now, no longer holds, marking their entries not written;
  // changing keeps the others.
  void RefusePastTheEnd(std::span<QueuedWrite> group, std::vector<std::size_t>& changing, off_t size);
  // After the writes (the last of them ending at writeEnd): a cut that came
  // between the last look at the length (sizeBefore) and the write that
  // reached past it, which then made the file longer again, ending inside a
  // record. The file is put back to end at that record's start: its length
  // then, or -1 when nothing was done.
  off_t UndoGrowth(off_t sizeBefore, off_t writeEnd);
  void PutBack(std::span<QueuedWrite> group, const std::vector<PreparedWrite>& prepared,
               const std::vector<std::size_t>& changing, int error);
  void MarkGroup(std::span<QueuedWrite> group, const std::vector<std::size_t>& which, JournalOutcome outcome);
  static std::string FreshBatchId();
  // The turnstile, a lock file beside the journal that only the base's
  // writers can take: its descriptor, opened (and, if make, made) now when
  // it is not open yet; -1 when there is none that may be used.
  int Turnstile(bool make);
  // Says (or stops saying) that this one waits for the user base's locks.
  void RaiseHand(bool raise);
  // Lets whoever waits for the locks have them first.
  void WaitForWaiters();
  bool SyncFile();
  // The status line's reason when the journal cannot be opened.
  std::string JournalOpenProblem() const;
  // Settles one entry without an outcome (of contents, the journal read up
  // to its end) under the record's locks, or with them held: a line for the
  // sysop, or empty when there is nothing to tell.
  std::string SettleEntry(const JournalEntry& entry, const JournalContents& contents);
  std::string SettleLocked(const JournalEntry& entry, const std::string& what);
  // Settles an entry that a later entry of its record follows.
  std::string SettleFollowed(const JournalEntry& entry);
  // The open file's identity, as entries name it.
  std::string FileIdentityNow() const { return FileIdentity(device_, inode_); }
  // The last undo of an entry found in the journal read up to readEnd.
  struct UndoneBy {
    std::string id;
    off_t readEnd = 0;
    std::uint64_t generation = 0;
  };
  static constexpr std::size_t kUndoGroupRecords = 1000;
  JournalContents ReadForUndo(const std::string& id);
  bool StartUndo(UndoOutcome& outcome, std::string& error);
  // Undoes the entries (of contents) in groups, as one new batch (its id).
  std::string RunUndos(const std::vector<const JournalEntry*>& entries, const JournalContents& contents,
                       std::vector<UndoOutcome>& outcomes);
  // The write that undoes entry, checked under the lock; false with the
  // outcome refused. It is planned on the record as it is, or as current
  // holds it when given.
  bool PlanUndo(const JournalEntry& entry, const JournalContents& contents, QueuedWrite& write,
                UndoOutcome& outcome, const std::vector<std::uint8_t>* current = nullptr);
  // A dry run of RunUndos: each undo judged, nothing written.
  void JudgeUndos(const std::vector<const JournalEntry*>& entries, const JournalContents& contents,
                  std::vector<UndoOutcome>& outcomes);
  void FinishUndo(const QueuedWrite& write, UndoOutcome& outcome);
  // The record before and after entry's write as far as its fields go, on
  // the record as it is now (fresh).
  void EntryFields(const JournalEntry& entry, const std::vector<std::uint8_t>& fresh, std::vector<std::uint8_t>& before,
                   std::vector<std::uint8_t>& after) const;
  // The check under the lock that the fields still hold what entry id
  // wrote (after).
  WriteCheck UndoCheck(const std::string& id, const std::vector<const RecordField*>& fields,
                       std::vector<std::uint8_t> after, const UndoneBy& known);
  // The last undo of id journalled, known or since.
  std::string LastUndoOf(const std::string& id, const UndoneBy& known);

  UndoRun undoRun_;
  FileOps& ops_;
  int fd_;
  dev_t device_;  // the open file, as the path named it when it was opened
  ino_t inode_;
  uid_t owner_;   // who owns it, who may own its journal too
  std::string path_;
  std::size_t recordSize_;
  std::int32_t lastCount_ = 0;
  std::int32_t lastRead_ = -1;       // the record last read whole, or -1
  std::vector<std::uint8_t> asRead_;  // its bytes as read (or as last written)
  bool readFromReplaced_ = false;     // it was read from a file the path no longer names
  std::vector<std::uint8_t> lastStored_;  // the record as the last write left it
  std::string problem_;               // why the last write failed

  bool journalled_ = false;            // writes need a journal entry
  std::string journalPath_;
  JournalFileOps* journalOps_ = nullptr;
  std::unique_ptr<Journal> journal_;   // nullptr until opened
  std::string journalBrief_;           // why it could not be opened, for the status line
  std::string source_;
  int node_ = 0;
  std::string journalName_;  // the user base's absolute path
  std::string undoes_;
  std::string lastEntryId_;
  std::string batch_;           // the batch under way, or empty
  std::uint64_t groupsWritten_ = 0;
  int turnstileFd_ = -1;        // the turnstile, once open
  bool handRaised_ = false;
};

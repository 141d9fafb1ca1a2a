// The user base as a file of fixed-length records, shared with the BBS and
// with other editors: every read is made under a shared lock on the
// record's byte range, every write under an exclusive one, and a write
// merges the editor's changes into whatever the file holds by then. Whole-
// file flock locks are honoured alike (shared to read, exclusive to write),
// for the programs that guard their writes with those. A file put in the
// path's place (renamed over it by a packer or a restore) is followed: the
// next read reads the new file, and a save of a record read from the old
// one is refused.
//
// FileUserBase is the face of the parts, each in a file of its own: the
// file (base_file.h), its locks (user_base_locks.h) and turnstile, the
// journal attached to it (user_base_journal.h), the write of a group
// (user_base_group.h) and the undo (user_base_undo.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "os/file_io.h"
#include "os/system_calls.h"
#include "store/base_file.h"
#include "store/turnstile.h"
#include "store/user_base.h"
#include "store/user_base_group.h"
#include "store/user_base_journal.h"
#include "store/user_base_locks.h"
#include "store/user_base_undo.h"
#include "store/write_refusal.h"

class FileUserBase : public UserBase {
 public:
  // How long a read or a write waits for its lock before it fails, and the
  // pauses between two tries, from the first to the longest.
  static constexpr std::int64_t kLockWaitMs = BaseLocks::kLockWaitMs;
  static constexpr int kFirstPauseMs = ::kFirstPauseMs;
  static constexpr int kLongestPauseMs = ::kLongestPauseMs;
  using WriteCheck = ::WriteCheck;
  using QueuedWrite = ::QueuedWrite;

  // Opens path for reading and writing and checks that it is a user base
  // of recordSize-byte records, every system call made through calls (which
  // must outlive the user base); nullptr with error set on failure.
  static std::unique_ptr<FileUserBase> Open(const std::string& path, std::size_t recordSize, std::string& error,
                                            SystemCalls& calls = SystemCalls::Posix());

  // The whole records in the file; a partial record at its end is not
  // counted.
  std::int32_t Count() override;
  bool Read(std::int32_t index, std::uint8_t* buffer) override;
  bool ReadAside(std::int32_t index, std::uint8_t* buffer) override;
  bool Write(const std::uint8_t* buffer) override;
  // The writes of a command from here on are one batch, with an id of its
  // own (returned) in every entry; EndBatch ends it. Without a batch, each
  // Write is a batch of its own.
  std::string BeginBatch() { return writer_.BeginBatch(); }
  void EndBatch() { writer_.EndBatch(); }
  // Writes each record of the group through the merging write, under its
  // own lock and the whole-file lock, with one flush of the journal and one
  // of the user base for all of them; a refusal refuses its own record
  // only. The group must not hold one record twice. Between two groups of
  // a batch, whoever waits for the locks is let in first. No write makes
  // the file longer: a record past its end (another program cut it) is
  // refused, the length looked at under the locks once more just before
  // the records are written.
  void WriteGroup(std::span<QueuedWrite> group) { writer_.Write(group); }
  // Whole records in one read of the file, without locks; the record last
  // read stays as it is.
  std::int32_t ReadRun(std::int32_t first, std::int32_t maxRecords, std::uint8_t* buffer, std::size_t size,
                       std::size_t& recordSize) override;
  WriteRefusal LastProblem() override { return problem_; }

  std::size_t recordSize() const { return file_->recordSize(); }
  // The monotonic clock of the calls the base makes, in milliseconds.
  std::int64_t NowMs() { return file_->calls().NowMs(); }

  // Journals every write from here on: each one that stores a change first
  // appends an entry (with source and node) to the journal at journalPath
  // and makes it durable, then writes the record, then appends the outcome.
  // A journal that cannot be opened or appended refuses the write. A
  // journal that is missing is created by the first write that needs it;
  // one that is there is opened now and, unless settle is false (this run
  // settled it already), the entries a crash left without an outcome are
  // settled (see BaseJournal::Settle). The lines returned are for the sysop.
  std::vector<std::string> AttachJournal(const std::string& journalPath, std::string source, int node,
                                         bool settle = true, SystemCalls& calls = SystemCalls::Posix());
  // Opens the attached journal when it is there; when it is not, whether
  // the first write could make it (nothing is made now). False with error
  // set when it could not be used.
  bool CheckJournal(std::string& error) { return journal_.Check(error); }
  // The journal attached and opened, or nullptr.
  Journal* journal() { return journal_.journal(); }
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
  // How the undos from here on run: see Undoer::Run.
  using UndoRun = Undoer::Run;
  void SetUndoRun(UndoRun run) { undoer_.SetRun(std::move(run)); }
  // The journal's entries of record (1-based), newest first, read as
  // `tarvik history` reads them; nothing is made or settled.
  UserBaseHistory History(std::int32_t record) override { return journal_.History(record); }
  bool HistoryEntry(const UserBaseHistory& history, std::size_t k, JournalEntry& entry) override {
    return journal_.HistoryEntry(history, k, entry);
  }

 private:
  explicit FileUserBase(std::unique_ptr<BaseFile> file);
  // Follows the path to the file it names now (see BaseFile::FollowPath);
  // a record read from the file it named before is no record of the new.
  bool FollowPath(WriteRefusal& problem);

  std::unique_ptr<BaseFile> file_;
  Turnstile turnstile_;
  BaseLocks locks_;
  BaseJournal journal_;
  GroupWriter writer_;
  Undoer undoer_;
  std::int32_t lastRead_ = -1;        // the record last read whole, or -1
  std::vector<std::uint8_t> asRead_;  // its bytes as read (or as last written)
  bool readFromReplaced_ = false;     // it was read from a file the path no longer names
  WriteRefusal problem_;              // why the last write failed
  std::string lastEntryId_;
};

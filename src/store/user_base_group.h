// Writing a group of records with one flush of the journal and one of the
// user base: under the whole-file lock and each record's own lock, every
// record is read again, checked and merged; the group's entries are
// appended to the journal and made durable together; the records are
// written and made durable together; then the outcomes are appended. A
// crash anywhere leaves every record of the group old or new once the next
// start has settled the journal. A write that is refused refuses its own
// record only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "journal/journal_entry.h"
#include "records/field_codec.h"
#include "store/base_file.h"
#include "store/turnstile.h"
#include "store/user_base_journal.h"
#include "store/user_base_locks.h"
#include "store/write_refusal.h"

// A check made under the record's exclusive lock, in the same hold of it
// as the write, on the record as the file holds it then: false refuses the
// write, with why set.
using WriteCheck = std::function<bool(const std::uint8_t* current, std::string& why)>;

// A write of a group: the record as read and as it is to be.
struct QueuedWrite {
  std::int32_t index = -1;
  std::vector<std::uint8_t> base;  // the record as read, recordSize bytes
  std::vector<std::uint8_t> mine;  // and as the writer wants it
  WriteCheck check;                // may be empty
  std::string undoes;              // the journal entry it takes back, if any
  // After the group is written:
  bool stored = false;              // the file holds it (written, or nothing to write)
  WriteRefusal problem;             // why not
  std::string entryId;              // its journal entry, when it changed the file
  std::vector<std::uint8_t> result; // the record as the file holds it now, when stored
  // The record as the file held it under the lock, when another program
  // had changed it since the writer read it (base); else empty.
  std::vector<std::uint8_t> found;
};

class GroupWriter {
 public:
  GroupWriter(BaseFile& file, BaseLocks& locks, BaseJournal& journal, Turnstile& turnstile)
      : file_(file), locks_(locks), journal_(journal), turnstile_(turnstile) {}

  // The writes from here on are one batch, with an id of its own
  // (returned) in every entry; EndBatch ends it.
  std::string BeginBatch();
  void EndBatch();
  bool inBatch() const { return !batch_.empty(); }
  // Writes the group (see FileUserBase::WriteGroup).
  void Write(std::span<QueuedWrite> group);

 private:
  // One record's write as it is made under the record's exclusive lock.
  struct PreparedWrite {
    std::int32_t index = -1;
    bool ok = false;                    // read, checked and merged
    std::vector<std::uint8_t> current;  // the record as the file holds it
    std::vector<std::uint8_t> merged;   // and as it is to hold it
    std::size_t first = 0;              // the bytes that change: [first, end)
    std::size_t end = 0;
  };
  using Runs = std::vector<std::pair<std::int32_t, std::int32_t>>;  // first record and count

  // Locks the records of the group, a run of consecutive records as one
  // range when it can, each record on its own when one of the run is held
  // (so that only those are refused): the runs to unlock.
  Runs LockGroup(std::span<QueuedWrite> group, std::int64_t deadline, std::vector<bool>& locked);
  // Reads what each run wholly locked holds (into runBytes, a record after
  // another, with each write's place in it, or -1 when its record is to be
  // read on its own).
  void ReadRuns(std::span<QueuedWrite> group, const Runs& runs, const std::vector<bool>& locked,
                std::vector<std::uint8_t>& runBytes, std::vector<long>& place);
  // Re-reads the record (of a file of fileSize bytes, unless current holds
  // it), checks it and merges the writer's changes into it; false with the
  // write's problem set. Nothing to write leaves first == end.
  bool Prepare(QueuedWrite& write, off_t fileSize, const std::uint8_t* current, PreparedWrite& prepared);
  // The journal entry of a prepared write (entry as a group before left
  // it: every part is set anew).
  void FillEntry(JournalEntry& entry, const QueuedWrite& write, const PreparedWrite& prepared) const;
  // Journals, writes and makes durable the group's prepared writes.
  void Store(std::span<QueuedWrite> group, std::vector<PreparedWrite>& prepared);
  bool JournalGroup(std::span<QueuedWrite> group, const std::vector<PreparedWrite>& prepared,
                    const std::vector<std::size_t>& changing);
  // The runs of consecutive records of changing, each to go in one write,
  // made ready under the locks with nothing between the last look at the
  // file's length (size) and them: the writes of records the file no
  // longer holds are refused first. False when nothing is left to write.
  struct Run {
    std::size_t first;  // in changing
    std::size_t end;
    off_t at = 0;
    std::vector<std::uint8_t> bytes;
  };
  bool ReadyRuns(std::span<QueuedWrite> group, const std::vector<PreparedWrite>& prepared,
                 std::vector<std::size_t>& changing, std::vector<Run>& runs, off_t& size);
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

  BaseFile& file_;
  BaseLocks& locks_;
  BaseJournal& journal_;
  Turnstile& turnstile_;
  std::string batch_;  // the batch under way, or empty
  std::vector<JournalEntry> entries_;  // the last group's
  std::vector<PreparedWrite> prepared_;  // the last group's
  std::string fileName_;               // the base's file identity, as the group's entries name it
  std::uint64_t groupsWritten_ = 0;
};

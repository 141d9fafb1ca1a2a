// The change journal: one line of JSON per event in a file of the system
// directory. Before a record is written, an entry says what is about to be
// written (the changed fields, the span of bytes the write covers and what
// it held before and after); once the write is over, a second line gives
// its outcome. An entry without an outcome is a write that a crash may have
// cut; the next start settles it from what the entry holds.
//
// Journal is the journal's face to the user base and the commands: its
// file (journal_file.h), its entries (journal_entry.h) and their reading
// from the start (journal_read.h) and newest first (journal_history.h),
// its checkpoint and its trim, each in a file of its own.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "journal/journal_entry.h"
#include "journal/journal_file.h"
#include "journal/journal_history.h"
#include "journal/journal_trim.h"
#include "journal/journal_trust.h"
#include "os/system_calls.h"

class Journal {
 public:
  // The journal's name in the system directory.
  static constexpr const char* kFileName = kJournalFileName;
  // The form of the entries this program writes: 3, the base by its name
  // and file, the changed fields by name, the span's bytes and check
  // values. 2 (the base by its path, the values as text beside the span)
  // and 1 (whole records before and after) are read too.
  static constexpr int kFormatVersion = 3;
  // How long an append or a read waits for the journal's lock.
  static constexpr std::int64_t kLockWaitMs = JournalFile::kLockWaitMs;
  // The longest line the journal reads: a longer one is passed over as
  // damaged, without being held.
  static constexpr std::size_t kMaxLineBytes = JournalFile::kMaxLineBytes;
  using TrimResult = JournalTrimResult;

  // Opens the journal at path to append to it, creating it (mode 0600)
  // when it is missing; nullptr with error set (and, if asked, a phrase
  // short enough for the status line in brief) on failure. A journal that
  // others could have written (see journal_trust.h) is refused, as is one
  // that cannot be made private.
  static std::unique_ptr<Journal> Open(const std::string& path, std::string& error,
                                       SystemCalls& calls = SystemCalls::Posix(),
                                       const JournalOwners& owners = {}, std::string* brief = nullptr);
  // Opens the journal only to read it: nothing is made or changed. nullptr
  // with error empty when there is no journal, with error set when it
  // cannot be opened or is not to be trusted.
  static std::unique_ptr<Journal> OpenToRead(const std::string& path, std::string& error,
                                             SystemCalls& calls = SystemCalls::Posix(),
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
  // Reads every entry with its last outcome, or only those that keep
  // returns true for (it may change them, dropping their images, say), so
  // that a long journal need not be held whole; from the line that starts
  // at offset from of the file of generation, if given. A line that is not
  // a whole entry or outcome is skipped and named in problems; so is a cut
  // last line.
  JournalContents Read(const std::function<bool(JournalEntry&)>& keep = nullptr, off_t from = 0,
                       std::uint64_t generation = 0);
  // The same, with only the entries that have no outcome, from the
  // checkpoint on (see journal_checkpoint.h); quick on a long journal,
  // since only those entries are read whole.
  JournalContents ReadUnsettled();
  // Calls take with each entry of the filter, newest first, with its last
  // outcome and without its record bytes, until take returns false. Only
  // what the journal holds when it starts is read; the read holds no lock
  // meanwhile.
  void ReadNewestFirst(const HistoryFilter& filter, const std::function<bool(JournalEntry&)>& take,
                       HistoryRead& read, std::size_t chunkBytes = std::size_t{1} << 20);
  // The same as how says (see journal_history.h): take is given every
  // entry whose line holds one of its needles, to judge itself.
  void ReadNewestFirst(const NewestFirstRead& how, const std::function<bool(JournalEntry&)>& take, HistoryRead& read);
  // The entry whose line starts at offset at of the file of generation (as
  // a read newest first gave its lineAt), without its record bytes and its
  // outcome; false when that file is no longer the journal's, or holds no
  // whole entry there.
  bool ReadEntryAt(off_t at, std::uint64_t generation, JournalEntry& entry);
  // Moves the checkpoint past every entry that has its outcome, under the
  // exclusive lock: after settling, and after a batch of writes.
  void WriteCheckpoint();
  // Trims the journal (see journal_trim.h), then writes the checkpoint of
  // the new one.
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
  std::uint64_t generation() const { return file_->generation(); }
  // Ends the cut line of cutBytes that a read found after wholeEnd with a
  // line feed, under the exclusive lock, unless the journal has grown since;
  // false with error set when it cannot be written.
  bool CloseCutLine(off_t wholeEnd, std::size_t cutBytes, std::string& error);

  const std::string& path() const { return file_->path(); }

 private:
  explicit Journal(std::unique_ptr<JournalFile> file) : file_(std::move(file)) {}
  // Appends lines (each ending in a newline) after the outcomes owed, as
  // one write, and makes them durable if asked; where lines begins in what
  // was written, and how many bytes of it were written, when it fails.
  bool AppendLines(const std::string& lines, bool durable, std::string& error, std::size_t& linesAt,
                   std::size_t& written);
  // The entries of ids get outcome once the journal takes a line again.
  void Owe(const std::vector<std::string>& ids, JournalOutcome outcome);

  std::unique_ptr<JournalFile> file_;
  std::vector<std::pair<std::string, JournalOutcome>> owed_;  // outcomes not yet appended
};

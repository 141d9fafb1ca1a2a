#include "store/user_base_journal.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/paths.h"
#include "records/quoted_input.h"

WriteRefusal JournalRefusal(int error) {
  if (error == EAGAIN || error == EWOULDBLOCK) return WriteRefusal::Of(WriteRefusal::Kind::journalLocked, error);
  return WriteRefusal::Of(WriteRefusal::Kind::journal, error);
}

bool BaseJournal::Present() {
  struct stat st {};
  return calls_->Lstat(path_.c_str(), st) == 0 || errno != ENOENT;
}

std::vector<std::string> BaseJournal::Attach(const std::string& journalPath, std::string source, int node, bool settle,
                                             SystemCalls& calls) {
  attached_ = true;
  source_ = std::move(source);
  node_ = node;
  path_ = journalPath;
  calls_ = &calls;
  journal_.reset();
  brief_.clear();
  baseName_ = JournalBaseName(ResolvedPath(file_.path()));
  // Nothing to settle in a journal that is not there yet.
  if (!Present()) return {};
  std::string error;
  if (!Open(error)) return {error + "; changes cannot be saved"};
  return settle ? Settle() : std::vector<std::string>();
}

bool BaseJournal::Open(std::string& error) {
  if (journal_) return true;
  if (!attached_) {
    error = "no journal attached";
    return false;
  }
  JournalOwners owners;
  owners.baseOwner = file_.owner();
  journal_ = Journal::Open(path_, error, *calls_, owners, &brief_);
  return journal_ != nullptr;
}

bool BaseJournal::Check(std::string& error) {
  if (Present()) return Open(error);
  // Not there yet: the first write that needs it makes it, where nobody
  // else could have made one first, and where this program may.
  JournalOwners owners;
  owners.baseOwner = file_.owner();
  const std::string dir = DirectoryOf(path_);
  const JournalDistrust distrust = JudgeJournalDirectory(*calls_, dir, owners);
  if (distrust.any()) {
    error = "journal " + QuotedInput(path_) + " " + distrust.phrase + "; not used";
    return false;
  }
  if (calls_->Access(dir.empty() ? "." : dir.c_str(), W_OK | X_OK) != 0) {
    error = "cannot make journal " + QuotedInput(path_) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

WriteRefusal BaseJournal::OpenRefusal() const {
  return WriteRefusal::Detailed(WriteRefusal::Kind::journalUnusable, brief_);
}

std::vector<std::string> BaseJournal::Settle() {
  if (!journal_) return {};
  JournalContents contents = journal_->ReadUnsettled();
  std::vector<std::string> lines = std::move(contents.problems);
  std::string error;
  // An entry cut while it was appended announced a write that never began.
  for (const std::string& id : contents.damagedIds) journal_->Mark(id, JournalOutcome::notWritten, error);
  const std::string file = file_.Identity();
  for (const JournalEntry& entry : contents.entries) {
    if (entry.outcome != JournalOutcome::none || !EntryOfBase(entry, baseName_, file)) continue;
    if (std::string line = SettleEntry(entry, contents); !line.empty()) lines.push_back(std::move(line));
  }
  // A line an append was cutting when a crash came is ended, so that it is
  // told once and the next append starts a line of its own. (An outcome
  // appended just now has ended it already.)
  if (contents.cutBytes > 0 && !journal_->CloseCutLine(contents.end, contents.cutBytes, error)) {
    lines.push_back(error);
  }
  // The next start reads from past what is settled now.
  journal_->WriteCheckpoint();
  return lines;
}

std::string BaseJournal::SettleEntry(const JournalEntry& entry, const JournalContents& contents) {
  const std::string what = "journal entry " + entry.id + " (record " + std::to_string(entry.record) + ")";
  const std::int32_t index = entry.record - 1;
  if (index < 0 || index >= base_.Count()) return what + ": the user base no longer holds the record; not settled";
  WriteRefusal problem;
  if (!locks_.LockBoth(index, true, problem)) {
    return what + ": " + (problem.kind == WriteRefusal::Kind::locked
                              ? "Locked: another program holds " + problem.detail + "; try again in a moment"
                              : std::string("I/O error: ") + std::strerror(problem.error) +
                                    "; nothing was written, try again") +
           "; not settled";
  }
  // The entry may be a write that was under way when the journal was read;
  // its writer held the lock until it had marked the outcome.
  std::string line;
  if (!journal_->SettledSince(entry.id, contents.end, contents.generation)) {
    line = entry.followedBy.empty() ? SettleLocked(entry, what) : SettleFollowed(entry);
  }
  locks_.UnlockBoth(index);
  return line;
}

std::string BaseJournal::SettleFollowed(const JournalEntry& entry) {
  // A later write of the record was made under its lock once this one was
  // over (written, or never begun) and found the record as this one left
  // it or as it found it: that says which. Nothing is written either way,
  // least of all this entry's bytes over the later write's.
  std::string error;
  if (entry.followerCheckBefore == entry.checkAfter) {
    journal_->Mark(entry.id, JournalOutcome::finished, error);
    return "";
  }
  if (entry.followerCheckBefore == entry.checkBefore) {
    journal_->Mark(entry.id, JournalOutcome::notWritten, error);
    return "";
  }
  journal_->Mark(entry.id, JournalOutcome::leftAlone, error);
  return "record " + std::to_string(entry.record) + " was written again (journal entry " + entry.followedBy +
         ") over other bytes than a write a crash may have cut left or found; left as it is (journal entry " +
         entry.id + ")";
}

std::string BaseJournal::SettleLocked(const JournalEntry& entry, const std::string& what) {
  const std::size_t recordSize = file_.recordSize();
  std::vector<std::uint8_t> record(recordSize);
  const off_t offset = file_.RecordOffset(entry.record - 1);
  if (!file_.ReadRange(record.data(), recordSize, offset)) return what + ": the record could not be read; not settled";
  std::string error;
  std::string disagreement;
  if (!EntryAgrees(entry, record.data(), recordSize, disagreement)) {
    journal_->Mark(entry.id, JournalOutcome::leftAlone, error);
    return what + " " + disagreement + "; it was not applied and the record is left as it is";
  }
  switch (JudgeSpan(entry, record.data(), recordSize)) {
    case SpanState::after:
      journal_->Mark(entry.id, JournalOutcome::finished, error);
      return "";
    case SpanState::before:
      journal_->Mark(entry.id, JournalOutcome::notWritten, error);
      return "";
    case SpanState::cut: {
      const off_t at = offset + static_cast<off_t>(entry.spanOffset);
      const bool done = file_.WriteRange(entry.spanAfter.data(), entry.spanLength, at) && file_.Sync();
      if (!done) return what + " was cut by a crash and could not be completed: " + std::strerror(errno);
      journal_->Mark(entry.id, JournalOutcome::completed, error);
      return "record " + std::to_string(entry.record) + " was cut by a crash while being written; " +
             "completed from journal entry " + entry.id;
    }
    case SpanState::foreign:
      break;
  }
  journal_->Mark(entry.id, JournalOutcome::leftAlone, error);
  return "record " + std::to_string(entry.record) + " was changed by another program after " +
         "a write a crash may have cut; left as it is (journal entry " + entry.id + ")";
}

UserBaseHistory BaseJournal::History(std::int32_t record) {
  UserBaseHistory history;
  if (!attached_) return history;
  if (!journal_) {
    // No journal yet: nothing was ever journalled here. A reader makes none.
    if (!Present()) return history;
    std::string error;
    if (!Open(error)) {
      history.unusable = "Journal: " + (brief_.empty() ? std::string("cannot open ") + Journal::kFileName : brief_);
      history.read.problems.push_back(error);
      return history;
    }
  }
  journal_->ReadNewestFirst(
      HistoryFilter{baseName_, record, "", file_.Identity()},
      [&](JournalEntry& entry) {
        history.places.push_back(HistoryPlace{entry.lineAt, entry.outcome});
        return true;
      },
      history.read);
  return history;
}

bool BaseJournal::HistoryEntry(const UserBaseHistory& history, std::size_t k, JournalEntry& entry) {
  if (!journal_ || k >= history.places.size()) return false;
  const HistoryPlace& place = history.places[k];
  if (!journal_->ReadEntryAt(place.at, history.read.generation, entry)) return false;
  entry.outcome = place.outcome;
  return true;
}

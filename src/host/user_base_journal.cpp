#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/user_base_file.h"
#include "host/user_base_problems.h"
#include "records/quoted_input.h"

// The user base's side of the change journal: attaching it, and settling
// at a start what a crash left without an outcome.

std::string JournalProblem(int error) {
  if (error == EAGAIN || error == EWOULDBLOCK) {
    return std::string("Journal: another program holds ") + Journal::kFileName + "; try again in a moment";
  }
  return std::string("Journal: ") + std::strerror(error) + "; nothing was written, try again";
}

std::vector<std::string> FileUserBase::AttachJournal(const std::string& journalPath, std::string source, int node,
                                                     bool settle, JournalFileOps& ops) {
  journalled_ = true;
  source_ = std::move(source);
  node_ = node;
  journalPath_ = journalPath;
  if (turnstileFd_ >= 0 && journalOps_ != nullptr) journalOps_->Close(turnstileFd_);
  turnstileFd_ = -1;
  journalOps_ = &ops;
  journal_.reset();
  journalBrief_.clear();
  if (char* resolved = ::realpath(path_.c_str(), nullptr)) {
    journalName_ = resolved;
    std::free(resolved);
  } else {
    journalName_ = path_;
  }
  // Nothing to settle in a journal that is not there yet.
  struct stat st {};
  if (::lstat(journalPath_.c_str(), &st) != 0 && errno == ENOENT) return {};
  std::string error;
  if (!OpenJournal(error)) return {error + "; changes cannot be saved"};
  return settle ? SettleJournal() : std::vector<std::string>();
}

bool FileUserBase::OpenJournal(std::string& error) {
  if (journal_) return true;
  if (!journalled_) {
    error = "no journal attached";
    return false;
  }
  JournalOwners owners;
  owners.baseOwner = owner_;
  journal_ = Journal::Open(journalPath_, error, *journalOps_, owners, &journalBrief_);
  return journal_ != nullptr;
}

bool FileUserBase::CheckJournal(std::string& error) {
  struct stat st {};
  if (::lstat(journalPath_.c_str(), &st) == 0 || errno != ENOENT) return OpenJournal(error);
  // Not there yet: the first write that needs it makes it, where nobody
  // else could have made one first, and where this program may.
  JournalOwners owners;
  owners.baseOwner = owner_;
  const std::string dir = JournalDirectoryOf(journalPath_);
  const JournalDistrust distrust = JudgeJournalDirectory(dir, owners);
  if (distrust.any()) {
    error = "journal " + QuotedInput(journalPath_) + " " + distrust.phrase + "; not used";
    return false;
  }
  if (::access(dir.empty() ? "." : dir.c_str(), W_OK | X_OK) != 0) {
    error = "cannot make journal " + QuotedInput(journalPath_) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::string FileUserBase::JournalOpenProblem() const {
  return "Journal: " + (journalBrief_.empty() ? std::string("cannot open ") + Journal::kFileName : journalBrief_) +
         "; nothing was written";
}

std::vector<std::string> FileUserBase::SettleJournal() {
  if (!journal_) return {};
  JournalContents contents = journal_->ReadUnsettled();
  std::vector<std::string> lines = std::move(contents.problems);
  std::string error;
  // An entry cut while it was appended announced a write that never began.
  for (const std::string& id : contents.damagedIds) journal_->Mark(id, JournalOutcome::notWritten, error);
  const std::string file = FileIdentityNow();
  for (const JournalEntry& entry : contents.entries) {
    if (entry.outcome != JournalOutcome::none || !EntryOfBase(entry, journalName_, file)) continue;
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

std::string FileUserBase::SettleEntry(const JournalEntry& entry, const JournalContents& contents) {
  const std::string what = "journal entry " + entry.id + " (record " + std::to_string(entry.record) + ")";
  const std::int32_t index = entry.record - 1;
  if (index < 0 || index >= Count()) return what + ": the user base no longer holds the record; not settled";
  std::string why;
  if (!LockBoth(index, true, why)) return what + ": " + why + "; not settled";
  // The entry may be a write that was under way when the journal was read;
  // its writer held the lock until it had marked the outcome.
  std::string line;
  if (!journal_->SettledSince(entry.id, contents.end, contents.generation)) {
    line = entry.followedBy.empty() ? SettleLocked(entry, what) : SettleFollowed(entry);
  }
  UnlockBoth(index);
  return line;
}

std::string FileUserBase::SettleFollowed(const JournalEntry& entry) {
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

std::string FileUserBase::SettleLocked(const JournalEntry& entry, const std::string& what) {
  std::vector<std::uint8_t> record(recordSize_);
  const off_t offset = RecordOffset(entry.record - 1);
  if (!ReadRange(record.data(), recordSize_, offset)) return what + ": the record could not be read; not settled";
  std::string error;
  std::string disagreement;
  if (!EntryAgrees(entry, record.data(), recordSize_, disagreement)) {
    journal_->Mark(entry.id, JournalOutcome::leftAlone, error);
    return what + " " + disagreement + "; it was not applied and the record is left as it is";
  }
  switch (JudgeSpan(entry, record.data(), recordSize_)) {
    case SpanState::after:
      journal_->Mark(entry.id, JournalOutcome::finished, error);
      return "";
    case SpanState::before:
      journal_->Mark(entry.id, JournalOutcome::notWritten, error);
      return "";
    case SpanState::cut: {
      const off_t at = offset + static_cast<off_t>(entry.spanOffset);
      bool done = WriteRange(entry.spanAfter.data(), entry.spanLength, at);
      while (done && ops_.Fdatasync(fd_) != 0) {
        if (errno != EINTR) done = false;
      }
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

UserBaseHistory FileUserBase::History(std::int32_t record) {
  UserBaseHistory history;
  if (!journalled_) return history;
  if (!journal_) {
    // No journal yet: nothing was ever journalled here. A reader makes none.
    struct stat st {};
    if (::lstat(journalPath_.c_str(), &st) != 0 && errno == ENOENT) return history;
    std::string error;
    if (!OpenJournal(error)) {
      history.unusable = "Journal: " + (journalBrief_.empty() ? std::string("cannot open ") + Journal::kFileName
                                                              : journalBrief_);
      history.read.problems.push_back(error);
      return history;
    }
  }
  journal_->ReadNewestFirst(
      HistoryFilter{journalName_, record, "", FileIdentityNow()},
      [&](JournalEntry& entry) {
        history.entries.push_back(std::move(entry));
        return true;
      },
      history.read);
  return history;
}

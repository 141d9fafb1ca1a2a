/*
 * Finds the journal that belongs to a user base and opens the two for a command. To write,
 * OpenForWriting opens the base, attaches the journal without settling it, checks that it can be
 * used and wraps the base in a RecordWriter. At a command's start, SettleJournalAtStart attaches
 * the journal to finish cut writes, while ReportUnsettledAtStart only counts them. The journal's
 * path comes from JournalPathOf throughout, so that reading and writing agree on the file.
 */
#include "store/user_base_access.h"

#include <cerrno>

#include "os/paths.h"

std::string JournalPathOf(const BaseOptions& options) {
  if (!options.systemDir.empty()) return options.systemDir + Journal::kFileName;
  return DirectoryOf(options.users) + Journal::kFileName;
}

bool JournalPresent(const BaseOptions& options, SystemCalls& calls) {
  struct stat st {};
  // Lstat looks at the path itself, so a link counts as present even when its target is missing.
  return calls.Lstat(JournalPathOf(options).c_str(), st) == 0;
}

std::vector<std::string> SettleJournalAtStart(const BaseOptions& options) {
  // Without this test, a start with no journal would go on to open the base and attach one.
  if (!JournalPresent(options)) return {};
  std::string error;
  std::unique_ptr<FileUserBase> users =
      FileUserBase::Open(options.users, static_cast<std::size_t>(options.recordSize), error);
  if (!users) return {};
  std::vector<std::string> lines = users->AttachJournal(JournalPathOf(options), "", static_cast<int>(options.node));
  // A journal that cannot be opened: a command that writes says so when it
  // opens the base for writing; one that only reads needs no journal.
  if (users->journal() == nullptr) lines.clear();
  return lines;
}

std::unique_ptr<Journal> OpenJournalToRead(const BaseOptions& options, uid_t baseOwner, std::string& error) {
  error.clear();
  JournalOwners owners;
  owners.baseOwner = baseOwner;
  return Journal::OpenToRead(JournalPathOf(options), error, SystemCalls::Posix(), owners);
}

JournalAtStart ReportUnsettledAtStart(const BaseOptions& options) {
  JournalAtStart found;
  std::string error;
  struct stat base {};
  // Stat follows links, so the owner and identity used below are those of the base file, not of a
  // link to it.
  if (SystemCalls::Posix().Stat(options.users.c_str(), base) != 0) return found;  // the command says why itself
  std::unique_ptr<Journal> journal = OpenJournalToRead(options, base.st_uid, error);
  if (!journal) {
    // No journal with an empty error means nothing was journalled yet, which leaves trusted at
    // true.
    if (!error.empty()) {
      found.lines.push_back(error);
      found.trusted = false;
    }
    return found;
  }
  const std::string users = BaseJournalName(options.users);
  const std::string file = FileIdentity(base.st_dev, base.st_ino);
  JournalContents contents = journal->ReadUnsettled();
  // Damaged entries count whichever base they belong to, readable ones only when they have no
  // outcome and are of this base: 1 damaged and 2 such entries give 3.
  std::size_t unsettled = contents.damagedIds.size();
  for (const JournalEntry& entry : contents.entries) {
    if (entry.outcome == JournalOutcome::none && EntryOfBase(entry, users, file)) ++unsettled;
  }
  if (unsettled == 1) {
    found.lines.push_back("1 write a crash may have cut; the next write or `tarvik settle` completes it");
  } else if (unsettled > 1) {
    found.lines.push_back(std::to_string(unsettled) +
                          " writes a crash may have cut; the next write or `tarvik settle` completes them");
  }
  return found;
}

std::string BaseJournalName(const std::string& users) { return JournalBaseName(ResolvedPath(users)); }

std::unique_ptr<FileUserBase> OpenBaseForWriting(const BaseOptions& options, std::string_view source,
                                                 std::string& error, SystemCalls& calls) {
  std::unique_ptr<FileUserBase> users =
      FileUserBase::Open(options.users, static_cast<std::size_t>(options.recordSize), error, calls);
  if (!users) return nullptr;
  // Settled when the command started; opened now (or, when missing, made
  // by the first write that needs it), so that a journal that cannot be
  // written stops the command before any line is read.
  users->AttachJournal(JournalPathOf(options), std::string(source), static_cast<int>(options.node), false);
  if (!users->CheckJournal(error)) return nullptr;
  return users;
}

std::unique_ptr<RecordWriter> OpenForWriting(const BaseOptions& options, std::string_view source, std::string& error,
                                             SystemCalls& calls) {
  std::unique_ptr<FileUserBase> users = OpenBaseForWriting(options, source, error, calls);
  if (!users) return nullptr;
  // The writer takes ownership and its constructor begins the batch, so each successful call
  // starts a batch of its own.
  return std::make_unique<RecordWriter>(std::move(users));
}

#include "journal/journal.h"

#include <sys/file.h>

#include <cerrno>

#include "journal/journal_checkpoint.h"
#include "journal/journal_lines.h"
#include "journal/journal_read.h"

std::unique_ptr<Journal> Journal::Open(const std::string& path, std::string& error, SystemCalls& calls,
                                       const JournalOwners& owners, std::string* brief) {
  std::unique_ptr<JournalFile> file = JournalFile::Open(path, true, error, calls, owners, brief);
  return file ? std::unique_ptr<Journal>(new Journal(std::move(file))) : nullptr;
}

std::unique_ptr<Journal> Journal::OpenToRead(const std::string& path, std::string& error, SystemCalls& calls,
                                             const JournalOwners& owners) {
  error.clear();
  std::unique_ptr<JournalFile> file = JournalFile::Open(path, false, error, calls, owners, nullptr);
  return file ? std::unique_ptr<Journal>(new Journal(std::move(file))) : nullptr;
}

Journal::~Journal() {
  // Outcomes still owed get one more try: the disk may have room again.
  if (!owed_.empty()) {
    std::string error;
    std::size_t linesAt = 0;
    std::size_t written = 0;
    AppendLines("", false, error, linesAt, written);
  }
}

void Journal::Owe(const std::vector<std::string>& ids, JournalOutcome outcome) {
  for (const std::string& id : ids) owed_.emplace_back(id, outcome);
}

bool Journal::AppendLines(const std::string& lines, bool durable, std::string& error, std::size_t& linesAt,
                          std::size_t& written) {
  std::string owedLines;
  if (!owed_.empty()) {
    const std::string now = UtcNow();
    for (const auto& [id, outcome] : owed_) {
      AppendOutcomeLine(owedLines, id, outcome, now);
      owedLines += '\n';
    }
    owedLines += lines;
  }
  const std::size_t owedBytes = owedLines.empty() ? 0 : owedLines.size() - lines.size();
  std::size_t textAt = 0;
  const bool ok = file_->AppendText(owedLines.empty() ? lines : owedLines, durable, error, textAt, written);
  linesAt = textAt + owedBytes;
  // Owed outcomes that reached the file whole (or cut, to be ended by the
  // next append) are told: one told twice says the same.
  if (ok) owed_.clear();
  return ok;
}

bool Journal::Append(JournalEntry& entry, std::string& error) {
  return AppendEntries(std::span<JournalEntry>(&entry, 1), error);
}

bool Journal::AppendEntries(std::span<JournalEntry> entries, std::string& error) {
  std::string lines;
  lines.reserve(entries.size() * 512);
  const std::string now = UtcNow();
  std::vector<std::size_t> starts;
  starts.reserve(entries.size());
  for (JournalEntry& entry : entries) {
    entry.id.clear();
    AppendFreshId(entry.id);
    entry.time = now;
    entry.outcome = JournalOutcome::none;
    starts.push_back(lines.size());
    AppendEntryLine(lines, entry);
    lines += '\n';
  }
  std::size_t linesAt = 0;
  std::size_t written = 0;
  if (AppendLines(lines, true, error, linesAt, written)) return true;
  // Refused: no record of them is written. Those whose line began in the
  // file (whole but not made durable, or cut short) are owed their outcome.
  const int saved = errno;
  std::vector<std::string> begun;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    if (linesAt + starts[k] < written) begun.push_back(entries[k].id);
  }
  Owe(begun, JournalOutcome::notWritten);
  errno = saved;
  return false;
}

bool Journal::Mark(const std::string& id, JournalOutcome outcome, std::string& error) {
  return MarkAll({id}, outcome, error);
}

bool Journal::MarkAll(const std::vector<std::string>& ids, JournalOutcome outcome, std::string& error) {
  if (ids.empty()) return true;
  std::string lines;
  const std::string now = UtcNow();
  lines.reserve(ids.size() * 80);
  for (const std::string& id : ids) {
    AppendOutcomeLine(lines, id, outcome, now);
    lines += '\n';
  }
  std::size_t linesAt = 0;
  std::size_t written = 0;
  if (AppendLines(lines, false, error, linesAt, written)) return true;
  const int saved = errno;
  Owe(ids, outcome);
  errno = saved;
  return false;
}

std::string Journal::FreshEntryId() { return FreshId(); }

JournalContents Journal::Read(const std::function<bool(JournalEntry&)>& keep, off_t from, std::uint64_t generation) {
  return ReadEntries(*file_, keep, from, generation);
}

JournalContents Journal::ReadUnsettled() { return ReadUnsettledEntries(*file_, JournalCheckpoint(*file_).Start()); }

void Journal::ReadNewestFirst(const HistoryFilter& filter, const std::function<bool(JournalEntry&)>& take,
                              HistoryRead& read, std::size_t chunkBytes) {
  JournalHistory(*file_).ReadNewestFirst(filter, take, read, chunkBytes);
}

void Journal::ReadNewestFirst(const NewestFirstRead& how, const std::function<bool(JournalEntry&)>& take,
                              HistoryRead& read) {
  JournalHistory(*file_).ReadNewestFirst(how, take, read);
}

bool Journal::ReadEntryAt(off_t at, std::uint64_t generation, JournalEntry& entry) {
  return JournalHistory(*file_).ReadEntryAt(at, generation, entry);
}

void Journal::WriteCheckpoint() { JournalCheckpoint(*file_).Write(); }

bool Journal::Trim(const std::string& before, TrimResult& result, std::string& error) {
  if (!TrimJournal(*file_, before, result, error)) return false;
  WriteCheckpoint();  // of the new journal, which the lock finds
  return true;
}

bool Journal::PlanTrim(const std::string& before, TrimResult& result, std::string& error,
                       const std::function<void(std::string_view id, std::string_view time)>& going) {
  return PlanJournalTrim(*file_, before, result, error, going);
}

bool Journal::SettledSince(const std::string& id, off_t from, std::uint64_t generation) {
  return OutcomeSince(*file_, id, from, generation);
}

bool Journal::CloseCutLine(off_t wholeEnd, std::size_t cutBytes, std::string& error) {
  return file_->CloseCutLine(wholeEnd, cutBytes, error);
}

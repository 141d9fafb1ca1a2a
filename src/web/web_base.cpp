/*
 * Gives the web pages their reads, writes, history and undo over the user base. Each call opens
 * its own reader, writer or journal from the stored options and drops it on return, so apart from
 * those options and the journal name the object holds no state between calls. ReadRecord goes
 * through ReadRecords, and Save uses ReadRecord again after a conflict to fetch what the record
 * holds now. Failures come back through a string together with a false, null or default result, so
 * callers must look at both.
 */
#include "web/web_base.h"

#include <sys/stat.h>

#include <algorithm>
#include <semaphore>

#include "commands/refusal_text.h"
#include "commands/name_index.h"
#include "store/record_merge.h"
#include "query/base_stats.h"
#include "query/condition.h"

namespace {

// Pages whose rows are read at once (more spend their time in the kernel's
// lock of the file's list of locks: bench/RESULTS.md).
constexpr std::ptrdiff_t kReadersAtOnce = 2;

}  // namespace

ConditionMaker WhereConditions() {
  // The text is parsed once here and the parsed condition moves into the returned predicate, so a
  // scan over many records does not parse again. On a bad text, condition is left as the caller
  // passed it.
  return [](const std::string& text, RecordCondition& condition, std::string& why) {
    ConditionProblem problem;
    std::optional<Condition> parsed = Condition::Parse(text, Today(), problem);
    if (!parsed) {
      why = "condition: " + problem.Text();
      return false;
    }
    condition = [kept = std::move(*parsed)](const std::uint8_t* record, std::int32_t index) {
      return kept.Matches(record, index);
    };
    return true;
  };
}

// options_ is declared before journalName_ and so is initialised first; the name has to be built
// from the member, since the parameter has already been moved from.
WebBase::WebBase(BaseOptions options) : options_(std::move(options)), journalName_(BaseJournalName(options_.users)) {}

std::vector<std::string> WebBase::SettleAtStart() const { return SettleJournalAtStart(options_); }

// The opened base is only compared with null and is closed again at the end of the statement.
bool WebBase::CheckWritable(std::string& error) const { return OpenBaseForWriting(options_, "web", error) != nullptr; }

std::unique_ptr<RecordReader> WebBase::OpenReader(std::string& error) const {
  return RecordReader::Open(options_.users, recordSize(), error);
}

bool WebBase::ReadRecords(std::span<const std::int32_t> indexes, std::vector<RecordBytes>& records,
                          std::vector<bool>& good, std::int32_t& count, std::string& error) const {
  std::unique_ptr<RecordReader> reader = OpenReader(error);
  if (!reader) return false;
  count = reader->Count();
  // Both vectors get one slot per requested index, so records[i] and good[i] belong to indexes[i]
  // whatever the order or repeats.
  records.assign(indexes.size(), RecordBytes(UserBase::kBufferSize, 0));
  good.assign(indexes.size(), false);
  std::string why;
  // A run of records in order is read a chunk at a time (one lock, one
  // read), records far apart each on its own.
  const bool run = std::adjacent_find(indexes.begin(), indexes.end(), [](std::int32_t a, std::int32_t b) {
                     // Looks for a neighbour that breaks the sequence: 4, 5, 6 has none and is a
                     // run, while 4, 6 breaks it because 6 is not 4 + 1. A single index also
                     // counts as a run.
                     return b != a + 1;
                   }) == indexes.end();
  // A few pages' reads at a time: many threads taking record locks at once
  // spend their time in the kernel's lock of the file's list of locks.
  static std::counting_semaphore<kReadersAtOnce> readers(kReadersAtOnce);
  // The semaphore is static, so the limit holds across all threads and WebBase objects; the guard
  // below gives the slot back on every way out, exceptions included.
  readers.acquire();
  struct Release {
    ~Release() { readers.release(); }
  } release;
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    if (!run) {
      good[i] = reader->ReadOne(indexes[i], records[i].data(), why);
      continue;
    }
    const std::uint8_t* record = reader->Get(indexes[i], why);
    good[i] = record != nullptr;
    if (good[i]) std::copy(record, record + UserBase::kBufferSize, records[i].begin());
  }
  // True even if some records failed; only good tells which ones can be used.
  return true;
}

bool WebBase::ReadRecord(std::int32_t index, RecordBytes& record, std::int32_t& count, std::string& why) const {
  std::vector<RecordBytes> records;
  std::vector<bool> good;
  const std::int32_t indexes[] = {index};
  if (!ReadRecords(indexes, records, good, count, why)) return false;
  // The index was accepted but its record was not read: count is already set, and record keeps its
  // earlier contents.
  if (!good[0]) {
    why = "The record cannot be read now; another program may hold it.";
    return false;
  }
  record = std::move(records[0]);
  return true;
}

bool WebBase::NameAllowed(std::int32_t index, const RecordBytes& current, const RecordBytes& wanted,
                          bool allowDuplicate, std::string_view duplicateHint, std::string& why) const {
  std::unique_ptr<RecordReader> reader = OpenReader(why);
  if (!reader) return false;
  // The index works on the reader by reference, so the reader is declared first and outlives it.
  NameIndex names(*reader);
  NameRules rules;
  rules.allowDuplicateName = allowDuplicate;
  rules.duplicateHint = duplicateHint;
  return ::NameAllowed(names, index, current.data(), wanted.data(), rules, why);
}

WebBase::Saved WebBase::Save(std::int32_t index, const RecordBytes& loaded, const RecordBytes& wanted) const {
  Saved saved;
  std::unique_ptr<RecordWriter> writer = OpenForWriting(options_, "web", saved.why);
  if (!writer) return saved;
  const std::vector<FieldChange> changes = DescribeChanges(loaded.data(), wanted.data());
  // With nothing to write, this returns before Flush.
  if (writer->QueueChanged(index, loaded.data(), wanted.data(), changes) == RecordWriter::Outcome::unchanged) {
    saved.outcome = Saved::Outcome::unchanged;
    return saved;
  }
  // One change was queued, so its result is the first; at() throws should the list be empty.
  const RecordWriter::Result result = writer->Flush().at(0);
  if (result.outcome == RecordWriter::Outcome::written) {
    saved.outcome = Saved::Outcome::written;
    saved.entry = result.entry;
    return saved;
  }
  saved.why = RefusalText(result.problem, index);
  if (result.outcome != RecordWriter::Outcome::conflict) return saved;
  // The store names the fields both changed, and says whether another
  // caller is in the record now; the record is read again to be shown.
  saved.outcome = Saved::Outcome::conflict;
  saved.fields = result.problem.fields;
  saved.anotherCaller = result.problem.kind == WriteRefusal::Kind::callerMoved;
  std::int32_t count = 0;
  std::string error;
  // The result is not checked because the conflict is reported either way; if this read fails, now
  // stays empty.
  ReadRecord(index, saved.now, count, error);
  return saved;
}

WebBase::History WebBase::ReadHistory(std::int32_t record, const std::string& batch, std::size_t skip,
                                      std::size_t count) const {
  History history;
  struct stat base {};
  // The file's owner is needed to open the journal, and its device and inode to pick out this
  // base's entries.
  if (::stat(options_.users.c_str(), &base) != 0) {
    history.failure = "cannot look at the user base " + options_.users;
    return history;
  }
  std::unique_ptr<Journal> journal = OpenJournalToRead(options_, base.st_uid, history.failure);
  if (!journal) {
    // No journal and no failure text means none exists yet; with a text, there is one that could
    // not be opened.
    history.journal = !history.failure.empty();
    return history;
  }
  const HistoryFilter filter{journalName_, record, batch, FileIdentity(base.st_dev, base.st_ino)};
  std::size_t seen = 0;
  HistoryRead read;
  journal->ReadNewestFirst(
      filter,
      [&](JournalEntry& entry) {
        // With skip 50 and count 50, entries 0 to 49 are passed over, 50 to 99 are kept, and entry
        // 100 only sets more and ends the read.
        if (seen++ < skip) return true;
        if (history.entries.size() == count) {
          history.more = true;
          return false;
        }
        history.entries.push_back(std::move(entry));
        return true;
      },
      read);
  history.problems = std::move(read.problems);
  return history;
}

bool WebBase::Count(const RecordCondition& condition, BaseStats& stats, std::string& error) const {
  std::unique_ptr<RecordReader> reader = OpenReader(error);
  if (!reader) return false;
  for (std::int32_t index = 0; index < reader->Count(); ++index) {
    const std::uint8_t* record = reader->Get(index, error);
    // One unreadable record fails the whole count, and stats then holds just the records before
    // it.
    if (record == nullptr) return false;
    if (!condition || condition(record, index)) stats.Count(record);
  }
  return true;
}

UndoOutcome WebBase::UndoEntry(const std::string& id, std::string& failure) const {
  std::unique_ptr<FileUserBase> users = OpenBaseForWriting(options_, "undo", failure);
  if (!users) return UndoOutcome{};
  return users->UndoEntry(id);
}

BatchUndoOutcome WebBase::UndoBatch(const std::string& id, std::string& failure,
                                    const std::function<void(UndoOutcome&)>& each) const {
  std::unique_ptr<FileUserBase> users = OpenBaseForWriting(options_, "undo", failure);
  if (!users) return BatchUndoOutcome{};
  FileUserBase::UndoRun run;
  run.each = each;
  // The callback has to be in place before UndoBatch runs, as it is called during the batch.
  users->SetUndoRun(std::move(run));
  BatchUndoOutcome outcome = users->UndoBatch(id);
  failure = outcome.failure;
  return outcome;
}

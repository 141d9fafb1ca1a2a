#include "store/user_base_undo.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <cstring>
#include <unordered_map>

#include "journal/journal.h"
#include "records/field_codec.h"
#include "records/quoted_input.h"

namespace {

bool WasWritten(const JournalEntry& entry) {
  return entry.outcome == JournalOutcome::finished || entry.outcome == JournalOutcome::completed;
}

// Whether an undo's entry takes its entry back: written, or under way.
bool CountsAsUndo(const JournalEntry& undo) { return WasWritten(undo) || undo.outcome == JournalOutcome::none; }

// What a field holds now, as a refusal quotes it.
std::string HeldValue(const RecordField& field, const std::uint8_t* record) {
  if (field.name == "password") return "another password";
  return "\"" + QuotedInput(FieldText(field, record)) + "\"";
}

// Whether the entry keeps the whole of field as it found and left it.
bool KeepsField(const JournalEntry& entry, const RecordField& field) {
  if (!entry.before.empty()) return field.offset + field.size <= entry.before.size();
  return field.offset >= entry.spanOffset && field.offset + field.size <= entry.spanOffset + entry.spanLength &&
         entry.spanBefore.size() == entry.spanLength && entry.spanAfter.size() == entry.spanLength;
}

// The number of an id (16 hex digits, as the journal's reader checked
// them).
std::uint64_t IdNumber(const std::string& id) { return std::strtoull(id.c_str(), nullptr, 16); }

// The id of the undo that undoneBy says takes back the entry of id,
// taken out of it; empty when none does.
std::string TakeUndoOf(std::unordered_map<std::uint64_t, std::uint64_t>& undoneBy, const std::string& id) {
  const auto undo = undoneBy.find(IdNumber(id));
  if (undo == undoneBy.end()) return {};
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(undo->second));
  undoneBy.erase(undo);
  return text;
}

// How many of the journal's entry lines hold needle, for the progress:
// as grep counts them, none read whole (so that any other base's that
// should hold it too counts, for the progress alone). 0 when there are
// none or the journal could not be read, with result's failure and
// problems said.
std::size_t CountLinesHolding(Journal& journal, const std::string& needle, BatchUndoOutcome& result) {
  std::size_t total = 0;
  NewestFirstRead how;
  how.needles = {needle};
  how.whole = false;
  HistoryRead counted;
  journal.ReadNewestFirst(
      how,
      [&](JournalEntry&) {
        ++total;
        return true;
      },
      counted);
  if (counted.error != 0 && !counted.problems.empty()) {
    result.failure = counted.problems.back();
    counted.problems.pop_back();
    result.problems = std::move(counted.problems);
    return 0;
  }
  if (total == 0) result.problems = std::move(counted.problems);
  return total;
}

}  // namespace

// An undo of a batch's entries (or of one entry), in groups as one new
// batch, or judged only in a dry run. Each undo's outcome goes to the
// run's each, or is kept, once its group is done; only a group's are held.
class Undoer::BatchRun {
 public:
  // total: the entries to undo, for the progress; keep: where the undos
  // go, when not to the run's each.
  BatchRun(Undoer& undoer, std::size_t total, std::vector<UndoOutcome>* keep)
      : undoer_(undoer), total_(total), keep_(keep) {
    undoer_.since_ = UndosSince{};
    if (!undoer_.run_.dryRun) undoer_.since_.ownBatch = batch_ = undoer_.writer_.BeginBatch();
  }

  // The undo of entry, the next of the batch, newest first.
  void Take(const JournalEntry& entry, const UndoneBy& known) {
    if (undoer_.run_.dryRun) return Judge(entry, known);
    // Two undos of one record are written one after the other, each read
    // once the one before is written.
    const bool again = std::any_of(group_.begin(), group_.end(),
                                   [&](const QueuedWrite& write) { return write.index == entry.record - 1; });
    if (again || group_.size() >= kUndoGroupRecords || pending_.size() >= kUndoGroupRecords) Flush();
    pending_.emplace_back();
    QueuedWrite write;
    if (undoer_.PlanUndo(entry, known, write, pending_.back())) {
      group_.push_back(std::move(write));
      members_.push_back(pending_.size() - 1);
    }
    ++done_;
  }

  // Writes what is left and ends the batch: its id (none in a dry run).
  std::string Finish() {
    Flush();
    if (!undoer_.run_.dryRun) undoer_.writer_.EndBatch();
    return batch_;
  }

  std::size_t read() const { return done_; }

 private:
  void Judge(const JournalEntry& entry, const UndoneBy& known) {
    const auto held = judged_.find(entry.record - 1);
    std::vector<std::uint8_t> undone;
    pending_.emplace_back();
    undoer_.JudgeUndo(entry, known, pending_.back(), held == judged_.end() ? nullptr : &held->second, undone);
    if (!undone.empty()) judged_[entry.record - 1] = std::move(undone);
    if (++done_ % kUndoGroupRecords == 0) Flush();
  }

  // The group written, its outcomes given in the batch's order.
  void Flush() {
    if (!group_.empty()) undoer_.writer_.Write(group_);
    for (std::size_t k = 0; k < group_.size(); ++k) undoer_.FinishUndo(group_[k], pending_[members_[k]]);
    for (UndoOutcome& undo : pending_) {
      if (keep_ != nullptr) {
        keep_->push_back(std::move(undo));
      } else {
        undoer_.run_.each(undo);
      }
    }
    group_.clear();
    members_.clear();
    pending_.clear();
    if (undoer_.run_.progress) undoer_.run_.progress(done_, total_);
  }

  Undoer& undoer_;
  const std::size_t total_;
  std::vector<UndoOutcome>* const keep_;
  std::string batch_;
  std::size_t done_ = 0;
  std::vector<QueuedWrite> group_;
  std::vector<std::size_t> members_;  // the outcome in pending_ of each write of group_
  std::vector<UndoOutcome> pending_;  // since the last group was written
  // In a dry run: the records as the undos judged so far would leave them.
  std::unordered_map<std::int32_t, std::vector<std::uint8_t>> judged_;
};

bool Undoer::Start(UndoOutcome& outcome) {
  std::string error;
  if (!journal_.Check(error)) {
    outcome.status = UndoOutcome::Status::failed;
    outcome.why = error;
    return false;
  }
  return true;
}

UndoOutcome Undoer::UndoEntry(const std::string& id) {
  UndoOutcome outcome;
  if (!Start(outcome)) return outcome;
  // Read newest first, only the lines that name the id whole: the undos of
  // the entry, which come after it, and then the entry.
  std::optional<JournalEntry> found;
  UndoneBy known;
  HistoryRead read;
  if (Journal* journal = journal_.journal(); journal != nullptr) {
    NewestFirstRead how;
    how.needles = {"\"entry\":\"" + id + "\"", "\"undoes\":\"" + id + "\""};
    how.keepImages = true;
    const std::string file = file_.Identity();
    const std::string& users = journal_.baseName();
    journal->ReadNewestFirst(
        how,
        [&](JournalEntry& entry) {
          if (!EntryOfBase(entry, users, file)) return true;
          if (entry.id == id) {
            found = std::move(entry);
            return false;
          }
          // The last undo appended, the first met, names it.
          if (entry.undoes == id && known.id.empty() && CountsAsUndo(entry)) known.id = entry.id;
          return true;
        },
        read);
    known.readEnd = read.end;
    known.generation = read.generation;
  }
  if (!found && read.error != 0) {
    // Not read whole: the entry may be in what was not read.
    outcome.status = UndoOutcome::Status::failed;
    outcome.why = "the journal could not be read";
    if (!read.problems.empty()) {
      outcome.why = std::move(read.problems.back());
      read.problems.pop_back();
    }
    outcome.problems = std::move(read.problems);
    return outcome;
  }
  if (!found) {
    outcome.problems = std::move(read.problems);
    outcome.known = false;
    outcome.why = read.trimmedBefore.empty()
                      ? "no journal entry " + QuotedInput(id) + " for this user base"
                      : "entry " + QuotedInput(id) + " is not in the journal: no entry of this user base has that " +
                            "id, or it was one of those before " + read.trimmedBefore + " that were trimmed from it";
    return outcome;
  }
  std::vector<UndoOutcome> undos;
  BatchRun run(*this, 1, &undos);
  run.Take(*found, known);
  run.Finish();
  undos[0].problems = std::move(read.problems);
  return std::move(undos[0]);
}

BatchUndoOutcome Undoer::UndoBatch(const std::string& batch) {
  BatchUndoOutcome result;
  UndoOutcome start;
  if (!Start(start)) {
    result.failure = start.why;
    return result;
  }
  Journal* journal = journal_.journal();
  if (journal == nullptr) return result;
  const std::string file = file_.Identity();
  const std::string& users = journal_.baseName();
  const std::string needle = "\"batch\":\"" + batch + "\"";
  const std::size_t total = CountLinesHolding(*journal, needle, result);
  if (total == 0) return result;
  result.found = true;
  // Newest first, so that each entry finds what it wrote once the entries
  // after it are undone; the undos of its entries come before them, and
  // are kept only until the entry they undo comes.
  NewestFirstRead how;
  how.needles = {needle, "\"undoes\":\""};
  how.keepImages = true;
  how.chunkBytes = std::size_t{256} << 10;  // beside a group's writes, which take the most memory
  HistoryRead read;
  // By the numbers of their ids: an undo of a batch undone before meets
  // one for each entry before the entry.
  std::unordered_map<std::uint64_t, std::uint64_t> undoneBy;
  BatchRun run(*this, total, run_.each ? nullptr : &result.undos);
  journal->ReadNewestFirst(
      how,
      [&](JournalEntry& entry) {
        if (!EntryOfBase(entry, users, file)) return true;
        if (!entry.undoes.empty() && CountsAsUndo(entry)) {
          undoneBy.try_emplace(IdNumber(entry.undoes), IdNumber(entry.id));
        }
        if (entry.batch != batch) return true;
        UndoneBy known;
        known.readEnd = read.end;
        known.generation = read.generation;
        known.id = TakeUndoOf(undoneBy, entry.id);
        run.Take(entry, known);
        return true;
      },
      read);
  result.batch = run.Finish();
  result.read = run.read();
  result.problems = std::move(read.problems);
  // Lines that held its text, but of no entry of this base's.
  if (result.read == 0) result.found = false;
  return result;
}

void Undoer::JudgeUndo(const JournalEntry& entry, const UndoneBy& known, UndoOutcome& outcome,
                       const std::vector<std::uint8_t>* current, std::vector<std::uint8_t>& undone) {
  QueuedWrite write;
  if (!PlanUndo(entry, known, write, outcome, current)) return;
  std::vector<std::uint8_t> now = write.base;
  now.resize(UserBase::kBufferSize);
  std::string why;
  if (write.check && !write.check(now.data(), why)) {
    outcome.status = UndoOutcome::Status::refused;
    outcome.why = why;
    outcome.changes.clear();
  } else if (outcome.changes.empty()) {
    outcome.status = UndoOutcome::Status::refused;
    outcome.why = "the record holds what entry " + outcome.undone + " found already; nothing undone";
  } else {
    outcome.status = UndoOutcome::Status::undone;
    undone = std::move(write.mine);
  }
}

bool Undoer::PlanUndo(const JournalEntry& entry, const UndoneBy& known, QueuedWrite& write, UndoOutcome& outcome,
                      const std::vector<std::uint8_t>* current) {
  auto refuse = [&](const std::string& why) {
    outcome.status = UndoOutcome::Status::refused;
    outcome.why = why;
    return false;
  };
  outcome.record = entry.record;
  outcome.undone = entry.id;
  if (!WasWritten(entry)) {
    return refuse("entry " + entry.id + " was not written (" + JournalOutcomeWord(entry.outcome) + "); nothing to undo");
  }
  std::vector<const RecordField*> fields;
  for (const JournalChange& change : entry.changes) {
    const RecordField* field = FindRecordField(change.field);
    if (field == nullptr || !KeepsField(entry, *field)) {
      return refuse("entry " + entry.id + " names a field this program does not know: " + QuotedInput(change.field));
    }
    fields.push_back(field);
  }
  if (fields.empty()) return refuse("entry " + entry.id + " changed no field; nothing to undo");
  const std::size_t recordSize = file_.recordSize();
  if (entry.before.empty() && !SpanFits(entry, recordSize)) {
    return refuse("entry " + entry.id + " does not fit this user base's records; nothing to undo");
  }
  const std::int32_t index = entry.record - 1;
  if (index < 0 || index >= base_.Count()) {
    return refuse("record " + std::to_string(entry.record) + " is out of range 1.." + std::to_string(base_.Count()));
  }
  std::vector<std::uint8_t> fresh(UserBase::kBufferSize);
  if (current != nullptr) {
    std::copy(current->begin(), current->end(), fresh.begin());
  } else if (!base_.Read(index, fresh.data())) {
    return refuse("the record cannot be read");
  }
  std::vector<std::uint8_t> before;
  std::vector<std::uint8_t> after;
  EntryFields(entry, fresh, before, after);
  std::vector<std::uint8_t> restored = fresh;
  for (const RecordField* field : fields) {
    std::memcpy(restored.data() + field->offset, before.data() + field->offset, field->size);
  }
  write.check = UndoCheck(entry.id, fields, std::move(after), known);
  outcome.changes = DescribeChanges(fresh.data(), restored.data());
  write.index = index;
  write.base.assign(fresh.begin(), fresh.begin() + static_cast<long>(recordSize));
  write.mine.assign(restored.begin(), restored.begin() + static_cast<long>(recordSize));
  write.undoes = entry.id;
  return true;
}

void Undoer::EntryFields(const JournalEntry& entry, const std::vector<std::uint8_t>& fresh,
                         std::vector<std::uint8_t>& before, std::vector<std::uint8_t>& after) const {
  // The fields as the entry found and left them: within its span, or in
  // the whole images the version before kept.
  before = entry.before.empty() ? fresh : entry.before;
  after = entry.after.empty() ? fresh : entry.after;
  if (entry.before.empty()) {
    std::copy(entry.spanBefore.begin(), entry.spanBefore.end(), before.begin() + static_cast<long>(entry.spanOffset));
    std::copy(entry.spanAfter.begin(), entry.spanAfter.end(), after.begin() + static_cast<long>(entry.spanOffset));
  }
  before.resize(UserBase::kBufferSize);
  after.resize(UserBase::kBufferSize);
}

WriteCheck Undoer::UndoCheck(const std::string& id, const std::vector<const RecordField*>& fields,
                             std::vector<std::uint8_t> after, const UndoneBy& known) {
  // Under the lock, on the record as it is then: each field must hold what
  // the entry wrote. One that does not was changed since, or the entry was
  // undone already, by an undo that this one would repeat.
  // Only the fields' bytes are kept, one after the other: a batch's undo
  // holds a group of these.
  std::vector<std::uint8_t> wrote;
  for (const RecordField* field : fields) {
    wrote.insert(wrote.end(), after.begin() + static_cast<long>(field->offset),
                 after.begin() + static_cast<long>(field->offset + field->size));
  }
  return [this, fields, wrote = std::move(wrote), id, known](const std::uint8_t* current, std::string& why) {
    std::size_t at = 0;
    for (const RecordField* field : fields) {
      at += field->size;
      if (std::memcmp(current + field->offset, wrote.data() + at - field->size, field->size) == 0) continue;
      std::vector<std::uint8_t> now(current, current + file_.recordSize());
      now.resize(UserBase::kBufferSize);
      why = std::string(field->name) + " has changed since entry " + id + " (it holds " + HeldValue(*field, now.data()) +
            "); nothing undone";
      const std::string undoneBy = LastUndoOf(id, known);
      if (!undoneBy.empty()) why = "entry " + id + " was undone already, by entry " + undoneBy + "; " + why;
      return false;
    }
    return true;
  };
}

void Undoer::FinishUndo(const QueuedWrite& write, UndoOutcome& outcome) {
  if (write.stored && !write.entryId.empty()) {
    outcome.status = UndoOutcome::Status::undone;
    outcome.entryId = write.entryId;
    lastEntryId_ = write.entryId;
    return;
  }
  outcome.changes.clear();
  // A journal that cannot take the undo stops a command; anything else
  // refuses this undo. The undo's own check tells in its own words.
  outcome.status = write.problem.ofJournal() ? UndoOutcome::Status::failed : UndoOutcome::Status::refused;
  if (write.stored || !write.problem.any()) {
    outcome.why = "the record holds what entry " + outcome.undone + " found already; nothing undone";
  } else if (write.problem.kind == WriteRefusal::Kind::refused) {
    outcome.why = write.problem.detail;
  } else {
    outcome.problem = write.problem;
  }
}

std::string Undoer::LastUndoOf(const std::string& id, const UndoneBy& known) {
  // Undos journalled before the entry was read were found with it; this
  // looks at what came since, under the record's lock, so that an undo that
  // got in first is named. One under way counts: it holds this lock until
  // its record is written. What came since is read once for a whole run,
  // from where the last look ended.
  if (since_.from < known.readEnd || since_.generation != known.generation) {
    since_.from = known.readEnd;
    since_.generation = known.generation;
    since_.byEntry.clear();
  }
  const std::string file = file_.Identity();
  const JournalContents since = journal_.journal()->Read(
      [&](JournalEntry& undo) {
        if (!undo.undoes.empty() && (since_.ownBatch.empty() || undo.batch != since_.ownBatch) &&
            EntryOfBase(undo, journal_.baseName(), file)) {
          since_.byEntry[undo.undoes] = undo.id;
        }
        return false;
      },
      since_.from, since_.generation);
  since_.from = since.end;
  since_.generation = since.generation;
  const auto found = since_.byEntry.find(id);
  return found != since_.byEntry.end() ? found->second : known.id;
}

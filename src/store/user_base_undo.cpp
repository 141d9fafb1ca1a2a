#include "store/user_base_undo.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "journal/journal.h"
#include "records/field_codec.h"
#include "records/quoted_input.h"

namespace {

bool WasWritten(const JournalEntry& entry) {
  return entry.outcome == JournalOutcome::finished || entry.outcome == JournalOutcome::completed;
}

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

}  // namespace

JournalContents Undoer::ReadForUndo(const std::string& id) {
  // The entry of that id or the entries of the batch of that id, and the
  // undos of them, which come after them in the journal.
  std::unordered_set<std::string> targets;
  const std::string file = file_.Identity();
  const std::string& users = journal_.baseName();
  return journal_.journal()->Read([&](JournalEntry& entry) {
    if (!EntryOfBase(entry, users, file)) return false;
    if (entry.id == id || entry.batch == id) {
      targets.insert(entry.id);
      return true;
    }
    if (entry.undoes.empty() || targets.count(entry.undoes) == 0) return false;
    DropImages(entry);
    return true;
  });
}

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
  JournalContents contents;
  if (journal_.journal() != nullptr) contents = ReadForUndo(id);
  outcome.problems = std::move(contents.problems);
  const auto found = std::find_if(contents.entries.begin(), contents.entries.end(),
                                  [&](const JournalEntry& entry) { return entry.id == id; });
  if (found == contents.entries.end()) {
    outcome.known = false;
    outcome.why = contents.trimmedBefore.empty()
                      ? "no journal entry " + QuotedInput(id) + " for this user base"
                      : "entry " + QuotedInput(id) + " is not in the journal: no entry of this user base has that " +
                            "id, or it was one of those before " + contents.trimmedBefore + " that were trimmed from it";
    return outcome;
  }
  std::vector<UndoOutcome> outcomes(1);
  outcomes[0].problems = std::move(outcome.problems);
  RunUndos({&*found}, contents, outcomes);
  return std::move(outcomes[0]);
}

BatchUndoOutcome Undoer::UndoBatch(const std::string& batch) {
  BatchUndoOutcome result;
  UndoOutcome start;
  if (!Start(start)) {
    result.failure = start.why;
    return result;
  }
  if (journal_.journal() == nullptr) return result;
  JournalContents contents = ReadForUndo(batch);
  result.problems = std::move(contents.problems);
  // Newest first, so that each entry finds what it wrote once the entries
  // after it are undone.
  std::vector<const JournalEntry*> entries;
  for (auto entry = contents.entries.rbegin(); entry != contents.entries.rend(); ++entry) {
    if (entry->batch == batch) entries.push_back(&*entry);
  }
  if (entries.empty()) return result;
  result.found = true;
  result.undos.resize(entries.size());
  result.batch = RunUndos(entries, contents, result.undos);
  return result;
}

std::string Undoer::RunUndos(const std::vector<const JournalEntry*>& entries, const JournalContents& contents,
                             std::vector<UndoOutcome>& outcomes) {
  if (run_.dryRun) {
    JudgeUndos(entries, contents, outcomes);
    return std::string();
  }
  const std::string batch = writer_.BeginBatch();
  std::vector<QueuedWrite> group;
  std::vector<std::size_t> members;  // the outcomes the group's writes are for
  auto flush = [&](std::size_t done) {
    writer_.Write(group);
    for (std::size_t k = 0; k < group.size(); ++k) FinishUndo(group[k], outcomes[members[k]]);
    group.clear();
    members.clear();
    if (run_.progress) run_.progress(done, entries.size());
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const JournalEntry& entry = *entries[i];
    // Two undos of one record are written one after the other, each read
    // once the one before is written.
    const bool again = std::any_of(group.begin(), group.end(),
                                   [&](const QueuedWrite& write) { return write.index == entry.record - 1; });
    if (again || group.size() >= kUndoGroupRecords) flush(i);
    QueuedWrite write;
    if (!PlanUndo(entry, contents, write, outcomes[i])) continue;
    group.push_back(std::move(write));
    members.push_back(i);
  }
  flush(entries.size());
  writer_.EndBatch();
  return batch;
}

void Undoer::JudgeUndos(const std::vector<const JournalEntry*>& entries, const JournalContents& contents,
                        std::vector<UndoOutcome>& outcomes) {
  // The records as the undos judged so far would leave them.
  std::unordered_map<std::int32_t, std::vector<std::uint8_t>> undone;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const JournalEntry& entry = *entries[i];
    UndoOutcome& outcome = outcomes[i];
    const auto held = undone.find(entry.record - 1);
    QueuedWrite write;
    if (PlanUndo(entry, contents, write, outcome, held == undone.end() ? nullptr : &held->second)) {
      std::vector<std::uint8_t> current = write.base;
      current.resize(UserBase::kBufferSize);
      std::string why;
      if (write.check && !write.check(current.data(), why)) {
        outcome.status = UndoOutcome::Status::refused;
        outcome.why = why;
        outcome.changes.clear();
      } else if (outcome.changes.empty()) {
        outcome.status = UndoOutcome::Status::refused;
        outcome.why = "the record holds what entry " + outcome.undone + " found already; nothing undone";
      } else {
        outcome.status = UndoOutcome::Status::undone;
        undone[write.index] = std::move(write.mine);
      }
    }
    if (run_.progress && ((i + 1) % kUndoGroupRecords == 0 || i + 1 == entries.size())) {
      run_.progress(i + 1, entries.size());
    }
  }
}

bool Undoer::PlanUndo(const JournalEntry& entry, const JournalContents& contents, QueuedWrite& write,
                      UndoOutcome& outcome, const std::vector<std::uint8_t>* current) {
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
  UndoneBy known;
  known.readEnd = contents.end;
  known.generation = contents.generation;
  for (const JournalEntry& undo : contents.entries) {
    if (undo.undoes == entry.id && (WasWritten(undo) || undo.outcome == JournalOutcome::none)) known.id = undo.id;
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
  return [this, fields, after = std::move(after), id, known](const std::uint8_t* current, std::string& why) {
    for (const RecordField* field : fields) {
      if (std::memcmp(current + field->offset, after.data() + field->offset, field->size) == 0) continue;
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
  // its record is written.
  std::string undoneBy = known.id;
  const std::string file = file_.Identity();
  journal_.journal()->Read(
      [&](JournalEntry& undo) {
        if (EntryOfBase(undo, journal_.baseName(), file) && undo.undoes == id) undoneBy = undo.id;
        return false;
      },
      known.readEnd, known.generation);
  return undoneBy;
}

// Taking a journalled change back: the fields an entry changed are put back
// as the entry found them, through the same merging, journalled write as
// any other, provided each still holds exactly what the entry wrote. That
// is judged under the record's exclusive lock, in the same hold of it as
// the write, so that two undos of one entry cannot both go through.
#include <algorithm>
#include <cstring>

#include "host/user_base_file.h"
#include "records/field_codec.h"
#include "records/quoted_input.h"

namespace {

bool WasWritten(const JournalEntry& entry) {
  return entry.outcome == JournalOutcome::finished || entry.outcome == JournalOutcome::completed;
}

std::string OutcomeWord(const JournalEntry& entry) {
  return entry.outcome == JournalOutcome::none ? "unfinished" : JournalOutcomeName(entry.outcome);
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

UndoOutcome FileUserBase::UndoEntry(const std::string& id) {
  UndoOutcome outcome;
  auto refuse = [&](const std::string& why) {
    outcome.status = UndoOutcome::Status::refused;
    outcome.why = why;
    return outcome;
  };
  std::string error;
  if (!CheckJournal(error)) {
    outcome.status = UndoOutcome::Status::failed;
    outcome.why = error;
    return outcome;
  }
  if (!journal_) return refuse("no journal entry " + QuotedInput(id) + " for this user base");
  // The entry, and the undos of it that were journalled.
  JournalContents contents = journal_->Read([&](JournalEntry& entry) {
    if (entry.users != journalName_ || (entry.id != id && entry.undoes != id)) return false;
    if (entry.id != id) DropImages(entry);
    return true;
  });
  outcome.problems = std::move(contents.problems);
  const JournalEntry* found = nullptr;
  for (const JournalEntry& entry : contents.entries) {
    if (entry.id == id) found = &entry;
  }
  if (found == nullptr && !contents.trimmedBefore.empty()) {
    return refuse("entry " + QuotedInput(id) + " is not in the journal: no entry of this user base has that id, " +
                  "or it was one of those before " + contents.trimmedBefore + " that were trimmed from it");
  }
  if (found == nullptr) return refuse("no journal entry " + QuotedInput(id) + " for this user base");
  const JournalEntry& entry = *found;
  outcome.record = entry.record;
  if (!WasWritten(entry)) {
    return refuse("entry " + entry.id + " was not written (" + OutcomeWord(entry) + "); nothing to undo");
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
  const std::int32_t index = entry.record - 1;
  if (index < 0 || index >= Count()) {
    return refuse("no such record: the user base holds records 1 to " + std::to_string(Count()));
  }
  UndoneBy known;
  known.readEnd = contents.end;
  for (const JournalEntry& undo : contents.entries) {
    if (undo.undoes == entry.id && (WasWritten(undo) || undo.outcome == JournalOutcome::none)) known.id = undo.id;
  }
  return UndoFields(entry, fields, known, std::move(outcome));
}

UndoOutcome FileUserBase::UndoFields(const JournalEntry& entry, const std::vector<const RecordField*>& fields,
                                     const UndoneBy& known, UndoOutcome outcome) {
  std::vector<std::uint8_t> fresh(kBufferSize);
  if (!Read(entry.record - 1, fresh.data())) {
    outcome.status = UndoOutcome::Status::refused;
    outcome.why = "the record cannot be read";
    return outcome;
  }
  // The fields as the entry found and left them: within its span, or in
  // the whole images the version before kept.
  std::vector<std::uint8_t> before = entry.before.empty() ? fresh : entry.before;
  std::vector<std::uint8_t> after = entry.after.empty() ? fresh : entry.after;
  if (entry.before.empty()) {
    std::copy(entry.spanBefore.begin(), entry.spanBefore.end(), before.begin() + static_cast<long>(entry.spanOffset));
    std::copy(entry.spanAfter.begin(), entry.spanAfter.end(), after.begin() + static_cast<long>(entry.spanOffset));
  }
  before.resize(kBufferSize);
  after.resize(kBufferSize);
  std::vector<std::uint8_t> restored = fresh;
  for (const RecordField* field : fields) {
    std::memcpy(restored.data() + field->offset, before.data() + field->offset, field->size);
  }
  // Under the lock, on the record as it is then: each field must hold what
  // the entry wrote. One that does not was changed since, or the entry was
  // undone already, by an undo that this one would repeat.
  const WriteCheck check = [&](const std::uint8_t* current, std::string& why) {
    for (const RecordField* field : fields) {
      if (std::memcmp(current + field->offset, after.data() + field->offset, field->size) == 0) continue;
      std::vector<std::uint8_t> now(current, current + recordSize_);
      now.resize(kBufferSize);
      why = std::string(field->name) + " has changed since entry " + entry.id + " (it holds " +
            HeldValue(*field, now.data()) + "); nothing undone";
      const std::string undoneBy = LastUndoOf(entry.id, known);
      if (!undoneBy.empty()) why = "entry " + entry.id + " was undone already, by entry " + undoneBy + "; " + why;
      return false;
    }
    return true;
  };
  outcome.changes = DescribeChanges(fresh.data(), restored.data());
  SetUndoes(entry.id);
  lastEntryId_.clear();
  const bool written = Write(restored.data(), check);
  if (written && !lastEntryId_.empty()) {
    outcome.status = UndoOutcome::Status::undone;
    outcome.entryId = lastEntryId_;
    return outcome;
  }
  outcome.changes.clear();
  // A journal that cannot take the undo stops a command; anything else
  // refuses this undo.
  outcome.status = problem_.starts_with("Journal:") ? UndoOutcome::Status::failed : UndoOutcome::Status::refused;
  outcome.why = written || problem_.empty()
                    ? "the record holds what entry " + entry.id + " found already; nothing undone"
                    : problem_;
  return outcome;
}

std::string FileUserBase::LastUndoOf(const std::string& id, const UndoneBy& known) {
  // Undos journalled before the entry was read were found with it; this
  // looks at what came since, under the record's lock, so that an undo that
  // got in first is named. One under way counts: it holds this lock until
  // its record is written.
  std::string undoneBy = known.id;
  journal_->Read(
      [&](JournalEntry& undo) {
        if (undo.users == journalName_ && undo.undoes == id) undoneBy = undo.id;
        return false;
      },
      known.readEnd);
  return undoneBy;
}

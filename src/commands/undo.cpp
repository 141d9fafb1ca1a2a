// undo: a journalled change (or a batch of them) taken back through the
// same merging write as any other.
#include <memory>

#include "commands/change_line.h"
#include "commands/command_table.h"
#include "commands/refusal_text.h"

namespace {

// Why an undo was refused or failed: in its own words, or as a refused
// write is said.
std::string Why(const UndoOutcome& undo) {
  return undo.why.empty() ? RefusalText(undo.problem, undo.record - 1) : undo.why;
}

void SayUndone(const UndoOutcome& undo) {
  for (const FieldChange& change : undo.changes) Out(ChangeLine(undo.record, change) + "\n");
}

// The undo of every entry of a batch: each change said, each refusal said,
// and what it came to.
int SayBatchUndone(const std::string& id, const BatchUndoOutcome& batch) {
  ReportProblems(batch.problems);
  std::size_t undone = 0;
  bool refused = false;
  for (const UndoOutcome& undo : batch.undos) {
    if (undo.status == UndoOutcome::Status::failed) return FailCommand(Why(undo));
    if (undo.status == UndoOutcome::Status::refused) {
      ReportRefusal(0, undo.record, "", Why(undo));
      refused = true;
      continue;
    }
    SayUndone(undo);
    ++undone;
  }
  Out("undone: batch " + id + ", " + std::to_string(undone) + " of " + std::to_string(batch.undos.size()) +
      (batch.undos.size() == 1 ? " entry" : " entries") + ", as batch " + batch.batch + "\n");
  return refused ? kSomeRefused : kDone;
}

CommandRun DefineUndo(CLI::App& app) {
  auto id = std::make_shared<std::string>();
  app.add_option("ID", *id, "the journal entry or batch to take back, as history shows them")->required();
  return [id](const BaseOptions& base) {
    std::string error;
    std::unique_ptr<FileUserBase> users = OpenBaseForWriting(base, "undo", error);
    if (!users) return FailCommand(error);
    const UndoOutcome undo = users->UndoEntry(*id);
    if (!undo.known && undo.status != UndoOutcome::Status::failed) {
      const BatchUndoOutcome batch = users->UndoBatch(*id);
      if (!batch.failure.empty()) return FailCommand(batch.failure);
      if (batch.found) return SayBatchUndone(*id, batch);
    }
    ReportProblems(undo.problems);
    if (undo.status == UndoOutcome::Status::failed) return FailCommand(Why(undo));
    if (undo.status == UndoOutcome::Status::refused) {
      ReportRefusal(0, undo.record, "", Why(undo));
      return kSomeRefused;
    }
    SayUndone(undo);
    Out("undone: entry " + *id + ", as entry " + undo.entryId + "\n");
    return kDone;
  };
}

}  // namespace

const CommandDefinition kUndoCommand = {
    "undo",
    "ID",
    "Put back the fields journal entry (or batch) ID changed, if none has changed since.",
    DefineUndo,
    Unsettled::settle,
};

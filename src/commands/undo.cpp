// undo: a journalled change (or a batch of them) taken back through the
// same merging write as any other.
#include <memory>

#include "commands/command_table.h"
#include "commands/undo_text.h"

namespace {

// The undo of every entry of a batch: each change said, each refusal said,
// and what it came to.
int SayBatchUndone(const std::string& id, const BatchUndoOutcome& batch) {
  ReportProblems(batch.problems);
  std::size_t undone = 0;
  bool refused = false;
  for (const UndoOutcome& undo : batch.undos) {
    if (undo.status == UndoOutcome::Status::failed) return FailCommand(undo.why);
    if (undo.status == UndoOutcome::Status::refused) {
      ReportRefusal(0, undo.record, "", undo.why);
      refused = true;
      continue;
    }
    Out(UndoneChanges(undo));
    ++undone;
  }
  Out(UndoneBatch(id, batch, undone) + "\n");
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
    if (undo.status == UndoOutcome::Status::failed) return FailCommand(undo.why);
    if (undo.status == UndoOutcome::Status::refused) {
      ReportRefusal(0, undo.record, "", undo.why);
      return kSomeRefused;
    }
    Out(UndoneChanges(undo));
    Out(UndoneEntry(*id, undo) + "\n");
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

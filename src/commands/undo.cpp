// undo: a journalled change (or a batch of them) taken back through the
// same merging write as any other, or with --dry-run only judged.
#include <memory>
#include <optional>

#include "commands/command_table.h"
#include "commands/progress.h"
#include "commands/undo_text.h"

namespace {


// id may name a single entry or a batch; Undo finds out which by trying.
struct UndoOptions {
  std::string id;
  bool dryRun = false;
  bool quiet = false;
};

// The undo of every entry of a batch, said as it goes: each change and
// each refusal as its group is done, until one fails.
struct BatchSaid {
  // dry only changes the wording here; whether anything is written is settled by UndoRun::dryRun,
  // and Undo sets both from the same option.
  explicit BatchSaid(bool dry) : dryRun(dry) {}
  void Say(UndoOutcome& undo) {
    // After the first failure nothing more is said or counted, so undone and fields stand for what
    // came before it.
    if (failed) return;
    if (undo.status == UndoOutcome::Status::failed) {
      // The outcome is moved out of the caller's object, which must not be relied on after Say
      // returns.
      failed = std::move(undo);
    } else if (undo.status == UndoOutcome::Status::refused) {
      ReportRefusal(0, undo.record, "", UndoRefusal(undo));
    } else {
      Out(UndoneChanges(undo, dryRun));
      ++undone;
      fields += undo.changes.size();
    }
  }

  const bool dryRun;
  std::size_t undone = 0;
  std::size_t fields = 0;
  std::optional<UndoOutcome> failed;
};

// What the undo of a batch came to, and the summary on stderr.
int SayBatchUndone(const std::string& id, const BatchUndoOutcome& batch, const BatchSaid& said) {
  ReportProblems(batch.problems);
  // A failure in one entry takes the place of the summary, though the lines for entries undone
  // before it have already gone to Out.
  if (said.failed) return FailCommand(UndoRefusal(*said.failed));
  // Refused entries are not counted on their own but taken as the rest: 5 read and 3 undone give 2
  // refused, and the status kSomeRefused.
  const std::size_t all = batch.read;
  Out(UndoneBatch(id, batch, said.undone, said.dryRun) + "\n");
  ReportRefusal(0, -1, "",
                Counted(all, "entry read", "entries read") + ", " +
                    Counted(said.undone, "entry undone", "entries undone") + ", " +
                    Counted(said.fields, "field put back", "fields put back") + ", " +
                    Counted(all - said.undone, "entry refused", "entries refused") +
                    (said.dryRun ? kUndoDryRunSaid : ""));
  return said.undone < all ? kSomeRefused : kDone;
}

int Undo(const BaseOptions& base, const UndoOptions& options) {
  std::string error;
  std::unique_ptr<FileUserBase> users = OpenBaseForWriting(base, "undo", error);
  if (!users) return FailCommand(error);
  // The total is 0, not known, until the first progress callback gives it.
  Progress progress("undo", options.quiet, 0);
  BatchSaid said(options.dryRun);
  FileUserBase::UndoRun run;
  run.dryRun = options.dryRun;
  // Both callbacks hold references to progress and said, which are locals of this function, so
  // they may be called only while it runs.
  run.progress = [&progress](std::size_t done, std::size_t total) {
    progress.Total(total);
    progress.Update(done);
  };
  run.each = [&said](UndoOutcome& undo) { said.Say(undo); };
  // The run must be set before UndoEntry and UndoBatch, which take only the ID and get the dry run
  // and the callbacks from it.
  users->SetUndoRun(std::move(run));
  const UndoOutcome undo = users->UndoEntry(options.id);
  // The ID is tried as an entry first, and as a batch only when no entry is known by it and the
  // attempt did not fail. If there is no such batch either, the outcome of the first attempt is
  // reported below.
  if (!undo.known && undo.status != UndoOutcome::Status::failed) {
    const BatchUndoOutcome batch = users->UndoBatch(options.id);
    progress.Finish();
    if (!batch.failure.empty()) return FailCommand(batch.failure);
    if (batch.found) return SayBatchUndone(options.id, batch, said);
  }
  progress.Finish();
  ReportProblems(undo.problems);
  if (undo.status == UndoOutcome::Status::failed) return FailCommand(UndoRefusal(undo));
  if (undo.status == UndoOutcome::Status::refused) {
    ReportRefusal(0, undo.record, "", UndoRefusal(undo));
    return kSomeRefused;
  }
  // The lines for the fields come first and the closing line after them, the same order as for a
  // batch.
  Out(UndoneChanges(undo, options.dryRun));
  Out(UndoneEntry(options.id, undo, options.dryRun) + "\n");
  return kDone;
}

// The shared options outlive this function, so the returned command sees what the parser put in
// them.
CommandRun DefineUndo(CLI::App& app) {
  auto options = std::make_shared<UndoOptions>();
  app.add_option("ID", options->id, "the journal entry or batch to take back, as history shows them")->required();
  app.add_flag("--dry-run", options->dryRun,
               "say what each undo would put back and why any would be refused, and write nothing");
  app.add_flag("--quiet", options->quiet, "show no progress on a terminal (the summary is said still)");
  return [options](const BaseOptions& base) { return Undo(base, *options); };
}

}  // namespace

const CommandDefinition kUndoCommand = {
    "undo",
    "ID [--dry-run] [--quiet]",
    "Put back the fields journal entry (or batch) ID changed, if none has changed since.",
    // Examples, for the end of its --help.
    "tarvik undo 1f2e3d4c5b6a7980 --dry-run --users users.bin\n"
    "tarvik undo 1f2e3d4c5b6a7980 --users users.bin\n",
    DefineUndo,
    Unsettled::settle,
};

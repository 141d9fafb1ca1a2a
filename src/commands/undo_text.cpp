/*
 * Builds the sentences that tell what an undo did, as strings, and writes nothing itself. The
 * dryRun argument changes only the wording, so it must match the run that gave the outcome.
 */
#include "commands/undo_text.h"

#include "commands/refusal_text.h"

#include "commands/change_line.h"
#include "commands/command_table.h"

const char* const kUndoDryRunSaid = " (dry run: nothing written)";

std::string UndoneChanges(const UndoOutcome& undo, bool dryRun) {
  std::string lines;
  for (const FieldChange& change : undo.changes) {
    lines += ChangeLine(undo.record, change) + (dryRun ? " (dry run)\n" : "\n");
  }
  return lines;
}

std::string UndoneEntry(const std::string& id, const UndoOutcome& undo, bool dryRun) {
  // Only a real undo names undo.entryId, the new entry; a dry run leaves it out.
  return dryRun ? "would undo: entry " + id + kUndoDryRunSaid : "undone: entry " + id + ", as entry " + undo.entryId;
}

std::string UndoneBatch(const std::string& id, const BatchUndoOutcome& batch, std::size_t undone, bool dryRun) {
  const std::string of = std::to_string(undone) + " of " + Counted(batch.read, "entry", "entries");
  if (dryRun) return "would undo: batch " + id + ", " + of + kUndoDryRunSaid;
  // Nothing was written, so the batch begun for it holds nothing.
  if (undone == 0) return "nothing undone: batch " + id + ", " + of + "; no batch made";
  return "undone: batch " + id + ", " + of + ", as batch " + batch.batch;
}

std::string UndoRefusal(const UndoOutcome& undo) {
  // undo.record counts from 1 and RefusalText takes an index from 0: record 3 is passed as 2, and
  // comes out as record 3 again.
  return undo.why.empty() ? RefusalText(undo.problem, undo.record - 1) : undo.why;
}

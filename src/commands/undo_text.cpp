#include "commands/undo_text.h"

#include "commands/change_line.h"

std::string UndoneChanges(const UndoOutcome& undo) {
  std::string lines;
  for (const FieldChange& change : undo.changes) lines += ChangeLine(undo.record, change) + "\n";
  return lines;
}

std::string UndoneEntry(const std::string& id, const UndoOutcome& undo) {
  return "undone: entry " + id + ", as entry " + undo.entryId;
}

std::string UndoneBatch(const std::string& id, const BatchUndoOutcome& batch, std::size_t undone) {
  return "undone: batch " + id + ", " + std::to_string(undone) + " of " + std::to_string(batch.undos.size()) +
         (batch.undos.size() == 1 ? " entry" : " entries") + ", as batch " + batch.batch;
}

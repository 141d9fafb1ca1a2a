/*
 * Maps each kind of refused write to one line of text for stderr. RefusalText picks the cause by
 * kind, and the two helpers add what became of the write and whether to try again. The fields of
 * WriteRefusal matter only for some kinds: fields for conflicts, recordsNow for a lost record,
 * detail for locks and refusals, error for system failures.
 */
#include "commands/refusal_text.h"

#include <cstring>

#include "journal/journal_file.h"
#include "store/record_reader.h"

namespace {

// A cause and the command's last word on it.
std::string NotWritten(const std::string& cause) { return cause + "; not written"; }

// written only chooses the ending: true gives "; nothing was written, try again", false gives ";
// try again in a moment".
std::string TryAgain(const std::string& cause, bool written) {
  return cause + (written ? "; nothing was written, try again" : "; try again in a moment");
}

}  // namespace

std::string RefusalText(const WriteRefusal& problem, std::int32_t index) {
  using Kind = WriteRefusal::Kind;
  switch (problem.kind) {
    case Kind::none:
      return "not written";
    case Kind::notRead:
      return NotWritten("Not read: no record was read to write back");
    case Kind::replaced:
      return NotWritten("Replaced: the user base was replaced");
    case Kind::baseGone:
      return "Replaced: the user base file is gone; nothing was written";
    case Kind::baseUnusable:
      return "Replaced: the new user base file cannot be used; nothing was written";
    // Both kinds name the first field in problem.fields when there is one; their own words are
    // used only when that list is empty.
    case Kind::callerMoved:
    case Kind::conflict:
      // Another program changed a field that this write changes too.
      if (!problem.fields.empty()) return NotWritten("another program changed " + problem.fields.front() + " since it was read");
      return NotWritten(problem.kind == Kind::callerMoved ? "Conflict: the record now holds another caller"
                                                          : "Changed elsewhere too");
    case Kind::recordGone:
      // A negative recordsNow means that no count came with the refusal. With index 11 and
      // recordsNow 10 the text speaks of record 12 and of 10 records.
      if (problem.recordsNow >= 0) return PastTheEnd(index, problem.recordsNow);
      return "Conflict: the user base no longer holds this record; nothing was written";
    case Kind::refused:
      return problem.detail;
    case Kind::locked:
      return TryAgain("Locked: another program holds " + problem.detail, false);
    case Kind::journalLocked:
      return TryAgain(std::string("Journal: another program holds ") + kJournalFileName, false);
    case Kind::journal:
      return TryAgain(std::string("Journal: ") + std::strerror(problem.error), true);
    case Kind::journalUnusable:
      return "Journal: " + (problem.detail.empty() ? std::string("cannot open ") + kJournalFileName : problem.detail) +
             "; nothing was written";
    // Leaves the switch for the return below it, where the error number is put into words.
    case Kind::io:
      break;
  }
  return TryAgain(std::string("I/O error: ") + std::strerror(problem.error), true);
}

/*
 * Turns the kind of a refused write into the one line of text shown for it, an empty line when
 * nothing was refused. Only the line about conflicting fields is fitted to the screen's width
 * here. The others go out at whatever length their error text or detail gives them, and
 * HostHistory cuts them through FitMessage, which drops clauses from the last "; " backwards.
 */
#include "host/refusal_line.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "journal/journal_file.h"

namespace {

constexpr std::size_t kColumns = 79;

// The fields that both sides changed, as many as the line has room for,
// then what to do.
std::string ConflictLine(const std::vector<std::string>& fields) {
  const std::string head = "Changed elsewhere too: ";
  const std::string tail = "; move away and back to re-read";
  // 79 - 23 - 31 leaves 25 columns for the names; head and tail together must stay under 79, or
  // this unsigned difference wraps round.
  const std::size_t room = kColumns - head.size() - tail.size();
  std::string list;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string next = (i == 0 ? "" : ", ") + fields[i];
    const std::size_t after = fields.size() - i - 1;
    const std::string more = after == 0 ? "" : " +" + std::to_string(after) + " more";
    // Counting the suffix with each name keeps room for it should the next name not fit. Three
    // names of 10 characters: the second would need 10 + 12 + 8 = 30, so the list ends as the
    // first and " +2 more". The first name is taken whatever its length.
    if (i > 0 && list.size() + next.size() + more.size() > room) {
      list += " +" + std::to_string(fields.size() - i) + " more";
      break;
    }
    list += next;
  }
  return head + list + tail;
}

}  // namespace

std::string RefusalLine(const WriteRefusal& problem) {
  using Kind = WriteRefusal::Kind;
  const std::string io = std::string("I/O error: ") + std::strerror(problem.error) + "; nothing was written, try again";
  switch (problem.kind) {
    case Kind::none:
      return "";
    case Kind::notRead:
      return "Not read: no record was read to write back; move away and back";
    case Kind::replaced:
      return "Replaced: the user base was replaced; move away and back to read the new file";
    case Kind::baseGone:
      return "Replaced: the user base file is gone; nothing was written";
    case Kind::baseUnusable:
      return "Replaced: the new user base file cannot be used; nothing was written";
    case Kind::callerMoved:
      return "Conflict: the record now holds another caller; move away and back to re-read";
    case Kind::recordGone:
      return "Conflict: the user base no longer holds this record; nothing was written";
    case Kind::conflict:
      return ConflictLine(problem.fields);
    case Kind::refused:
      return problem.detail;
    case Kind::locked:
      return "Locked: another program holds " + problem.detail + "; try again in a moment";
    case Kind::journalLocked:
      return std::string("Journal: another program holds ") + kJournalFileName + "; try again in a moment";
    case Kind::journal:
      return std::string("Journal: ") + std::strerror(problem.error) + "; nothing was written, try again";
    case Kind::journalUnusable:
      return "Journal: " +
             (problem.detail.empty() ? std::string("cannot open ") + kJournalFileName : problem.detail) +
             "; nothing was written";
    case Kind::io:
      return io;
  }
  // Reached only by a value outside the listed kinds.
  return io;
}

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "host/host_history.h"
#include "host/services.h"
#include "host/refusal_line.h"
#include "journal/journal_file.h"
#include "records/cp437_text.h"
#include "records/field_codec.h"

namespace {

constexpr std::size_t kMessageColumns = 79;
constexpr std::string_view kCutMark = "...";

// text (UTF-8) as code page 437 into out, an array of size bytes: cut with
// "..." at its end when it does not fit, always terminated.
void CopyText(char* out, std::size_t size, std::string_view text) {
  std::string bytes = Utf8ToCp437Shown(text);
  if (bytes.size() >= size) bytes = bytes.substr(0, size - 1 - kCutMark.size()) + std::string(kCutMark);
  std::memcpy(out, bytes.data(), bytes.size());
  out[bytes.size()] = '\0';
}

template <std::size_t N>
void CopyText(char (&out)[N], std::string_view text) {
  CopyText(out, N, text);
}

// The number of the digits at text[at, at + count), or -1 when they are not
// all digits.
int Digits(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The journal's time ("2026-12-22T20:50:19Z", UTC) as the machine's local
// time to the minute ("2026-12-22 22:50"); false for a text that is not
// such a time.
bool LocalTime(std::string_view utc, char (&out)[17]) {
  if (utc.size() != 20 || utc[4] != '-' || utc[7] != '-' || utc[10] != 'T' || utc[13] != ':' || utc[16] != ':' ||
      utc[19] != 'Z') {
    return false;
  }
  struct tm parts {};
  parts.tm_year = Digits(utc, 0, 4) - 1900;
  parts.tm_mon = Digits(utc, 5, 2) - 1;
  parts.tm_mday = Digits(utc, 8, 2);
  parts.tm_hour = Digits(utc, 11, 2);
  parts.tm_min = Digits(utc, 14, 2);
  parts.tm_sec = Digits(utc, 17, 2);
  if (parts.tm_year < 0 || parts.tm_mon < 0 || parts.tm_mon > 11 || parts.tm_mday < 1 || parts.tm_mday > 31 ||
      parts.tm_hour < 0 || parts.tm_hour > 23 || parts.tm_min < 0 || parts.tm_min > 59 || parts.tm_sec < 0 ||
      parts.tm_sec > 59) {
    return false;
  }
  const int day = parts.tm_mday;
  const time_t when = ::timegm(&parts);
  // timegm moves a day past the month's end into the next month.
  if (when == static_cast<time_t>(-1) || parts.tm_mday != day) return false;
  struct tm local {};
  if (::localtime_r(&when, &local) == nullptr) return false;
  return std::strftime(out, sizeof out, "%Y-%m-%d %H:%M", &local) == 16;
}

// A message (UTF-8) as one line of the status line, in code page 437: a
// line too long loses its last clauses (after "; "), or else is cut with
// "...".
std::string FitMessage(std::string_view text) {
  std::string line = Utf8ToCp437Shown(text);
  if (line.size() <= kMessageColumns) return line;
  for (std::size_t clause = line.rfind("; "); clause != std::string::npos && clause > 0;
       clause = line.rfind("; ", clause - 1)) {
    if (clause <= kMessageColumns) return line.substr(0, clause);
  }
  return line.substr(0, kMessageColumns - kCutMark.size()) + std::string(kCutMark);
}

std::string ReadProblem(const UserBaseHistory& history) {
  if (!history.unusable.empty()) return history.unusable;
  const int error = history.read.error;
  if (error == EAGAIN || error == EWOULDBLOCK) {
    return RefusalLine(WriteRefusal::Of(WriteRefusal::Kind::journalLocked));
  }
  if (error != 0) return std::string("Journal: ") + kJournalFileName + " could not be read (" + std::strerror(error) + ")";
  const std::size_t damaged = history.read.damagedAt.size() + history.read.longAt.size() + (history.read.cutEnd ? 1 : 0);
  if (damaged == 0) return "";
  return "Journal: " + std::to_string(damaged) + " damaged line" + (damaged == 1 ? "" : "s") + " passed over";
}

}  // namespace

std::int32_t HostHistory::Read(std::int32_t index) {
  history_ = users_.History(index + 1);
  kept_.clear();
  message_ = FitMessage(ReadProblem(history_));
  const bool unread = !history_.unusable.empty() || (history_.read.error != 0 && history_.places.empty());
  return unread ? -1 : static_cast<std::int32_t>(std::min<std::size_t>(history_.places.size(), INT32_MAX));
}

const JournalEntry* HostHistory::Entry(std::int32_t k) {
  if (k < 0 || static_cast<std::size_t>(k) >= history_.places.size()) return nullptr;
  for (const auto& [at, entry] : kept_) {
    if (at == k) return &entry;
  }
  JournalEntry entry;
  if (!users_.HistoryEntry(history_, static_cast<std::size_t>(k), entry)) return nullptr;
  if (kept_.size() >= kEntriesKept) kept_.erase(kept_.begin());
  kept_.emplace_back(k, std::move(entry));
  return &kept_.back().second;
}

bool HostHistory::EntryAt(std::int32_t k, HistoryEntry* entry) {
  const JournalEntry* found = Entry(k);
  if (found == nullptr || entry == nullptr) return false;
  const JournalEntry& from = *found;
  CopyText(entry->id, from.id);
  if (!LocalTime(from.time, entry->time)) CopyText(entry->time, from.time);
  entry->node = from.node;
  CopyText(entry->source, from.source);
  CopyText(entry->outcome, JournalOutcomeWord(from.outcome));
  CopyText(entry->undoes, from.undoes);
  entry->changeCount = static_cast<std::int32_t>(std::min<std::size_t>(from.changes.size(), INT32_MAX));
  return true;
}

bool HostHistory::ChangeAt(std::int32_t k, std::int32_t c, HistoryChange* change) {
  const JournalEntry* found = Entry(k);
  if (found == nullptr || change == nullptr) return false;
  const std::vector<JournalChange>& changes = found->changes;
  if (c < 0 || static_cast<std::size_t>(c) >= changes.size()) return false;
  const JournalChange& from = changes[static_cast<std::size_t>(c)];
  CopyText(change->field, from.field);
  CopyText(change->before, from.secret ? "" : from.before);
  CopyText(change->after, from.secret ? "" : from.after);
  change->secret = from.secret ? 1 : 0;
  return true;
}

bool HostHistory::Undo(std::int32_t k) {
  const JournalEntry* found = Entry(k);
  if (found == nullptr) {
    message_ = "Refused: there is no such entry";
    return false;
  }
  const std::string id = found->id;
  const UndoOutcome undo = users_.UndoEntry(id);
  switch (undo.status) {
    case UndoOutcome::Status::undone:
      message_ = FitMessage("Undone: entry " + id + ", as entry " + undo.entryId);
      return true;
    case UndoOutcome::Status::failed:
      // A journal that cannot take the undo's entry says so in its own
      // words; one that cannot be used at all is named.
      message_ = FitMessage(undo.why.empty() ? RefusalLine(undo.problem) : "Journal: " + undo.why);
      return false;
    case UndoOutcome::Status::refused:
      break;
  }
  message_ = FitMessage("Refused: " + (undo.why.empty() ? RefusalLine(undo.problem) : undo.why));
  return false;
}

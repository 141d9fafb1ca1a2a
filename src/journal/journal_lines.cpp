// The journal's lines told apart from their starts, as every reader takes
// them: an entry or an outcome by its id and word, a line a crash cut, a
// trim's mark; and the words, ids and times the lines are made of.
#include <algorithm>
#include <chrono>
#include <ctime>

#include "journal/journal_lines.h"

namespace {

struct OutcomeName {
  JournalOutcome outcome;
  const char* word;
};

// Every outcome and its word, none first.
constexpr OutcomeName kOutcomeNames[] = {
    {JournalOutcome::none, "none"},
    {JournalOutcome::finished, "finished"},
    {JournalOutcome::failed, "failed"},
    {JournalOutcome::notWritten, "not written"},
    {JournalOutcome::completed, "completed"},
    {JournalOutcome::leftAlone, "left alone"},
};

}  // namespace

const char* JournalOutcomeName(JournalOutcome outcome) {
  for (const OutcomeName& w : kOutcomeNames) {
    if (w.outcome == outcome) return w.word;
  }
  return "none";
}

bool JournalOutcomeFromName(const std::string& name, JournalOutcome& outcome) {
  for (const OutcomeName& w : kOutcomeNames) {
    if (name == w.word && w.outcome != JournalOutcome::none) {
      outcome = w.outcome;
      return true;
    }
  }
  return false;
}

const char* JournalOutcomeWord(JournalOutcome outcome) {
  return outcome == JournalOutcome::none ? "unfinished" : JournalOutcomeName(outcome);
}

std::string UtcNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  struct tm utc {};
  ::gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

bool IsEntryId(std::string_view id) {
  if (id.size() != 16) return false;
  for (const char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

void AppendHex64(std::string& out, std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char text[16];
  for (int i = 15; i >= 0; --i, value >>= 4) text[i] = kDigits[value & 15];
  out.append(text, sizeof text);
}

std::uint64_t EntryIdValue(std::string_view id) {
  std::uint64_t value = 0;
  for (const char c : id) value = value * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  return value;
}

bool PeekLine(std::string_view line, std::string& id, bool& isOutcome, std::string& word) {
  constexpr std::string_view kEntry = "{\"entry\":\"";
  constexpr std::string_view kOutcome = "{\"outcome\":\"";
  constexpr std::string_view kThenEntry = "\",\"entry\":\"";
  std::size_t at = 0;
  if (line.substr(0, kEntry.size()) == kEntry) {
    isOutcome = false;
    at = kEntry.size();
  } else if (line.substr(0, kOutcome.size()) == kOutcome) {
    isOutcome = true;
    const std::size_t wordEnd = line.find('"', kOutcome.size());
    if (wordEnd == std::string_view::npos || line.substr(wordEnd, kThenEntry.size()) != kThenEntry) return false;
    word = line.substr(kOutcome.size(), wordEnd - kOutcome.size());
    at = wordEnd + kThenEntry.size();
  } else {
    return false;
  }
  const std::size_t idEnd = line.find('"', at);
  if (idEnd == std::string_view::npos || !IsEntryId(line.substr(at, idEnd - at))) return false;
  id = line.substr(at, idEnd - at);
  return true;
}

// Whether text is what the journal writes up to an id, cut short before
// the id's closing quote: an append a crash cut before it said which entry
// it was about, ended since with a line feed. It announced nothing, and
// was told when it was found cut.
bool IsCutBeforeId(std::string_view text) {
  auto cutAfter = [&](std::string_view start) {
    if (text.size() <= start.size()) return start.substr(0, text.size()) == text;
    if (text.substr(0, start.size()) != start || text.size() > start.size() + 16) return false;
    const std::string_view digits = text.substr(start.size());
    return std::all_of(digits.begin(), digits.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  };
  if (text.empty()) return false;
  if (cutAfter("{\"entry\":\"")) return true;
  for (const OutcomeName& w : kOutcomeNames) {
    if (cutAfter(std::string("{\"outcome\":\"") + w.word + "\",\"entry\":\"")) return true;
  }
  return false;
}

std::string TrimMarkLine(const std::string& before) {
  const JournalJson line = {{"trimmed", before}, {"time", UtcNow()}};
  return line.dump();
}

bool IsTrimMark(std::string_view text) { return text.starts_with("{\"trimmed\":"); }

bool TrimMarkTime(std::string_view text, std::string& before) {
  if (!IsTrimMark(text)) return false;
  const JournalJson line = JournalJson::parse(text.begin(), text.end(), nullptr, false);
  if (!line.is_object() || !line["trimmed"].is_string()) return false;
  before = line["trimmed"].get<std::string>();
  return true;
}

std::string_view OutcomeTimeOf(std::string_view line) {
  constexpr std::string_view kTime = "\"time\":\"";
  const std::size_t at = line.find(kTime);
  if (at == std::string_view::npos) return {};
  const std::size_t end = line.find('"', at + kTime.size());
  return end == std::string_view::npos ? std::string_view() : line.substr(at + kTime.size(), end - at - kTime.size());
}

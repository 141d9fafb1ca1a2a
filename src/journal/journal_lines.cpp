// The journal's lines told apart from their starts, as every reader takes
// them: an entry or an outcome by its id and word, a line a crash cut, a
// trim's mark; and the words, ids and times the lines are made of.
#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <cstring>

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

bool JournalOutcomeFromName(std::string_view name, JournalOutcome& outcome) {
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

namespace {

// The value of each byte as a lower-case hex digit, -1 for any other: an
// id is told apart and read without a branch for each digit.
constexpr std::array<std::int8_t, 256> MakeHexValues() {
  std::array<std::int8_t, 256> values{};
  for (int c = 0; c < 256; ++c) {
    values[static_cast<std::size_t>(c)] = c >= '0' && c <= '9' ? static_cast<std::int8_t>(c - '0')
                                          : c >= 'a' && c <= 'f' ? static_cast<std::int8_t>(c - 'a' + 10)
                                                                 : std::int8_t{-1};
  }
  return values;
}
constexpr std::array<std::int8_t, 256> kHexValues = MakeHexValues();

// Whether the 16 bytes at digits are all lower-case hex digits.
bool SixteenHexDigits(const char* digits) {
  int any = 0;
  for (int i = 0; i < 16; ++i) any |= kHexValues[static_cast<unsigned char>(digits[i])];
  return any >= 0;
}

}  // namespace

bool IsEntryId(std::string_view id) { return id.size() == 16 && SixteenHexDigits(id.data()); }

void AppendHex64(std::string& out, std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char text[16];
  for (int i = 15; i >= 0; --i, value >>= 4) text[i] = kDigits[value & 15];
  out.append(text, sizeof text);
}

std::uint64_t EntryIdValue(std::string_view id) {
  std::uint64_t value = 0;
  for (const char c : id) value = (value << 4) | static_cast<std::uint64_t>(kHexValues[static_cast<unsigned char>(c)] & 15);
  return value;
}

bool PeekStart(std::string_view line, LineStart& start) {
  // Compared a word at a time, with no call for each line: a long
  // journal's reads look at every line's start.
  static constexpr char kEntry[] = "{\"entry\":\"";
  static constexpr char kOutcome[] = "{\"outcome\":\"";
  static constexpr char kThenEntry[] = "\",\"entry\":\"";
  std::size_t at = 0;
  if (line.size() > 10 && std::memcmp(line.data(), kEntry, 10) == 0) {
    start.isOutcome = false;
    start.word = {};
    at = 10;
  } else if (line.size() > 12 && std::memcmp(line.data(), kOutcome, 12) == 0) {
    start.isOutcome = true;
    std::size_t wordEnd = 12;
    while (wordEnd < line.size() && line[wordEnd] != '"') ++wordEnd;
    if (line.size() < wordEnd + 11 || std::memcmp(line.data() + wordEnd, kThenEntry, 11) != 0) return false;
    start.word = line.substr(12, wordEnd - 12);
    at = wordEnd + 11;
  } else {
    return false;
  }
  // Sixteen digits and the quote that ends them: no quote can come sooner,
  // since a digit is none. Told apart and read in one pass.
  if (line.size() <= at + 16 || line[at + 16] != '"') return false;
  int any = 0;
  std::uint64_t value = 0;
  for (std::size_t i = at; i < at + 16; ++i) {
    const int digit = kHexValues[static_cast<unsigned char>(line[i])];
    any |= digit;
    value = (value << 4) | static_cast<std::uint64_t>(digit & 15);
  }
  if (any < 0) return false;
  start.id = line.substr(at, 16);
  start.idValue = value;
  return true;
}

bool PeekLine(std::string_view line, std::string& id, bool& isOutcome, std::string& word) {
  LineStart start;
  if (!PeekStart(line, start)) return false;
  id.assign(start.id);
  isOutcome = start.isOutcome;
  if (isOutcome) word.assign(start.word);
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
    return std::all_of(digits.begin(), digits.end(), [](char c) { return kHexValues[static_cast<unsigned char>(c)] >= 0; });
  };
  if (text.empty()) return false;
  if (cutAfter("{\"entry\":\"")) return true;
  for (const OutcomeName& w : kOutcomeNames) {
    if (w.outcome != JournalOutcome::none && cutAfter(std::string("{\"outcome\":\"") + w.word + "\",\"entry\":\"")) {
      return true;
    }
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
  std::size_t at = std::string_view::npos;
  // An outcome's line has it just after its id, and none comes first.
  LineStart start;
  if (PeekStart(line, start) && start.isOutcome) {
    const auto idEnd = static_cast<std::size_t>(start.id.data() + start.id.size() - line.data());
    if (line.size() > idEnd + 1 + kTime.size() && line[idEnd + 1] == ',' && line.substr(idEnd + 2, kTime.size()) == kTime) {
      at = idEnd + 2;
    }
  }
  if (at == std::string_view::npos) at = line.find(kTime);
  if (at == std::string_view::npos) return {};
  const std::size_t end = line.find('"', at + kTime.size());
  return end == std::string_view::npos ? std::string_view() : line.substr(at + kTime.size(), end - at - kTime.size());
}

#include <time.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "journal/journal_lines.h"

namespace {

constexpr OutcomeWord kOutcomeWords[] = {
    {JournalOutcome::none, "none"},
    {JournalOutcome::finished, "finished"},
    {JournalOutcome::failed, "failed"},
    {JournalOutcome::notWritten, "not written"},
    {JournalOutcome::completed, "completed"},
    {JournalOutcome::leftAlone, "left alone"},
};

std::string CheckText(std::uint64_t check) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(check));
  return text;
}

bool CheckFromText(const std::string& text, std::uint64_t& check) {
  if (!IsEntryId(text)) return false;  // the same form: 16 hex digits
  check = std::stoull(text, nullptr, 16);
  return true;
}

void ReadChanges(const JournalJson& list, std::vector<JournalChange>& changes) {
  for (const JournalJson& change : list) {
    JournalChange c;
    c.field = change.at("field").get<std::string>();
    if (change.contains("changed")) {
      c.secret = true;
    } else {
      c.before = change.at("before").get<std::string>();
      c.after = change.at("after").get<std::string>();
    }
    changes.push_back(std::move(c));
  }
}

// The bytes an entry keeps of the record: its span's bytes with the check
// values of the whole record, or, in the version before, the whole record
// twice (from which the span's bytes and the checks are taken).
bool ReadImages(const JournalJson& line, JournalEntry& entry) {
  if (line.contains("before") || line.contains("after")) {
    if (!FromHex(line.at("before").get<std::string>(), entry.before)) return false;
    if (!FromHex(line.at("after").get<std::string>(), entry.after)) return false;
    if (entry.before.size() != entry.after.size() || entry.spanOffset > entry.before.size() ||
        entry.spanLength > entry.before.size() - entry.spanOffset) {
      return false;
    }
    const auto first = entry.before.begin() + static_cast<long>(entry.spanOffset);
    entry.spanBefore.assign(first, first + static_cast<long>(entry.spanLength));
    const auto firstAfter = entry.after.begin() + static_cast<long>(entry.spanOffset);
    entry.spanAfter.assign(firstAfter, firstAfter + static_cast<long>(entry.spanLength));
    entry.checkBefore = RecordCheck(entry.before.data(), entry.before.size());
    entry.checkAfter = RecordCheck(entry.after.data(), entry.after.size());
    return true;
  }
  return FromHex(line.at("spanBefore").get<std::string>(), entry.spanBefore) &&
         FromHex(line.at("spanAfter").get<std::string>(), entry.spanAfter) &&
         entry.spanBefore.size() == entry.spanLength && entry.spanAfter.size() == entry.spanLength &&
         CheckFromText(line.at("checkBefore").get<std::string>(), entry.checkBefore) &&
         CheckFromText(line.at("checkAfter").get<std::string>(), entry.checkAfter);
}

}  // namespace

std::span<const OutcomeWord> OutcomeWords() { return kOutcomeWords; }

const char* JournalOutcomeName(JournalOutcome outcome) {
  for (const OutcomeWord& w : kOutcomeWords) {
    if (w.outcome == outcome) return w.word;
  }
  return "none";
}

bool JournalOutcomeFromName(const std::string& name, JournalOutcome& outcome) {
  for (const OutcomeWord& w : kOutcomeWords) {
    if (name == w.word && w.outcome != JournalOutcome::none) {
      outcome = w.outcome;
      return true;
    }
  }
  return false;
}

std::string UtcNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  struct tm utc {};
  ::gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// 64 random bits from the system's entropy source: two writers on two
// nodes, or two processes on one node, never have to agree on a counter.
std::string FreshId() {
  std::random_device device;
  const std::uint64_t value = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  return CheckText(value);
}

bool IsEntryId(std::string_view id) {
  if (id.size() != 16) return false;
  for (const char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string ToHex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 15]);
  }
  return text;
}

bool FromHex(const std::string& text, std::vector<std::uint8_t>& bytes) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (text.size() % 2 != 0) return false;
  bytes.clear();
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]);
    const int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return true;
}

std::string EntryLine(const JournalEntry& entry) {
  JournalJson changes = JournalJson::array();
  for (const JournalChange& change : entry.changes) {
    if (change.secret) {
      changes.push_back({{"field", change.field}, {"changed", true}});
    } else {
      changes.push_back({{"field", change.field}, {"before", change.before}, {"after", change.after}});
    }
  }
  JournalJson line = {{"entry", entry.id}};
  if (!entry.batch.empty()) line["batch"] = entry.batch;
  line["time"] = entry.time;
  line["node"] = entry.node;
  line["source"] = entry.source;
  line["users"] = entry.users;
  line["record"] = entry.record;
  line["changes"] = changes;
  line["span"] = {entry.spanOffset, entry.spanLength};
  if (!entry.undoes.empty()) line["undoes"] = entry.undoes;
  if (!entry.before.empty()) {
    // An entry of the whole record (as the version before wrote them):
    // only tests of that form make one now.
    line["before"] = ToHex(entry.before);
    line["after"] = ToHex(entry.after);
  } else {
    line["spanBefore"] = ToHex(entry.spanBefore);
    line["spanAfter"] = ToHex(entry.spanAfter);
    line["checkBefore"] = CheckText(entry.checkBefore);
    line["checkAfter"] = CheckText(entry.checkAfter);
  }
  return line.dump(-1, ' ', false, JournalJson::error_handler_t::replace);
}

bool EntryFromJson(const JournalJson& line, JournalEntry& entry) {
  try {
    entry.id = line.at("entry").get<std::string>();
    if (line.contains("batch")) entry.batch = line.at("batch").get<std::string>();
    entry.time = line.at("time").get<std::string>();
    entry.node = line.at("node").get<int>();
    entry.source = line.at("source").get<std::string>();
    entry.users = line.at("users").get<std::string>();
    entry.record = line.at("record").get<std::int32_t>();
    const JournalJson& span = line.at("span");
    if (!span.is_array() || span.size() != 2) return false;
    entry.spanOffset = span.at(0).get<std::size_t>();
    entry.spanLength = span.at(1).get<std::size_t>();
    ReadChanges(line.at("changes"), entry.changes);
    if (line.contains("undoes")) entry.undoes = line.at("undoes").get<std::string>();
    if (!IsEntryId(entry.id) || (!entry.undoes.empty() && !IsEntryId(entry.undoes)) ||
        (!entry.batch.empty() && !IsEntryId(entry.batch))) {
      return false;
    }
    return ReadImages(line, entry);
  } catch (const JournalJson::exception&) {
    return false;
  } catch (const std::exception&) {  // a number too large for its field
    return false;
  }
}

std::string OutcomeLine(const std::string& id, JournalOutcome outcome) {
  const JournalJson line = {{"outcome", JournalOutcomeName(outcome)}, {"entry", id}, {"time", UtcNow()}};
  return line.dump();
}

std::string TrimMarkLine(const std::string& before) {
  const JournalJson line = {{"trimmed", before}, {"time", UtcNow()}};
  return line.dump();
}

bool IsTrimMark(std::string_view text) { return text.starts_with("{\"trimmed\":"); }

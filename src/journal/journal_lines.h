// The journal's lines as JSON: an entry, in the form this version writes
// (the span's bytes and a check value of the whole record) or the form of
// the version before (the whole record before and after), and an outcome.
// For the journal's own files only.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "journal/journal.h"

using JournalJson = nlohmann::ordered_json;

struct OutcomeWord {
  JournalOutcome outcome;
  const char* word;
};
// Every outcome and its word, none first.
std::span<const OutcomeWord> OutcomeWords();

// The time now in UTC, ISO 8601 to the second.
std::string UtcNow();
// 16 hex digits of 64 random bits.
std::string FreshId();

// The entry's line (without its newline).
std::string EntryLine(const JournalEntry& entry);
// The entry a line holds; false when it holds none whole.
bool EntryFromJson(const JournalJson& line, JournalEntry& entry);
// An outcome's line (without its newline).
std::string OutcomeLine(const std::string& id, JournalOutcome outcome);

// The id of the entry a line that this journal wrote is about, and whether
// the line is an outcome (its word in word), read from the start of the
// line alone; false for a line that does not start as the journal starts
// its lines.
bool PeekLine(std::string_view line, std::string& id, bool& isOutcome, std::string& word);

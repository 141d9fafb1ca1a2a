// The journal's lines as JSON: an entry, in the form this version writes
// (the span's bytes and a check value of the whole record) or the form of
// the version before (the whole record before and after), and an outcome.
// For the journal's own files only.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "journal/journal_entry.h"

using JournalJson = nlohmann::ordered_json;

// The time now in UTC, ISO 8601 to the second.
std::string UtcNow();
// 16 hex digits of 64 random bits.
std::string FreshId();

// The entry's line (without its newline).
std::string EntryLine(const JournalEntry& entry);
// The entry of a line that starts as the entry of id: false when it holds
// none whole, or one of another id (a line that names two ids is no
// entry, whichever a reader would take).
bool EntryFromLine(std::string_view text, std::string_view id, JournalEntry& entry);
// Whether EntryFromLine can read lines: its parser's library is opened the
// first time (see records/json_library.h). False, with why set, when it
// cannot be: a reader then reads no entry rather than take every line for
// damaged.
bool EntryParserReady(std::string& why);
// An outcome's line (without its newline), at time (as UtcNow gives it).
std::string OutcomeLine(const std::string& id, JournalOutcome outcome, const std::string& time);

// The id of the entry a line that this journal wrote is about, and whether
// the line is an outcome (its word in word), read from the start of the
// line alone; false for a line that does not start as the journal starts
// its lines.
bool PeekLine(std::string_view line, std::string& id, bool& isOutcome, std::string& word);

// The same read without copying: the id, and for an outcome its word.
struct LineStart {
  std::string_view id;
  std::uint64_t idValue = 0;  // the number the id stands for (see EntryIdValue)
  std::string_view word;  // empty for an entry
  bool isOutcome = false;
};
bool PeekStart(std::string_view line, LineStart& start);

// The number an entry id (16 hex digits, as PeekLine gives it) stands for.
std::uint64_t EntryIdValue(std::string_view id);

// Whether a line that is no JSON is what the journal writes up to an id,
// cut short before the id's closing quote: an append a crash cut before it
// said which entry it was about. It announced nothing.
bool IsCutBeforeId(std::string_view text);
// A trim's mark, the first line of a trimmed journal: the entries before
// before (a time as entries give it) were trimmed.
std::string TrimMarkLine(const std::string& before);
bool IsTrimMark(std::string_view text);
// The time a trim's mark gives (its entries before it went); false for a
// line that is no whole mark.
bool TrimMarkTime(std::string_view text, std::string& before);

// The time an outcome's line gives, read from its text; empty when it has
// none.
std::string_view OutcomeTimeOf(std::string_view line);

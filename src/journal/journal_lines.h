// The journal's lines as JSON: an entry, in the form this version writes
// or in those of the versions before (journal_entry_line.cpp), and an
// outcome.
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
// 16 hex digits of 64 random bits; and the same appended to out.
std::string FreshId();
void AppendFreshId(std::string& out);

// The entry's line (without its newline), in the form this version
// writes; and the same appended to line.
std::string EntryLine(const JournalEntry& entry);
void AppendEntryLine(std::string& line, const JournalEntry& entry);
// The entry of a line that starts as the entry of id: false when it holds
// none whole, or one of another id (a line that names two ids is no
// entry, whichever a reader would take).
bool EntryFromLine(std::string_view text, std::string_view id, JournalEntry& entry);
// Whether EntryFromLine can read lines: its parser's library is opened the
// first time (see records/json_library.h). False, with why set, when it
// cannot be: a reader then reads no entry rather than take every line for
// damaged.
bool EntryParserReady(std::string& why);
// The parts of an entry of the form this version writes that are not
// JSON's, whatever parser read its line: the span (its offset and its
// bytes before and after, in base64), and then each changed field by
// name, its values read from the span's bytes. False for what this form
// never holds: bytes that are no base64 or not as many before as after; a
// name that is no field, a field named twice or one the span does not
// hold whole.
// Base64 with its padding, as entries write their spans' bytes; false for
// anything else.
bool FromBase64(std::string_view text, std::vector<std::uint8_t>& bytes);
bool TakeSpanOfForm3(std::size_t offset, std::string_view before, std::string_view after, JournalEntry& entry);
bool TakeChangedField(std::string_view name, JournalEntry& entry);
// An outcome's line (without its newline), at time (as UtcNow gives it).
std::string OutcomeLine(const std::string& id, JournalOutcome outcome, const std::string& time);
void AppendOutcomeLine(std::string& line, std::string_view id, JournalOutcome outcome, std::string_view time);
// Appends value as 16 lower-case hex digits, as ids and checks are written.
void AppendHex64(std::string& out, std::uint64_t value);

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

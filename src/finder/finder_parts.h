// What the finder's screens share: the status line, the message row, the
// scan for a match, and showing a record as the navigation keys do.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "records/record_match.h"
#include "screens/field_layout.h"

// Screen rows the finder writes outside the record view: the messages
// start on the row after the view, the status line is the last row.
inline constexpr int kMessageRow = kViewLastRow + 1;
inline constexpr int kStatusRow = 25;
// How long the find text may be.
inline constexpr int kFindTextLength = 35;

// The columns a number of zero or more takes when printed.
constexpr int Digits(std::int64_t value) {
  int digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

// The first line of a page of `lines` lines that keeps line highlight (of
// count) on the page, the page as full as count allows, near top.
constexpr std::int32_t FitPageTop(std::int32_t top, std::int32_t highlight, std::int32_t count, std::int32_t lines) {
  top = std::max(std::min(top, std::max(0, count - lines)), 0);
  if (highlight < top) top = highlight;
  if (highlight >= top + lines) top = highlight - lines + 1;
  return top;
}

// A key the status line names: the key as drawn (code page 437, one column
// a byte) and the word for what it does.
struct KeyHint {
  const char* key;
  const char* word;
};

// What the status line says of the record besides its number.
struct RecordWords {
  bool deleted = false;  // its setup flag Deleted is set
  bool changed = false;  // the buffer holds changes the user base has not
};

// Row 25: "Record number of count", "deleted" and "changed, not saved" as
// words says, then the hints right-aligned. The hints shorten to fit: each
// key with its word, else the keys alone, else fewer keys (the last hint
// stays longest); the record's number and words are never cut. Never
// reaches column 80. The cursor goes to column 1 of row 23.
void DrawStatusLine(std::int32_t number, std::int32_t count, RecordWords words, const KeyHint* hints,
                    std::size_t hintCount);
// The screens that show the help, each with its own keys first.
enum class HelpScreen { view, list, history };
// The help box over the screen, every key of the view, the finder, the
// list and the history in it, until any key at all is pressed, which does
// nothing else; the caller draws the screen under it again. The cursor is
// at column 1 of row 23 on return.
void ShowKeysHelp(HelpScreen screen);
// Waits for any key WaitKey hands out: a character, Enter, Escape, a cursor
// key or F1.
void WaitForAnyKey();

// Row 25 during a long search.
void ShowSearchProgress(int percent);

// Row 23 holds text (plain, made fit to print) in colour 3, cut to 79
// columns and blanked to the end; the cursor goes to column 1 of row 23.
void ShowMessage(const char* text);
// Blanks row 23 and prints prompt (with its colour codes) at column 1.
void ShowPrompt(const char* prompt);

// Reads the record at index into the buffer as the navigation keys do
// (through ReadUser, clamped to the user base) and draws the view and the
// status line.
void ShowRecordAt(std::int32_t index);
// Draws the view of the record in the buffer again, and the status line;
// the buffer and recordIndex stay as they are.
void RedrawView();

// A number as the sysop typed it: digits only, at most ten of them. -1 for
// anything else (empty, a sign, letters, blanks, eleven digits or more).
std::int64_t ParseRecordNumber(const char* text);

// Asks for a find text on row 23; true with it in findText, false (and
// findText as it was) for an empty entry or one of blanks only.
bool AskFindText();

struct ScanResult {
  std::int32_t found = -1;      // the index of the match, -1 if none
  bool stopped = false;         // Escape stopped the search
  std::int32_t passedOver = 0;  // records that could not be read, matches among them
};

// Looks for findText from the record after `from` (direction 1) or before
// it (direction -1) through the user base, wrapping around once, `from`
// itself last. Reads runs of records without locks, and a match again
// under its lock (aside: the record last read stays as it is); a record
// that cannot be read either way is passed over and counted. Shows its
// progress on row 25 at most ten times a second once it has run for a
// tenth of a second, and stops at Escape.
ScanResult ScanForMatch(std::int32_t from, int direction);

// A test of a record as a run read it (only the fields below
// kMinimumRecordSize may be looked at), and its index.
using RecordTest = std::function<bool(const std::uint8_t* record, std::int32_t index)>;
// As ScanForMatch, for the first record that test holds for.
ScanResult ScanFor(std::int32_t from, int direction, const RecordTest& test);
// The same over the records a list shows, in its order: from the place
// after `from` in shown (direction 1) or before it (-1), round the list
// once, `from` last. found is the place in shown.
ScanResult ScanShownFor(const std::vector<std::int32_t>& shown, std::int32_t from, int direction,
                        const RecordTest& test);
// Reads every record of the base once, in order, and gives each to visit
// (whose answer counts for nothing): with the progress on row 25 and
// Escape to stop it as a search has, records that cannot be read passed
// over and counted. found is always -1.
ScanResult PassOverBase(const RecordTest& visit);

// The text of a scan's end for row 23, into out (of size bytes): "Not
// found: <text>", "Search stopped", and how many records were passed over.
// Empty when there is nothing to say (a match, all records read).
void ScanOutcomeText(const ScanResult& result, char* out, std::size_t size);
// The same with other words than "Not found: <text>" for no match.
void ScanOutcomeText(const ScanResult& result, const char* notFound, char* out, std::size_t size);

// The rows around the record view that the finder, the user list and the
// history share: the status line on row 25, the message and prompt row
// under the view, and the view drawn again or for another record.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "screens/field_layout.h"

// Screen rows written outside the record view: the messages start on the
// row after the view, the status line is the last row.
inline constexpr int kMessageRow = kViewLastRow + 1;
inline constexpr int kStatusRow = 25;
// The rows are drawn up to column 79: a glyph in column 80 of the last
// row leaves a terminal on the brink of scrolling.
inline constexpr int kRowWidth = 79;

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
// Row 25, under the record view: the record's number and the count, the
// word "deleted" for a record whose setup flag Deleted is set, and the
// view's keys. Leaves the cursor at column 1 of row 23.
void ShowStatusLine();
// Blanks row 25 as a cleared screen leaves it, for screens that have no
// status line (edit mode, whose messages reach down to row 25). Leaves the
// cursor at column 1 of row 23.
void HideStatusLine();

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

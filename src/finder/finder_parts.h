// What the finder's screens share: the scan for a match and its progress,
// the find text, a record number as typed. The rows around the view they
// draw on are screens/view_rows.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "records/record_match.h"
#include "screens/keys_help.h"
#include "screens/view_rows.h"

// How long the find text may be.
inline constexpr int kFindTextLength = 35;

// Row 25 during a long search.
void ShowSearchProgress(int percent);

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

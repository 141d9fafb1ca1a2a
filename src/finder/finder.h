// Finding a caller from the browse loop: go to a record number, find a
// text, the next and previous match, the user list, and the status line
// that says where the record shown stands.
#pragma once

// The keys the browse loop waits for besides its own, in both cases; F1
// comes as '?'.
#define FINDER_KEYS "gG/nNpPlL?"

// Acts on lastKey when it is one of FINDER_KEYS (upper case, as WaitKey
// gives them): G go to, / find, N next match, P previous match, L the
// user list, ? the help box. Any other key does nothing. Leaves lastKey at
// -1 after its own.
void FinderKeys();

// Row 25, under the record view: the record's number and the count, the
// word "deleted" for a record whose setup flag Deleted is set, and the
// finder's keys. Leaves the cursor at column 1 of row 23.
void ShowStatusLine();
// Blanks row 25 as a cleared screen leaves it, for screens that have no
// status line (edit mode, whose messages reach down to row 25). Leaves the
// cursor at column 1 of row 23.
void HideStatusLine();

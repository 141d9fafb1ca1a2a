// Finding a caller from the browse loop: go to a record number, find a
// text, the next and previous match, the user list.
#pragma once

// The keys the browse loop waits for besides its own, in both cases; F1
// comes as '?'.
#define FINDER_KEYS "gG/nNpPlL?"

// Acts on lastKey when it is one of FINDER_KEYS (upper case, as WaitKey
// gives them): G go to, / find, N next match, P previous match, L the
// user list, ? the help box. Any other key does nothing. Leaves lastKey at
// -1 after its own.
void FinderKeys();

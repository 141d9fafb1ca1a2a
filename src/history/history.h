// A record's history: the change journal's entries of the record shown,
// newest first, one opened whole, and a change taken back, from the record
// view.
#pragma once

// The browse loop's key for the history, in both cases.
#define HISTORY_KEYS "hH"

// Runs the history of the record shown until Escape, which goes back to
// the view as it was; the record is read again when a change was undone.
void ShowRecordHistory();

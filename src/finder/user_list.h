// The user list: a page of records, one line each, with a highlighted line
// to move, find with, and open in the record view.
#pragma once

// Runs the list until Enter (the highlighted record in the view) or Escape
// (the view of the record shown before, the buffer as it was).
void ShowUserList();

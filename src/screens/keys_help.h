// The help box: every key of the view, the finder, the list and the
// history, over the screen it is asked on.
#pragma once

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

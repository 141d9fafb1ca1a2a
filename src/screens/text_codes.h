// The bytes of the module's output stream, as string-literal pieces to be
// joined with the texts around them.
#pragma once

// Colour codes.
#define C1 "\x01"
#define C2 "\x02"
#define C3 "\x03"
#define C4 "\x04"
#define C5 "\x05"
#define C6 "\x06"
#define C7 "\x07"
// Clears the screen and homes the cursor.
#define CLEAR_SCREEN "\x0C"

// Code page 437 double-line frame characters.
#define FRAME_TOP_LEFT "\xC9"
#define FRAME_TOP_RIGHT "\xBB"
#define FRAME_BOTTOM_LEFT "\xC8"
#define FRAME_BOTTOM_RIGHT "\xBC"
#define FRAME_HORIZONTAL "\xCD"
#define FRAME_VERTICAL "\xBA"

// Enough horizontal frame lines for any row, printed with "%.*s".
inline constexpr char kFrameRule[] =
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD";

// The frame of the record view and of the setup-flags screen.
inline constexpr int kFrameLeftColumn = 1;
inline constexpr int kFrameRightColumn = 79;
// The last column of the terminal; no row may pass it.
inline constexpr int kLastColumn = 80;
// Horizontal lines between the corners of a full-width rule.
inline constexpr int kInnerRuleLength = kFrameRightColumn - kFrameLeftColumn - 1;  // 77
// The title line: a rule, " Record ", the number, a blank, a rule.
inline constexpr int kTitleRuleBefore = 31;
inline constexpr int kTitleRuleAfter = 33;
inline constexpr int kTitleNumberDigits = 4;  // at least, with leading zeros

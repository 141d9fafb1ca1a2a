// The rows both history screens draw alike: the frame, the status line
// with its messages, and the undo question.
#include <algorithm>
#include <cstring>

#include "screens/keys_help.h"
#include "screens/view_rows.h"
#include "history/history_parts.h"
#include "host/services.h"
#include "records/shown_text.h"
#include "screens/text_codes.h"

void DrawHistoryTitle(std::int32_t index) {
  const std::int32_t number = index + 1;
  // " History of Record " 19, the number in four digits or more, a blank.
  const int width = 19 + std::max(4, Digits(number)) + 1;
  // Record 7 takes 19 + 4 + 1 = 24 columns, which leaves 26 columns of rule before the title and
  // 27 after it: the odd column goes to the right.
  const int before = (kHistoryInnerWidth - width) / 2;
  Print(C4 CLEAR_SCREEN FRAME_TOP_LEFT "%.*s " C7 "History of Record " C6 "%04d " C4 "%.*s" FRAME_TOP_RIGHT "\n",
        before, kFrameRule, static_cast<int>(number), std::max(0, kHistoryInnerWidth - width - before), kFrameRule);
}

void DrawHistoryBottom() {
  GotoXY(1, kViewLastRow);
  Print(C4 FRAME_BOTTOM_LEFT "%.*s" FRAME_BOTTOM_RIGHT, kHistoryInnerWidth, kFrameRule);
}

void NodeText(std::int32_t node, char* out) {
  // Five digits and the terminator just fill the 6 bytes of out.
  if (node < 0 || node > 99999) {
    std::strcpy(out, "?");
  } else {
    FormatText(out, 6, "%d", static_cast<int>(node));
  }
}

void DrawHistoryStatus(std::int32_t k, std::int32_t count, const char* hints, const char* message) {
  GotoXY(1, kStatusRow);
  if (message[0] != '\0') {
    char shown[kRowWidth + 1];
    CopyShownText(shown, message, kRowWidth);
    const char* colon = std::strchr(shown, ':');
    if (colon == nullptr) {
      Print(C3 "%-*s", kRowWidth, shown);
    } else {
      const int head = static_cast<int>(colon - shown);
      // Head, colon and padded rest add up to kRowWidth columns, so whatever stood on the row is
      // overwritten to its end.
      Print(C1 "%.*s" C7 ":" C3 "%-*s", head, shown, kRowWidth - head - 1, colon + 1);
    }
  } else {
    int width = 1;
    if (count > 0) {
      Print(C7 " Entry " C6 "%d" C7 " of " C3 "%d", static_cast<int>(k + 1), static_cast<int>(count));
      // Entry 3 of 12 takes 7 + 1 + 4 + 2 = 14 columns; the padding below needs the exact figure
      // to put the hints at the right end.
      width = 7 + Digits(k + 1) + 4 + Digits(count);
    } else {
      Print(C7 " ");
    }
    Print(C7 "%*s%s", std::max(0, kRowWidth - width - ShownWidth(hints)), "", hints);
  }
  GotoXY(1, kMessageRow);
}

bool AskAndUndo(std::int32_t k, char* message) {
  message[0] = '\0';
  ShowPrompt(C1 "U" C3 "ndo this change ?? ");
  // The default 0 makes Enter a no, which leaves message empty.
  if (AskYesNo(0) == 0) return false;
  const bool undone = UndoHistoryEntry(k);
  // Copied whether or not the undo succeeded, so that the caller can show the reason for a failure
  // too.
  KeepMessage(message, HistoryMessage());
  return undone;
}

// Passed through "%s" so that a percent sign in text is copied, not read as a format.
void KeepMessage(char* message, const char* text) { FormatText(message, kHistoryMessageSize, "%s", text); }

// The finder's rows under the record view: the status line, the search's
// progress, messages and prompts on row 23, and showing a record as the
// navigation keys do.
#include <algorithm>
#include <cstring>

#include "finder/finder.h"
#include "finder/finder_parts.h"
#include "state/module_state.h"
#include "host/services.h"
#include "records/shown_text.h"
#include "screens/record_view.h"
#include "screens/text_codes.h"

namespace {

// The view's keys in short form, and their width on the screen.
constexpr char kViewKeys[] = C1 "G" C7 " Go to  " C1 "/" C7 " Find  " C1 "N" C7 " Next  " C1 "P" C7 " Prev  " C1 "L" C7
                             " List";
constexpr int kViewKeysWidth = 39;

// The row is drawn up to column 79: a glyph in column 80 of the last row
// leaves a terminal on the brink of scrolling.
constexpr int kRowWidth = 79;

}  // namespace

void DrawStatusLine(std::int32_t number, std::int32_t count, bool deleted, const char* keysText, int keysWidth) {
  GotoXY(1, kStatusRow);
  int width = 8 + Digits(number < 0 ? 0 : number) + 4 + Digits(count < 0 ? 0 : count);
  Print(C7 " Record " C6 "%d" C7 " of " C3 "%d", number < 0 ? 0 : number, count < 0 ? 0 : count);
  if (deleted) {
    Print(C7 "  " C1 "deleted");
    width += 9;
  }
  // At least two blanks between the record's words and the keys.
  if (width + 2 + keysWidth <= kRowWidth) {
    Print(C7 "%*s%s", kRowWidth - width - keysWidth, "", keysText);
  } else {
    Print(C7 "%*s", kRowWidth - width, "");
  }
  GotoXY(1, kMessageRow);
}

void ShowStatusLine() {
  const std::int32_t count = userCount();
  const bool shown = recordMissing == 0;
  const bool deleted = shown && (userRecord.setupFlags.Get() & 1U) != 0;
  DrawStatusLine(count > 0 ? recordIndex + 1 : 0, count, deleted, kViewKeys, kViewKeysWidth);
}

void HideStatusLine() {
  GotoXY(1, kStatusRow);
  Print(C7 "%*s", kRowWidth, "");
  GotoXY(1, kMessageRow);
}

void ShowSearchProgress(int percent) {
  GotoXY(1, kStatusRow);
  // " Searching " 11, the percentage 3 or 4, "  Esc stops" 11.
  const int width = 11 + Digits(percent) + 1 + 11;
  Print(C7 " Searching " C3 "%d%%" C7 "  " C1 "Esc" C7 " stops%*s", percent, kRowWidth - width, "");
  GotoXY(1, kMessageRow);
}

void ShowMessage(const char* text) {
  GotoXY(1, kMessageRow);
  char shown[kRowWidth + 1];
  CopyShownText(shown, text, kRowWidth);
  Print(C3 "%-79.79s", shown);
  GotoXY(1, kMessageRow);
}

void ShowPrompt(const char* prompt) {
  GotoXY(1, kMessageRow);
  Print(C3 "%79s", "");
  GotoXY(1, kMessageRow);
  Print("%s", prompt);
}

void ShowRecordAt(std::int32_t index) {
  // As the navigation keys step: clamped to the user base as it is now,
  // read afresh under the record's lock.
  const std::int32_t count = userCount();
  recordIndex = index;
  if (recordIndex >= count) recordIndex = count - 1;
  if (recordIndex < 0) recordIndex = 0;
  if (count <= 0) {
    std::memset(&userRecord, 0, sizeof userRecord);
    recordMissing = 1;
  } else if (ReadUser(userRecord.Bytes(), recordIndex)) {
    recordMissing = 0;
  } else {
    std::memset(&userRecord, 0, sizeof userRecord);
    recordMissing = 1;
  }
  ShowRecord();
  ShowStatusLine();
  loopDone = 0;
}

void RedrawView() {
  ShowRecord();
  ShowStatusLine();
}

std::int64_t ParseRecordNumber(const char* text) {
  const std::size_t length = std::strlen(text);
  if (length == 0 || length > 10) return -1;
  std::int64_t number = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    number = number * 10 + (text[i] - '0');
  }
  return number;
}

bool AskFindText() {
  ShowPrompt(C3 "Find" C7 ":" C3 " ");
  InputLine(inputBuffer, kFindTextLength, kInputText);
  bool blank = true;
  for (const char* c = inputBuffer; *c != '\0'; ++c) {
    if (*c != ' ') blank = false;
  }
  if (blank) return false;
  std::memset(findText, 0, sizeof findText);
  std::memcpy(findText, inputBuffer, std::min(std::strlen(inputBuffer), sizeof findText - 1));
  return true;
}

void ScanOutcomeText(const ScanResult& result, char* out, std::size_t size) {
  char passed[64] = "";
  if (result.passedOver > 0) {
    FormatText(passed, sizeof passed, "%d record%s could not be read and %s passed over", result.passedOver,
               result.passedOver == 1 ? "" : "s", result.passedOver == 1 ? "was" : "were");
  }
  if (result.stopped) {
    FormatText(out, size, "Search stopped%s%s", passed[0] != '\0' ? "; " : "", passed);
  } else if (result.found < 0) {
    FormatText(out, size, "Not found: %s%s%s", findText, passed[0] != '\0' ? "; " : "", passed);
  } else if (passed[0] != '\0') {
    FormatText(out, size, "%s", passed);
  } else {
    out[0] = '\0';
  }
}

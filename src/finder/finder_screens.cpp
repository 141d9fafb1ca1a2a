// The finder's rows under the record view: the search's progress, the find
// text asked for, a number as typed, and what a search came to.
#include <algorithm>
#include <cstring>

#include "screens/record_buffer.h"
#include "finder/finder.h"
#include "finder/finder_parts.h"
#include "state/module_state.h"
#include "host/services.h"
#include "records/shown_text.h"
#include "screens/record_view.h"
#include "screens/text_codes.h"

void ShowSearchProgress(int percent) {
  GotoXY(1, kStatusRow);
  // " Searching " 11, the percentage 3 or 4, "  Esc stops" 11.
  const int width = 11 + Digits(percent) + 1 + 11;
  // The colour codes take no columns, so the trailing blanks are worked out from the visible text
  // alone: at 42 percent that is 11 + 2 + 1 + 11 = 25, and the rest of the row is blanked.
  Print(C7 " Searching " C3 "%d%%" C7 "  " C1 "Esc" C7 " stops%*s", percent, kRowWidth - width, "");
  GotoXY(1, kMessageRow);
}

std::int64_t ParseRecordNumber(const char* text) {
  const std::size_t length = std::strlen(text);
  // Ten digits can exceed 32 bits, hence the 64-bit result; GoToRecord checks it against the user
  // count before narrowing it.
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
  // An empty entry never enters the loop and so counts as blank too; the earlier text stays for N
  // and P.
  if (blank) return false;
  // Clearing the whole field first keeps the text terminated, since the copy leaves its last byte
  // alone.
  std::memset(findText, 0, sizeof findText);
  std::memcpy(findText, inputBuffer, std::min(std::strlen(inputBuffer), sizeof findText - 1));
  return true;
}

void ScanOutcomeText(const ScanResult& result, char* out, std::size_t size) {
  char notFound[64];
  FormatText(notFound, sizeof notFound, "Not found: %s", findText);
  ScanOutcomeText(result, notFound, out, size);
}

void ScanOutcomeText(const ScanResult& result, const char* notFound, char* out, std::size_t size) {
  char passed[64] = "";
  if (result.passedOver > 0) {
    FormatText(passed, sizeof passed, "%d record%s could not be read and %s passed over", result.passedOver,
               result.passedOver == 1 ? "" : "s", result.passedOver == 1 ? "was" : "were");
  }
  // Tested before found, which is also -1 after a stop and would read as "Not found".
  if (result.stopped) {
    FormatText(out, size, "Search stopped%s%s", passed[0] != '\0' ? "; " : "", passed);
  } else if (result.found < 0) {
    FormatText(out, size, "%s%s%s", notFound, passed[0] != '\0' ? "; " : "", passed);
  } else if (passed[0] != '\0') {
    // There is a match, but a nearer one may be among the records passed over.
    FormatText(out, size, "%s", passed);
  } else {
    // Callers take an empty text as no message to show.
    out[0] = '\0';
  }
}

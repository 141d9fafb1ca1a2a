// The finder's rows under the record view: the status line, the search's
// progress, messages and prompts on row 23, and showing a record as the
// navigation keys do.
#include <algorithm>
#include <cstring>

#include "editor/record_buffer.h"
#include "finder/finder.h"
#include "finder/finder_parts.h"
#include "state/module_state.h"
#include "host/services.h"
#include "records/shown_text.h"
#include "screens/record_view.h"
#include "screens/text_codes.h"

namespace {

// The view's keys on the status line.
constexpr KeyHint kViewHints[] = {
    {"G", "Go to"}, {"/", "Find"}, {"N", "Next"}, {"P", "Prev"}, {"L", "List"}, {"H", "History"}, {"?", "Help"},
};

// The row is drawn up to column 79: a glyph in column 80 of the last row
// leaves a terminal on the brink of scrolling.
constexpr int kRowWidth = 79;
// Blanks between the record's words and the hints, and between two hints
// with their words.
constexpr int kWordsGap = 2;
constexpr int kHintGap = 2;

int TextColumns(const char* text) { return static_cast<int>(std::strlen(text)); }

// Which of the hints the status line shows, and how: the first `leading`
// of them and the last one, with their words or the keys alone.
struct HintForm {
  std::size_t leading = 0;
  bool withWords = false;
  bool any = false;
};

// The columns of a hint, with its word or alone.
int HintWidth(const KeyHint& hint, bool withWords) {
  return TextColumns(hint.key) + (withWords ? 1 + TextColumns(hint.word) : 0);
}

int FormWidth(const KeyHint* hints, std::size_t count, const HintForm& form) {
  const int gap = form.withWords ? kHintGap : 1;
  int width = HintWidth(hints[count - 1], form.withWords);
  for (std::size_t k = 0; k < form.leading; ++k) width += HintWidth(hints[k], form.withWords) + gap;
  return width;
}

// The longest form of the hints that fits in room columns: every hint
// with its word, else every key alone, else fewer keys, those before the
// last hint dropped from the end.
HintForm FittingForm(const KeyHint* hints, std::size_t count, int room) {
  if (count == 0) return {};
  HintForm form{count - 1, true, true};
  if (FormWidth(hints, count, form) <= room) return form;
  form.withWords = false;
  for (;; --form.leading) {
    if (FormWidth(hints, count, form) <= room) return form;
    if (form.leading == 0) return {};
  }
}

void PrintHint(const KeyHint& hint, bool withWords) {
  Print(C1 "%s", hint.key);
  if (withWords) Print(C7 " %s", hint.word);
}

}  // namespace

void DrawStatusLine(std::int32_t number, std::int32_t count, RecordWords words, const KeyHint* hints,
                    std::size_t hintCount) {
  GotoXY(1, kStatusRow);
  number = std::max(number, 0);
  count = std::max(count, 0);
  int width = 8 + Digits(number) + 4 + Digits(count);
  Print(C7 " Record " C6 "%d" C7 " of " C3 "%d", number, count);
  if (words.deleted) {
    Print(C7 "  " C1 "deleted");
    width += 9;
  }
  if (words.changed) {
    // In the colours of the error line: the word, its comma, the rest.
    Print(C7 "  " C1 "changed" C7 "," C3 " not saved");
    width += 20;
  }
  const HintForm form = FittingForm(hints, hintCount, kRowWidth - width - kWordsGap);
  if (!form.any) {
    Print(C7 "%*s", std::max(0, kRowWidth - width), "");
  } else {
    Print(C7 "%*s", kRowWidth - width - FormWidth(hints, hintCount, form), "");
    for (std::size_t k = 0; k < form.leading; ++k) {
      PrintHint(hints[k], form.withWords);
      Print(C7 "%*s", form.withWords ? kHintGap : 1, "");
    }
    PrintHint(hints[hintCount - 1], form.withWords);
  }
  GotoXY(1, kMessageRow);
}

void ShowStatusLine() {
  const std::int32_t count = userCount();
  const bool shown = recordMissing == 0;
  RecordWords words;
  words.deleted = shown && (userRecord.setupFlags.Get() & 1U) != 0;
  words.changed = BufferChanged();
  DrawStatusLine(count > 0 ? recordIndex + 1 : 0, count, words, kViewHints, std::size(kViewHints));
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
  LoadRecord(recordIndex);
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
  if (result.stopped) {
    FormatText(out, size, "Search stopped%s%s", passed[0] != '\0' ? "; " : "", passed);
  } else if (result.found < 0) {
    FormatText(out, size, "%s%s%s", notFound, passed[0] != '\0' ? "; " : "", passed);
  } else if (passed[0] != '\0') {
    FormatText(out, size, "%s", passed);
  } else {
    out[0] = '\0';
  }
}

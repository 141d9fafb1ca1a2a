#include "screens/view_rows.h"

#include <algorithm>
#include <cstring>

#include "host/services.h"
#include "records/shown_text.h"
#include "screens/record_buffer.h"
#include "screens/record_view.h"
#include "screens/text_codes.h"
#include "state/module_state.h"

namespace {

// The view's keys on the status line.
constexpr KeyHint kViewHints[] = {
    {"G", "Go to"}, {"/", "Find"}, {"N", "Next"}, {"P", "Prev"}, {"L", "List"}, {"H", "History"}, {"?", "Help"},
};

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


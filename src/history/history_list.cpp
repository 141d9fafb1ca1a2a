// The history list: the record's journal entries, newest first, one line
// each (time, node, source, outcome, the fields changed), a highlighted
// line to move, open whole and undo.
#include <algorithm>
#include <cstring>

#include "screens/record_buffer.h"
#include "screens/keys_help.h"
#include "screens/view_rows.h"
#include "history/history.h"
#include "history/history_parts.h"
#include "host/services.h"
#include "records/shown_text.h"
#include "screens/text_codes.h"
#include "state/module_state.h"

namespace {

constexpr char kListHints[] = C1 "<\xC4\xD9" C7 " Show  " C1 "U" C7 " Undo  " C1 "Esc" C7 " Back";
constexpr char kNoHints[] = C1 "Any key" C7 " Back";
// The browse keys, which the host also takes from the cursor keys; F1
// comes as '?'.
constexpr char kListKeys[] = "+-123789uU?\x1B\x0D";

// The fields column: the names joined by ", ", cut with "..." to fit.
constexpr int kFieldsWidth = 33;

// The fields entry k changed, joined, into out (kFieldsWidth + 1 bytes).
void FieldNames(std::int32_t k, std::int32_t changes, char* out) {
  std::size_t length = 0;
  bool cut = false;
  HistoryChange change;
  for (std::int32_t c = 0; c < changes && !cut && HistoryChangeAt(k, c, &change); ++c) {
    char name[sizeof change.field + 3] = ", ";
    CopyShownText(name + 2, change.field, sizeof change.field);
    for (const char* at = c == 0 ? name + 2 : name; *at != '\0' && !cut; ++at) {
      if (length == kFieldsWidth) {
        cut = true;
      } else {
        out[length++] = *at;
      }
    }
  }
  out[length] = '\0';
  if (cut) std::memcpy(out + kFieldsWidth - 3, "...", 3);
}

void DrawLine(std::int32_t k, bool lit) {
  HistoryEntry entry;
  if (!HistoryEntryAt(k, &entry)) {
    Print(C4 FRAME_VERTICAL "%77s" FRAME_VERTICAL "\n", "");
    return;
  }
  char node[6];
  NodeText(entry.node, node);
  char fields[kFieldsWidth + 1];
  FieldNames(k, entry.changeCount, fields);
  char time[sizeof entry.time + 1];
  char source[sizeof entry.source + 1];
  char outcome[sizeof entry.outcome + 1];
  CopyShownText(time, entry.time, sizeof entry.time);
  CopyShownText(source, entry.source, sizeof entry.source);
  CopyShownText(outcome, entry.outcome, sizeof entry.outcome);
  // ">" shows alike in every charset, as in the user list.
  Print(C4 FRAME_VERTICAL "%s%s%-16.16s%s %5s %-6.6s %-11.11s %-33.33s " C4 FRAME_VERTICAL "\n", lit ? C1 ">" : " ",
        lit ? C2 : C6, time, lit ? C2 : C3, node, source, outcome, fields);
}

void DrawPage(std::int32_t index, std::int32_t top, std::int32_t highlight, std::int32_t count,
              const char* message) {
  DrawHistoryTitle(index);
  Print(C4 FRAME_VERTICAL C7 " %-16s %5s %-6s %-11s %-33s " C4 FRAME_VERTICAL "\n", "Time", "Node", "Source",
        "Outcome", "Fields");
  for (int line = 0; line < kHistoryLines; ++line) {
    const std::int32_t k = top + line;
    if (k < count) {
      DrawLine(k, k == highlight);
    } else {
      Print(C4 FRAME_VERTICAL "%77s" FRAME_VERTICAL "\n", "");
    }
  }
  DrawHistoryBottom();
  DrawHistoryStatus(highlight, count, kListHints, message);
}

// The frame with one line in it, for a record without entries or a
// journal that could not be read; any key goes back.
void ShowNoHistory(std::int32_t index, bool unread, const char* message) {
  DrawHistoryTitle(index);
  Print(C4 FRAME_VERTICAL "%77s" FRAME_VERTICAL "\n", "");
  Print(C4 FRAME_VERTICAL C3 " %-76s" C4 FRAME_VERTICAL "\n",
        unread ? "The change journal could not be read" : "No changes recorded for this record");
  for (int line = 1; line < kHistoryLines; ++line) Print(C4 FRAME_VERTICAL "%77s" FRAME_VERTICAL "\n", "");
  DrawHistoryBottom();
  DrawHistoryStatus(0, 0, kNoHints, message);
  WaitForAnyKey();
}

struct ListState {
  std::int32_t index;  // the record's
  std::int32_t count;
  std::int32_t highlight = 0;
  std::int32_t top = 0;
  bool undone = false;
  char message[kHistoryMessageSize] = "";
};

// After an undo: the record and its history read again, the new entry at
// the top and highlighted; the undo's message stays unless the history
// cannot be read now.
void AfterUndo(ListState& list) {
  list.undone = true;
  LoadRecord(list.index);  // as the navigation keys read it
  char undoMessage[kHistoryMessageSize];
  KeepMessage(undoMessage, list.message);
  list.count = ReadHistory(list.index);
  if (list.count >= 0) KeepMessage(list.message, undoMessage);
  else KeepMessage(list.message, HistoryMessage());
  list.highlight = 0;
  list.top = 0;
}

// One key of the list; false when it leaves the list.
bool ListKey(ListState& list) {
  lastKey = static_cast<std::int16_t>(WaitKey(kListKeys));
  list.message[0] = '\0';
  if (lastKey == '8' || lastKey == '-') {
    --list.highlight;
  } else if (lastKey == '2' || lastKey == '+') {
    ++list.highlight;
  } else if (lastKey == '9') {
    list.highlight -= kHistoryLines;
    list.top -= kHistoryLines;
  } else if (lastKey == '3') {
    list.highlight += kHistoryLines;
    list.top += kHistoryLines;
  } else if (lastKey == '7') {
    list.highlight = 0;
  } else if (lastKey == '1') {
    list.highlight = list.count - 1;
  } else if (lastKey == 0x0D) {
    if (ShowHistoryEntry(list.index, list.highlight, list.count, list.message) == EntryViewEnd::undone) {
      AfterUndo(list);
    }
  } else if (lastKey == 'U') {
    if (AskAndUndo(list.highlight, list.message)) AfterUndo(list);
  } else if (lastKey == '?') {
    ShowKeysHelp(HelpScreen::history);  // the next pass draws the list again
  } else if (lastKey == 0x1B) {
    return false;
  }
  return true;
}

}  // namespace

void ShowRecordHistory() {
  if (userCount() <= 0) return;
  ListState list;
  list.index = recordIndex;
  list.count = ReadHistory(list.index);
  KeepMessage(list.message, HistoryMessage());
  for (;;) {
    if (list.count <= 0) {
      ShowNoHistory(list.index, list.count < 0, list.message);
      break;
    }
    list.highlight = std::clamp(list.highlight, 0, list.count - 1);
    list.top = FitPageTop(list.top, list.highlight, list.count, kHistoryLines);
    DrawPage(list.index, list.top, list.highlight, list.count, list.message);
    if (!ListKey(list)) break;
  }
  if (list.undone) {
    ShowRecordAt(list.index);
  } else {
    RedrawView();
  }
  lastKey = -1;
}

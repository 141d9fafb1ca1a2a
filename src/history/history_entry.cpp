// One history entry whole: its id, time, node, source and outcome, then
// each field it changed on a line of its own, "field: "before" ->
// "after"", a line too long for the box going on under it; scrolled when
// there are more lines than the box holds.
#include <algorithm>
#include <cstring>

#include "screens/keys_help.h"
#include "screens/view_rows.h"
#include "history/history_parts.h"
#include "host/services.h"
#include "records/shown_text.h"
#include "screens/text_codes.h"
#include "state/module_state.h"

namespace {

constexpr char kEntryHints[] = C1 "U" C7 " Undo  " C1 "Esc" C7 " Back";
constexpr char kScrollHints[] = C1 "8 2" C7 " Scroll  " C1 "U" C7 " Undo  " C1 "Esc" C7 " Back";
// F1 comes as '?'.
constexpr char kEntryKeys[] = "+-123789uU?\x1B";

// A line's text runs from column 3 to 77; the lines it goes on in are
// indented.
constexpr int kTextWidth = 75;
constexpr int kIndent = 4;

struct Cell {
  char glyph;
  char colour;  // a colour code, 1..7
};

// One item of the entry (the entry it undoes, or a changed field) in cells:
// the longest is a field with both values at their longest.
struct Item {
  Cell cells[sizeof HistoryChange::field + sizeof HistoryChange::before + sizeof HistoryChange::after + 16];
  int length = 0;

  void Add(const char* text, char colour) {
    for (; *text != '\0' && length < static_cast<int>(sizeof cells / sizeof cells[0]); ++text) {
      cells[length++] = Cell{*text, colour};
    }
  }
  // A text of the journal, through the stand-ins.
  template <std::size_t N>
  void AddShown(const char (&text)[N], char colour) {
    char shown[N + 1];
    CopyShownText(shown, text, N);
    Add(shown, colour);
  }
  // The lines it takes in the box.
  int Lines() const {
    if (length <= kTextWidth) return 1;
    return 1 + (length - kTextWidth + (kTextWidth - kIndent) - 1) / (kTextWidth - kIndent);
  }
};

Item item;

// The items of entry: the entry an undo took back, the changed fields, or
// a line saying there are none.
std::int32_t ItemCount(const HistoryEntry& entry) {
  const std::int32_t items = (entry.undoes[0] != '\0' ? 1 : 0) + std::max(entry.changeCount, 0);
  return std::max(items, 1);
}

void ComposeItem(std::int32_t k, const HistoryEntry& entry, std::int32_t n, Item& out) {
  out.length = 0;
  const bool undo = entry.undoes[0] != '\0';
  if (undo && n == 0) {
    out.Add("undoes entry ", '\x07');
    out.AddShown(entry.undoes, '\x03');
    return;
  }
  HistoryChange change;
  if (!HistoryChangeAt(k, n - (undo ? 1 : 0), &change)) {
    out.Add("No field changed", '\x03');
    return;
  }
  out.AddShown(change.field, '\x07');
  out.Add(":", '\x07');
  if (change.secret != 0) {
    out.Add(" changed", '\x03');
    return;
  }
  out.Add(" \"", '\x03');
  out.AddShown(change.before, '\x03');
  out.Add("\"", '\x03');
  out.Add(" -> ", '\x07');
  out.Add("\"", '\x03');
  out.AddShown(change.after, '\x03');
  out.Add("\"", '\x03');
}

// Line `line` of the item (0 its first) on row, inside the frame.
void PrintItemLine(const Item& shown, int line, int row) {
  const int indent = line == 0 ? 0 : kIndent;
  const int from = line == 0 ? 0 : kTextWidth + (line - 1) * (kTextWidth - kIndent);
  const int count = std::min(shown.length - from, kTextWidth - indent);
  char text[2 * kTextWidth + 8];
  int at = 0;
  char colour = 0;
  for (int i = 0; i < count; ++i) {
    const Cell& cell = shown.cells[from + i];
    if (cell.colour != colour) text[at++] = colour = cell.colour;
    text[at++] = cell.glyph;
  }
  text[at] = '\0';
  GotoXY(1, row);
  Print(C4 FRAME_VERTICAL C7 " %*s%s" C7 "%*s " C4 FRAME_VERTICAL, indent, "", text, kTextWidth - indent - count, "");
}

// The lines of the entry's items, all of them.
int TotalLines(std::int32_t k, const HistoryEntry& entry) {
  int lines = 0;
  for (std::int32_t n = 0; n < ItemCount(entry); ++n) {
    ComposeItem(k, entry, n, item);
    lines += item.Lines();
  }
  return lines;
}

void DrawHeader(const HistoryEntry& entry) {
  char id[sizeof entry.id + 1];
  char time[sizeof entry.time + 1];
  char source[sizeof entry.source + 1];
  char outcome[sizeof entry.outcome + 1];
  char node[6];
  CopyShownText(id, entry.id, sizeof entry.id);
  CopyShownText(time, entry.time, sizeof entry.time);
  CopyShownText(source, entry.source, sizeof entry.source);
  CopyShownText(outcome, entry.outcome, sizeof entry.outcome);
  NodeText(entry.node, node);
  char header[96];
  FormatText(header, sizeof header, C7 " Entry " C3 "%s" C7 "  " C3 "%s" C7 "  node " C3 "%s" C7 "  " C3 "%s" C7
                                       "  " C3 "%s",
             id, time, node, source, outcome);
  Print(C4 FRAME_VERTICAL "%s" C7 "%*s" C4 FRAME_VERTICAL "\n", header, std::max(0, kHistoryInnerWidth - ShownWidth(header)), "");
}

void DrawEntry(std::int32_t index, std::int32_t k, std::int32_t count, const HistoryEntry& entry, int top, int total,
               const char* message) {
  DrawHistoryTitle(index);
  DrawHeader(entry);
  for (int row = kHistoryFirstLine; row < kHistoryFirstLine + kHistoryLines; ++row) {
    GotoXY(1, row);
    Print(C4 FRAME_VERTICAL "%77s" FRAME_VERTICAL, "");
  }
  int line = 0;
  for (std::int32_t n = 0; n < ItemCount(entry) && line < top + kHistoryLines; ++n) {
    ComposeItem(k, entry, n, item);
    for (int piece = 0; piece < item.Lines(); ++piece, ++line) {
      if (line >= top && line < top + kHistoryLines) PrintItemLine(item, piece, kHistoryFirstLine + line - top);
    }
  }
  DrawHistoryBottom();
  const bool scrolls = total > kHistoryLines;
  DrawHistoryStatus(k, count, scrolls ? kScrollHints : kEntryHints, message);
}

}  // namespace

EntryViewEnd ShowHistoryEntry(std::int32_t index, std::int32_t k, std::int32_t count, char* message) {
  HistoryEntry entry;
  if (!HistoryEntryAt(k, &entry)) return EntryViewEnd::back;
  const int total = TotalLines(k, entry);
  const int lastTop = std::max(0, total - kHistoryLines);
  int top = 0;
  message[0] = '\0';
  for (;;) {
    top = std::clamp(top, 0, lastTop);
    DrawEntry(index, k, count, entry, top, total, message);
    message[0] = '\0';
    lastKey = static_cast<std::int16_t>(WaitKey(kEntryKeys));
    if (lastKey == '8' || lastKey == '-') {
      --top;
    } else if (lastKey == '2' || lastKey == '+') {
      ++top;
    } else if (lastKey == '9') {
      top -= kHistoryLines;
    } else if (lastKey == '3') {
      top += kHistoryLines;
    } else if (lastKey == '7') {
      top = 0;
    } else if (lastKey == '1') {
      top = lastTop;
    } else if (lastKey == 'U') {
      if (AskAndUndo(k, message)) return EntryViewEnd::undone;
    } else if (lastKey == '?') {
      ShowKeysHelp(HelpScreen::history);  // the next pass draws the entry again
    } else if (lastKey == 0x1B) {
      return EntryViewEnd::back;
    }
  }
}

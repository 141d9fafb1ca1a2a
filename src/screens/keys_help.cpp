// The help box: every key of the record view, the finder, the user list and
// the history, in a frame over the screen until any key is pressed.
#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include "screens/keys_help.h"
#include "screens/view_rows.h"
#include "host/services.h"
#include "screens/text_codes.h"

namespace {

// One line of a column of the box: a key and what it does, or a heading
// (key nullptr).
struct HelpLine {
  const char* key;
  const char* text;
};

// The box holds two columns of this many lines.
constexpr int kHelpRows = 14;
// The list's keys and the history's take half a column each.
constexpr int kHalfColumn = kHelpRows / 2;

// The record view's keys, a whole column. The words for the moves are the
// legend's under the view: up is towards the last record.
constexpr HelpLine kViewKeys[kHelpRows] = {
    {nullptr, "Record view"},
    {"8 2  Up Down", "one record down, up"},
    {"9 3  PgUp PgDn", "ten records down, up"},
    {"7 1  Home End", "first, last record"},
    {"Enter", "edit the record"},
    {"Esc", "leave the editor"},
    {"G", "go to number or name"},
    {"/", "find a text"},
    {"N P", "next, previous match"},
    {"L", "the user list"},
    {"? F1", "this help"},
    {"Ctrl-L", "repaint the screen"},
    {"Ctrl-Z", "suspend the editor"},
    {"Ctrl-C Ctrl-\\", "end at once, unsaved"},
};

constexpr HelpLine kListKeys[kHalfColumn] = {
    {nullptr, "User list"},
    {"8 2  Up Down", "a line up, down"},
    {"9 3  PgUp PgDn", "a page up, down"},
    {"7 1  Home End", "first, last record"},
    {"/ N P", "find in the list"},
    {"S  F", "sort, filter"},
    {"Enter  Esc", "show, back to view"},
};

// The history's list and an entry shown whole move alike.
constexpr HelpLine kHistoryKeys[kHalfColumn] = {
    {nullptr, "History"},
    {"H", "the record's history"},
    {"8 2  Up Down", "a line up, down"},
    {"9 3  PgUp PgDn", "a page up, down"},
    {"7 1  Home End", "first, last line"},
    {"Enter  U", "an entry whole, undo"},
    {"Esc", "go back"},
};

// The box's place: inside the frame of the screen under it, clear of its
// corners, from column 2 to 78 and row 2 to 17.
constexpr int kLeftColumnOfBox = 2;
constexpr int kTopRow = 2;
constexpr int kInnerWidth = 75;
constexpr int kKeyWidth = 15;
constexpr int kTextWidth = 21;

// Every key that WaitKey hands out: the characters, Escape and Enter, and
// (with '+' among them) the cursor keys, and F1 for '?'.
constexpr std::array<char, 0x100 - 0x20 + 3> kAnyKey = [] {
  std::array<char, 0x100 - 0x20 + 3> keys{};
  std::size_t k = 0;
  for (int c = 0x20; c < 0x100; ++c) keys[k++] = static_cast<char>(c);
  keys[k++] = '\x1B';
  keys[k++] = '\x0D';
  keys[k] = '\0';
  return keys;
}();

void PrintCell(const HelpLine& line) {
  if (line.key != nullptr) {
    Print(C1 "%-*s" C7 "%-*s", kKeyWidth, line.key, kTextWidth, line.text);
  } else {
    Print(C3 "%-*s", kKeyWidth + kTextWidth, line.text);
  }
}

// A frame line of the box with a title in its middle.
void PrintRule(const char* left, const char* title, const char* right) {
  const int titleWidth = static_cast<int>(std::char_traits<char>::length(title));
  const int before = (kInnerWidth - titleWidth) / 2;
  Print(C4 "%s%.*s" C7 "%s" C4 "%.*s%s", left, before, kFrameRule, title, kInnerWidth - titleWidth - before,
        kFrameRule, right);
}

// Line k (0 the first) of the column that holds first, then second.
const HelpLine& HalvesLine(const HelpLine (&first)[kHalfColumn], const HelpLine (&second)[kHalfColumn], int k) {
  return k < kHalfColumn ? first[k] : second[k - kHalfColumn];
}

}  // namespace

void ShowKeysHelp(HelpScreen screen) {
  GotoXY(kLeftColumnOfBox, kTopRow);
  PrintRule(FRAME_TOP_LEFT, " Help ", FRAME_TOP_RIGHT);
  for (int k = 0; k < kHelpRows; ++k) {
    // The keys of the screen the help was asked on come first.
    const HelpLine* left = &kViewKeys[k];
    const HelpLine* right = &HalvesLine(kListKeys, kHistoryKeys, k);
    if (screen == HelpScreen::list) {
      std::swap(left, right);
    } else if (screen == HelpScreen::history) {
      right = left;
      left = &HalvesLine(kHistoryKeys, kListKeys, k);
    }
    GotoXY(kLeftColumnOfBox, kTopRow + 1 + k);
    Print(C4 FRAME_VERTICAL C7 " ");
    PrintCell(*left);
    Print(C7 " ");
    PrintCell(*right);
    Print(C7 " " C4 FRAME_VERTICAL);
  }
  GotoXY(kLeftColumnOfBox, kTopRow + 1 + kHelpRows);
  PrintRule(FRAME_BOTTOM_LEFT, " Letters work in either case. Any key closes the help ", FRAME_BOTTOM_RIGHT);
  GotoXY(1, kMessageRow);
  WaitAnyKey();
}

void WaitForAnyKey() { WaitKey(kAnyKey.data()); }

// The help box: every key of the record view, the finder, the user list and
// the history, in a frame over the screen until a key is pressed.
#include <array>
#include <cstddef>
#include <string>

#include "finder/finder_parts.h"
#include "host/services.h"
#include "screens/text_codes.h"

namespace {

// One line of a column of the box: a key and what it does, or a heading
// (key nullptr), or nothing (both nullptr).
struct HelpLine {
  const char* key;
  const char* text;
};

constexpr int kHelpRows = 14;

constexpr HelpLine kLeftColumn[kHelpRows] = {
    {nullptr, "Record view"},
    {"8 2  Up Down", "previous, next record"},
    {"9 3  PgUp PgDn", "ten records back, on"},
    {"7 1  Home End", "first, last record"},
    {"Enter", "edit the record"},
    {"Esc", "leave the editor"},
    {"Ctrl-L", "repaint the screen"},
    {nullptr, nullptr},
    {nullptr, "Finder"},
    {"G", "go to a record"},
    {"/", "find a text"},
    {"N P", "next, previous match"},
    {"L", "the user list"},
    {"? F1", "this help"},
};

constexpr HelpLine kRightColumn[kHelpRows] = {
    {nullptr, "User list"},
    {"8 2  Up Down", "a line up, down"},
    {"9 3  PgUp PgDn", "a page up, down"},
    {"7 1  Home End", "first, last record"},
    {"/ N P", "find in the list"},
    {"Enter", "show the record"},
    {"Esc", "back to the view"},
    {"? F1", "this help"},
    {nullptr, nullptr},
    {nullptr, "History"},
    {"H", "the record's history"},
    {"Enter  U", "an entry whole, undo"},
    {"Esc", "back to the view"},
    {nullptr, "Letters work in either case."},
};

// The box's place: its frame from column 2 to 78, rows 3 to 18.
constexpr int kLeftColumnOfBox = 2;
constexpr int kTopRow = 3;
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
    Print(C3 "%-*s", kKeyWidth + kTextWidth, line.text != nullptr ? line.text : "");
  }
}

// A frame line of the box with a title in its middle.
void PrintRule(const char* left, const char* title, const char* right) {
  const int titleWidth = static_cast<int>(std::char_traits<char>::length(title));
  const int before = (kInnerWidth - titleWidth) / 2;
  Print(C4 "%s%.*s" C7 "%s" C4 "%.*s%s", left, before, kFrameRule, title, kInnerWidth - titleWidth - before,
        kFrameRule, right);
}

}  // namespace

void ShowKeysHelp() {
  GotoXY(kLeftColumnOfBox, kTopRow);
  PrintRule(FRAME_TOP_LEFT, " Help ", FRAME_TOP_RIGHT);
  for (int k = 0; k < kHelpRows; ++k) {
    GotoXY(kLeftColumnOfBox, kTopRow + 1 + k);
    Print(C4 FRAME_VERTICAL C7 " ");
    PrintCell(kLeftColumn[k]);
    Print(C7 " ");
    PrintCell(kRightColumn[k]);
    Print(C7 " " C4 FRAME_VERTICAL);
  }
  GotoXY(kLeftColumnOfBox, kTopRow + 1 + kHelpRows);
  PrintRule(FRAME_BOTTOM_LEFT, " Any key closes the help ", FRAME_BOTTOM_RIGHT);
  GotoXY(1, kMessageRow);
  WaitForAnyKey();
}

void WaitForAnyKey() { WaitKey(kAnyKey.data()); }

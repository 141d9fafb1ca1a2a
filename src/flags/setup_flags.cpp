/*
 * Shows the setup flags of the record buffer as a framed YES/NO table and flips them by letter. An
 * entry's place in the flag table gives both its bit and its letter, and its columns are turned
 * into runs of blanks as a row is printed. The editor redraws the whole screen before each key, so
 * a flip shows on the next pass; it changes only the buffer and marks it through recordChanged.
 */
#include "flags/setup_flags.h"

#include <cstring>

#include "host/services.h"
#include "records/shown_text.h"
#include "screens/record_view.h"
#include "screens/text_codes.h"
#include "state/module_state.h"

namespace {

// Columns count from 1 at the left frame, so a key letter after the frame and one blank stands at
// 3.
struct SetupFlag {
  const char* label;
  int keyColumn;
  int valueColumn;
};

// Bit k is the flag of letter A + k; three to a row, rows 5 to 11.
constexpr SetupFlag kSetupFlags[21] = {
    {"Deleted", 3, 15},  {"Ansi", 31, 44},    {"Pause", 61, 72},   {"ScrnClr", 3, 15},  {"HotKeys", 31, 44},
    {"IbmChr", 61, 72},  {"FS-Edit", 3, 15},  {"NoKill", 31, 44},  {"IgnoreDL", 61, 72}, {"Attentn", 3, 15},
    {"NoTops", 31, 44},  {"Hidden", 61, 72},  {"Quiet", 3, 15},    {"Avatar0", 31, 44}, {"AvtPlus", 61, 72},
    {"Guest", 3, 15},    {"PgPrior", 31, 44}, {"LocOnly", 61, 72}, {"MultiLog", 3, 15}, {"FreeChat", 31, 44},
    {"No Rip", 61, 72},
};

const char* YesNo(int bit) { return (userRecord.setupFlags.Get() >> bit & 1U) != 0 ? "YES" : "NO"; }

// Blanks between a flag's label and its value column.
int GapBeforeValue(int bit) {
  // The 2 is the key letter and its blank: for Deleted, 15 - (3 + 2) - 7 leaves 3 blanks.
  const SetupFlag& flag = kSetupFlags[bit];
  return flag.valueColumn - (flag.keyColumn + 2) - static_cast<int>(std::strlen(flag.label));
}

// Blanks after a flag's value, up to the next key letter or column 78.
int GapAfterValue(int bit) {
  // The third flag of a row has no neighbour: the next entry belongs to the row below, and after
  // bit 20 there is none.
  const int next = bit % 3 == 2 ? kFrameRightColumn : kSetupFlags[bit + 1].keyColumn;
  return next - (kSetupFlags[bit].valueColumn + 3);
}

void ShowFlagRow(int first) {
  const int a = first;
  const int b = first + 1;
  const int c = first + 2;
  // NO is padded to the width of YES, the 3 that GapAfterValue counts on.
  Print(C4 FRAME_VERTICAL " " C1 "%c " C7 "%s" C3 "%*s%-3s%*s" C1 "%c " C7 "%s" C3 "%*s%-3s%*s" C1 "%c " C7
           "%s" C3 "%*s%-3s%*s" C4 FRAME_VERTICAL "\n",
        'A' + a, kSetupFlags[a].label, GapBeforeValue(a), "", YesNo(a), GapAfterValue(a), "", 'A' + b,
        kSetupFlags[b].label, GapBeforeValue(b), "", YesNo(b), GapAfterValue(b), "", 'A' + c,
        kSetupFlags[c].label, GapBeforeValue(c), "", YesNo(c), GapAfterValue(c), "");
}

void ShowClosingRule() { Print(C4 FRAME_BOTTOM_LEFT "%.*s" FRAME_BOTTOM_RIGHT "\n", kInnerRuleLength, kFrameRule); }
void ShowOpeningRule() { Print(C4 FRAME_TOP_LEFT "%.*s" FRAME_TOP_RIGHT "\n", kInnerRuleLength, kFrameRule); }

}  // namespace

void ShowSetupFlags() {
  Print(C4 CLEAR_SCREEN);
  ShowTitleLine(recordIndex + 1);
  Print(C4 FRAME_VERTICAL " " C7 " User Name.." C3 " %-32.32s%31s" C4 FRAME_VERTICAL "\n",
        ShownText(userRecord.name).text, "");
  ShowClosingRule();
  ShowOpeningRule();
  for (int first = 0; first < 21; first += 3) ShowFlagRow(first);
  ShowClosingRule();
  ShowOpeningRule();
  Print(C4 FRAME_VERTICAL C7 " Press " C3 "[" C2 " A " C3 "]" C7 " to " C3 "[" C2 " U " C3 "]" C7
           " to change the corresponding user-flag Or " C3 "[" C1 "ESC" C3 "]" C7 " to EXIT " C4 FRAME_VERTICAL
           "\n");
  ShowClosingRule();
}

void EditSetupFlags() {
  while (loopDone == 0) {
    ShowSetupFlags();
    lastKey = static_cast<std::int16_t>(WaitKey("abcdefghijklmnopqrstuABCDEFGHIJKLMNOPQRSTU\x1B "));
    if (lastKey == 0x1B) {
      loopDone = 1;
    } else {
      recordChanged = 1;
    }
    if (lastKey >= 'A' && lastKey <= 'U') {
      // A is bit 0 and U is bit 20, so the bits above stay as they are.
      const std::uint32_t mask = std::uint32_t{1} << (lastKey - 'A');
      const std::uint32_t value = userRecord.setupFlags.Get();
      userRecord.setupFlags.Set((value & mask) != 0 ? (value & ~mask) : (value | mask));
    }
  }
  // loopDone is shared state: left at 1, the next call would return without showing the screen.
  loopDone = 0;
}

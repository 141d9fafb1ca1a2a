/*
 * Draws a 32-flag set as one coloured line and toggles its flags by key. Each pass of the editor
 * redraws the line from the set, waits for a key and flips that flag's bit in the caller's set at
 * once, so Escape keeps the changes just as Enter does.
 */
#include "flags/access_flags.h"

#include "host/services.h"
#include "screens/text_codes.h"
#include "state/module_state.h"

void DrawAccessEditLine(const AccessFlags& set, int column, int row, char keyLetter, const char* label) {
  GotoXY(column, row);
  Print(C1 "%c " C3 "%s" C7 ":", keyLetter, label);
  const std::uint32_t value = set.Get();
  for (int n = 1; n <= 32; ++n) {
    SetColour((value & AccessFlagMask(n)) != 0 ? 1 : 4);
    Print("%c", AccessFlagCharacter(n));
  }
}

void EditAccessFlags(AccessFlags& set, int column, int row, char keyLetter, const char* label) {
  flagEditDone = 0;
  while (flagEditDone == 0) {
    DrawAccessEditLine(set, column, row, keyLetter, label);
    lastKey = static_cast<std::int16_t>(WaitKey("abcdefghijklmnopqrstuvwxyz123456\x1B\x0D"));
    if (lastKey == 0x1B || lastKey == 0x0D) {
      // lastKey is shared state: cleared, so that the caller does not find this Escape or Enter in
      // it.
      lastKey = -1;
      GotoXY(column, row);
      // The record view's row with the overlay letter: the blank after
      // the letter belongs to the label's colour.
      Print(C2 "%c" C7 " %s" C3 " ", keyLetter, label);
      ShowAccessFlags(set.Get());
      flagEditDone = 1;
      return;
    }
    int n = 0;
    if (lastKey >= 'A' && lastKey <= 'Z') n = lastKey - 64;
    // The digits carry on after Z, which is 26: '1' is 49, and 49 - 64 + 42 gives 27; '6' gives
    // 32.
    if (lastKey >= '1' && lastKey <= '6') n = lastKey - 64 + 42;
    if (n != 0) {
      const std::uint32_t mask = AccessFlagMask(n);
      const std::uint32_t value = set.Get();
      set.Set((value & mask) != 0 ? (value & ~mask) : (value | mask));
      recordChanged = 1;
    }
  }
}

/*
 * Walks a 32-bit set from its top bit down, printing one coloured character per flag.
 */
#include "screens/access_flag_view.h"

#include "host/services.h"

// Flag 27 gives 64 + 27 - 42 = 49, '1'.
char AccessFlagCharacter(int n) { return static_cast<char>(n <= 26 ? 64 + n : 64 + n - 42); }

std::uint32_t AccessFlagMask(int n) { return std::uint32_t{1} << (32 - n); }

void ShowAccessFlags(std::uint32_t set) {
  for (int n = 1; n <= 32; ++n) {
    if ((set & AccessFlagMask(n)) != 0) {
      SetColour(1);
      Print("%c", AccessFlagCharacter(n));
    } else {
      SetColour(3);
      Print("-");
    }
  }
}

/*
 * Spends a pause inside the terminal's wait, where signals are acted on.
 */
#include "host/terminal_clock.h"

#include "host/deadline.h"

void TerminalClock::Sleep(std::uint32_t seconds) {
  const Deadline deadline{second_ * seconds};
  while (!deadline.Passed()) terminal_.Wait(deadline, false);
}

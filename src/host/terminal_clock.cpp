/*
 * Sleeps by waiting on the terminal without input, leaving keys unread.
 */
#include "host/terminal_clock.h"

#include <chrono>

#include "host/deadline.h"

void TerminalClock::Sleep(std::uint32_t seconds) {
  const Deadline deadline{std::chrono::seconds(seconds)};
  while (!deadline.Passed()) terminal_.Wait(deadline, false);
}

/*
 * Counts time in whole milliseconds on the monotonic clock.
 */
#include "os/clock.h"

#include <time.h>

#include <cerrno>

std::int64_t SteadyMs() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void PauseFor(int milliseconds) {
  struct timespec pause {};
  pause.tv_sec = milliseconds / 1000;
  pause.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // nanosleep leaves the time remaining in pause, so a signal does not restart the full wait.
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// The machine's monotonic clock, in milliseconds, and a pause on it.
#pragma once

#include <cstdint>

std::int64_t SteadyMs();
// Sleeps for milliseconds, however many signals come meanwhile.
void PauseFor(int milliseconds);

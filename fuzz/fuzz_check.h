// The check every fuzz target makes of what it finds: a condition that
// does not hold stops the run where the fuzzer sees it.
#pragma once

inline void Check(bool condition) {
  if (!condition) __builtin_trap();
}

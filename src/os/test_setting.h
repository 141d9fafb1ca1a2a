// Settings that only the tests make, from the environment, each named
// TARVIK_TEST_...: they shorten a wait that a test would otherwise sit out
// in real time, and change nothing a user sees.
#pragma once

#include <optional>

// The whole number the environment variable name holds when it is one
// within lowest..highest; none otherwise.
std::optional<long> TestSetting(const char* name, long lowest, long highest);

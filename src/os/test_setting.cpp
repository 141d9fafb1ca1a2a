/*
 * Reads an environment variable as a decimal whole number, giving none when it is unset, empty,
 * malformed, overflowing or out of range.
 */
#include "os/test_setting.h"

#include <cerrno>
#include <cstdlib>

std::optional<long> TestSetting(const char* name, long lowest, long highest) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < lowest || value > highest) return std::nullopt;
  return value;
}

// User records of realistic text for the command benchmarks: the demo
// base's callers over and over, each record made distinct by its number
// (name, alias, phone, level, credit, birth date, access flags).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cli/demo_base.h"

namespace bench {

template <std::size_t N>
void PutText(char (&field)[N], const std::string& text) {
  const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// Record index (0-based) of such a base.
inline UserRecord RealisticRecord(const std::vector<UserRecord>& demo, std::int64_t index) {
  UserRecord record = demo[static_cast<std::size_t>(index) % demo.size()];
  const std::string number = std::to_string(index + 1);
  PutText(record.name, std::string(record.name).substr(0, 24) + " " + number);
  PutText(record.alias, std::string(record.alias) + number);
  PutText(record.voicePhone, std::string(record.voicePhone).substr(0, 8) + number);
  record.level.Set(static_cast<std::uint16_t>(index % 300));
  record.netmailCredit.Set(static_cast<std::uint32_t>(index));
  record.birthDate = {static_cast<std::uint8_t>(1 + index % 28), static_cast<std::uint8_t>(1 + index % 12),
                      static_cast<std::uint8_t>(40 + index % 60)};
  record.accessFlags.Set(static_cast<std::uint32_t>(index) * 2654435761U);
  return record;
}

}  // namespace bench

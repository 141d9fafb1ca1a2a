// Real time, in which the terminal still acts on signals.
#pragma once

#include <chrono>
#include <cstdint>

#include "host/host.h"
#include "host/terminal.h"

class TerminalClock : public Clock {
 public:
  // second: how long one second of a pause lasts; the tests make it short
  // (PauseSecond in cli/session.cpp).
  explicit TerminalClock(Terminal& terminal, std::chrono::milliseconds second = std::chrono::seconds(1))
      : terminal_(terminal), second_(second) {}
  void Sleep(std::uint32_t seconds) override;

 private:
  Terminal& terminal_;
  std::chrono::milliseconds second_;
};

// Real time, in which the terminal still acts on signals.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "host/terminal.h"

class TerminalClock : public Clock {
 public:
  explicit TerminalClock(Terminal& terminal) : terminal_(terminal) {}
  void Sleep(std::uint32_t seconds) override;

 private:
  Terminal& terminal_;
};

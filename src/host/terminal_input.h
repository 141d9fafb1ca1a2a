// Key bytes from the terminal, read as they come.
#pragma once

#include <cstddef>

#include "host/keys.h"
#include "host/terminal.h"

// Throws Hangup when the terminal is gone or an ending signal arrives.
class TerminalInput : public ByteSource {
 public:
  explicit TerminalInput(Terminal& terminal) : terminal_(terminal) {}
  int Read(int timeoutMs) override;

 private:
  Terminal& terminal_;
  unsigned char buffer_[4096];
  std::size_t next_ = 0;
  std::size_t end_ = 0;
};

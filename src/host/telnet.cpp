/*
 * Separates telnet commands from user data on input and escapes data on output. Read pulls bytes
 * from the source and feeds each to Take, whose state outlasts the call, so a command split across
 * reads resumes where it stopped. Commands are skipped, not answered.
 */
#include "host/telnet.h"

#include <chrono>

bool TelnetInput::Take(int byte, int& data) {
  switch (state_) {
    case State::data:
      if (byte == telnet::kIac) {
        state_ = State::command;
        return false;
      }
      // The CR was already delivered, so the NUL or LF paired with it is dropped: 0D 0A gives 0D,
      // and 0D 0A 0A gives 0D 0A.
      if (afterCr_ && (byte == 0x00 || byte == 0x0A)) {
        afterCr_ = false;
        return false;
      }
      afterCr_ = byte == 0x0D;
      data = byte;
      return true;
    case State::command:
      // IAC IAC stands for one data byte 255.
      if (byte == telnet::kIac) {
        state_ = State::data;
        afterCr_ = false;
        data = byte;
        return true;
      }
      if (byte >= telnet::kWill && byte <= telnet::kDont) {
        state_ = State::option;
      } else if (byte == telnet::kSb) {
        state_ = State::subnegotiation;
      } else {
        state_ = State::data;  // NOP, GA, AYT and the like
      }
      return false;
    case State::option:
      state_ = State::data;
      return false;
    case State::subnegotiation:
      if (byte == telnet::kIac) state_ = State::subnegotiationIac;
      return false;
    case State::subnegotiationIac:
      // IAC SE ends it; IAC IAC is a data byte of the subnegotiation.
      state_ = byte == telnet::kSe ? State::data : State::subnegotiation;
      return false;
  }
  return false;
}

int TelnetInput::Read(int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  // One deadline serves the whole call, so a run of commands cannot stretch the timeout.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int wait = kForever;
    if (timeoutMs != kForever) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    const int byte = source_.Read(wait);
    if (byte == kNoByte) return kNoByte;
    int data = 0;
    if (Take(byte, data)) return data;
  }
}

// Doubles IAC and puts a NUL after a CR that no LF follows. A CR at the end of bytes counts as
// bare, so a CR LF pair must arrive in one call.
std::string TelnetEscape(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    out.push_back(c);
    if (static_cast<unsigned char>(c) == telnet::kIac) {
      out.push_back(c);
    } else if (c == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) {
      out.push_back('\0');
    }
  }
  return out;
}

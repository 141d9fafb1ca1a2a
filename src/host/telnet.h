// Telnet on a BBS door's socket: the caller's keys with the protocol's
// commands taken out, and output with the protocol's one escape put in.
#pragma once

#include <string>
#include <string_view>

#include "host/keys.h"

namespace telnet {
inline constexpr int kIac = 0xFF;
inline constexpr int kDont = 0xFE;
inline constexpr int kDo = 0xFD;
inline constexpr int kWont = 0xFC;
inline constexpr int kWill = 0xFB;
inline constexpr int kSb = 0xFA;  // subnegotiation begins
inline constexpr int kSe = 0xF0;  // subnegotiation ends
}  // namespace telnet

// The data bytes of a telnet stream read from source: IAC IAC is a data
// byte 0xFF; option negotiations (IAC WILL/WONT/DO/DONT option), other IAC
// commands and subnegotiations (IAC SB ... IAC SE) are dropped, also when
// they arrive split across reads or in the middle of a key's escape
// sequence; CR NUL and CR LF come out as a lone CR.
class TelnetInput : public ByteSource {
 public:
  explicit TelnetInput(ByteSource& source) : source_(source) {}
  int Read(int timeoutMs) override;

 private:
  enum class State : unsigned char { data, command, option, subnegotiation, subnegotiationIac };
  // Takes one byte off the wire; true (with the byte in data) when it is a
  // data byte for the reader.
  bool Take(int byte, int& data);

  ByteSource& source_;
  State state_ = State::data;
  bool afterCr_ = false;  // the last data byte was CR
};

// Bytes for a telnet peer: every IAC doubled, and a CR that no LF follows
// sent as CR NUL, as the network virtual terminal has it.
std::string TelnetEscape(std::string_view bytes);

// The telnet filter over any wire bytes, read in any pieces: what comes out
// is what a plain reading of the protocol gives (no command, option or
// subnegotiation byte among the data, 0xFF only from IAC IAC, CR NUL and
// CR LF as CR), the same however the reads were split; and TelnetEscape's
// output read back through the filter is the data it was given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "host/telnet.h"

namespace {

// Hands out bytes, with a pause (no byte this read) before every position
// that, plus spread, is a multiple of 3 (none when spread is 0); after the
// last byte no byte comes any more.
class Script : public ByteSource {
 public:
  Script(std::string_view bytes, unsigned spread) : bytes_(bytes), spread_(spread) {}
  int Read(int /*timeoutMs*/) override {
    if (position_ == bytes_.size()) return kNoByte;
    if (spread_ != 0 && (position_ + spread_) % 3 == 0 && !paused_) {
      paused_ = true;
      return kNoByte;
    }
    paused_ = false;
    return static_cast<unsigned char>(bytes_[position_++]);
  }
  bool Done() const { return position_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  unsigned spread_;
  std::size_t position_ = 0;
  bool paused_ = false;
};

std::string Filtered(std::string_view wire, unsigned spread) {
  Script script(wire, spread);
  TelnetInput input(script);
  std::string out;
  for (;;) {
    const int byte = input.Read(0);
    if (byte == ByteSource::kNoByte) {
      if (script.Done()) break;
      continue;
    }
    Check(byte >= 0 && byte <= 0xFF);
    out.push_back(static_cast<char>(byte));
  }
  return out;
}

// The protocol read over the whole buffer at once, command by command.
std::string Reference(std::string_view wire) {
  std::string out;
  bool afterCr = false;
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(wire[k]); };
  while (i < wire.size()) {
    const unsigned char byte = at(i);
    if (byte != telnet::kIac) {
      const bool dropped = afterCr && (byte == 0x00 || byte == 0x0A);
      if (!dropped) out.push_back(static_cast<char>(byte));
      afterCr = !dropped && byte == 0x0D;
      ++i;
      continue;
    }
    if (i + 1 == wire.size()) break;  // a command cut off at the end
    const unsigned char command = at(i + 1);
    if (command == telnet::kIac) {
      out.push_back(static_cast<char>(0xFF));
      afterCr = false;
      i += 2;
    } else if (command >= telnet::kWill && command <= telnet::kDont) {
      i += 3;  // the option byte goes with it
    } else if (command == telnet::kSb) {
      // Up to and with the IAC SE that ends it; IAC IAC inside is data of
      // the subnegotiation and ends nothing.
      std::size_t k = i + 2;
      while (k < wire.size()) {
        if (at(k) == telnet::kIac && k + 1 < wire.size()) {
          if (at(k + 1) == telnet::kSe) {
            k += 2;
            break;
          }
          k += 2;
          continue;
        }
        ++k;
      }
      i = k;
    } else {
      i += 2;
    }
  }
  return out;
}

// What the filter gives for data sent through TelnetEscape: the data, with
// each CR LF a lone CR.
std::string Collapsed(std::string_view data) {
  std::string out;
  for (std::size_t i = 0; i < data.size(); ++i) {
    out.push_back(data[i]);
    if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte spreads the pauses.
  const unsigned spread = data[0];
  const std::string_view wire(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::string whole = Filtered(wire, 0);
  Check(whole == Reference(wire));
  Check(Filtered(wire, spread) == whole);
  Check(whole.size() <= wire.size());

  const std::string escaped = TelnetEscape(wire);
  std::size_t iacs = 0;
  for (char c : wire) iacs += static_cast<unsigned char>(c) == telnet::kIac ? 1 : 0;
  std::size_t escapedIacs = 0;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (static_cast<unsigned char>(escaped[i]) != telnet::kIac) continue;
    // Every IAC goes out doubled: never a lone one that a peer would take
    // as the start of a command.
    Check(i + 1 < escaped.size() && static_cast<unsigned char>(escaped[i + 1]) == telnet::kIac);
    escapedIacs += 2;
    ++i;
  }
  Check(escapedIacs == 2 * iacs);
  Check(Filtered(escaped, spread) == Collapsed(wire));
  return 0;
}

// Telnet on a door's socket: commands out of the caller's keys, IAC
// doubled on the way out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/telnet.h"
#include "timed_source.h"

namespace {

// The data bytes TelnetInput passes on, until the wire runs dry.
std::string Filter(const std::vector<std::string>& chunks) {
  // Each chunk reaches the filter as a piece of its own, so a command cut between two chunks tests
  // what the filter remembers from one read to the next.
  TimedSource wire = TimedSource::Chunks(chunks);
  TelnetInput input(wire);
  std::string data;
  // The byte stays an int until it is known to be data, so that kNoByte can't be mistaken for the
  // data byte FF.
  for (int byte; (byte = input.Read(0)) != ByteSource::kNoByte;) data.push_back(static_cast<char>(byte));
  return data;
}

// Both sides of a comparison go through this, so that a failure shows NUL, CR and FF as readable
// digits.
std::string Hex(const std::string& bytes) {
  std::string text;
  // Two digits, the space and the terminator.
  char digits[4];
  // Unsigned, since a negative char would widen to FFFFFFFF under %X and be cut short by the
  // buffer.
  for (unsigned char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02X ", c);
    text += digits;
  }
  return text;
}

}  // namespace

TEST(TelnetInput, StripsCommandsAndKeepsData) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    std::string data;
  };
  // Literals are broken after a hex escape where the next letter would be read as another hex
  // digit, as in "\xff" "b"; the s suffix keeps the text beyond a NUL. A command between CR and LF
  // doesn't part them (0D FF F1 0A 66 gives 0D 66), but a data byte does: 0D FF FF 00 gives 0D FF
  // 00, the NUL kept.
  const std::vector<Case> cases = {
      {"plain data", {"abc"}, "abc"},
      {"IAC IAC is a data byte", {"a\xff\xff" "b"}, "a\xff" "b"},
      {"negotiations", {"\xff\xfb\x01x\xff\xfd\x03\xff\xfc\x18\xff\xfe\x1fy"}, "xy"},
      {"other commands", {"\xff\xf1q\xff\xf9r\xff\xf6s"}, "qrs"},
      {"subnegotiation", {"\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0z"s}, "z"},
      {"IAC IAC inside a subnegotiation", {"\xff\xfa\x18\x00\xff\xff" "ab\xff\xf0" "c"s}, "c"},
      {"CR NUL and CR LF are CR", {"a\r\0b\r\nc"s}, "a\rb\rc"},
      {"CR CR and a lone LF stay", {"\r\r\n\n"}, "\r\r\n"},
      {"split IAC", {"\xff", "\xfb", "\x01" "a"}, "a"},
      {"split IAC IAC", {"x\xff", "\xff" "y"}, "x\xffy"},
      {"split CR NUL", {"\r", "\0b"s}, "\rb"},
      {"split subnegotiation", {"\xff\xfa\x1f", "\x00\x50\xff"s, "\xf0" "d"}, "d"},
      {"subnegotiation split at its IAC SE", {"\xff\xfa\x18\x01\xff", "\xf0" "e"}, "e"},
      {"CR, then a command, then LF", {"\r\xff\xf1\n" "f"}, "\rf"},
      {"CR, then the data byte FF, then NUL", {"\r\xff\xff\0"s}, "\r\xff\0"s},
      {"every negotiation verb, WILL to DONT", {"\xff\xfb" "A\xff\xfc" "B\xff\xfd" "C\xff\xfe" "Dg"}, "g"},
      {"a command inside a key's escape sequence", {"\x1b[\xff\xf1" "A"}, "\x1b[A"},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(Filter(c.chunks)), Hex(c.data)) << c.what;
}

// A command between the bytes of a cursor key leaves the key whole.
TEST(TelnetInput, KeySequencesSurviveCommandsInTheirMiddle) {
  TimedSource wire;
  // The length 9 is given because the subnegotiation holds NULs. With both commands taken out, ESC
  // [ B is left, the down key.
  wire.Then(0, "\x1b").Then(10, "\xff\xfb\x01").Then(10, "[").Then(0, std::string("\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0", 9))
      .Then(10, "B").Then(0, "\r").Then(5, std::string("\0", 1));
  TelnetInput input(wire);
  KeyDecoder decoder(Charset::cp437);
  EXPECT_EQ(decoder.Next(input).kind, KeyKind::down);
  EXPECT_EQ(decoder.Next(input).kind, KeyKind::enter);
  EXPECT_THROW(decoder.Next(input), Hangup);  // nothing but the NUL was left
}

TEST(TelnetEscape, DoublesIacAndEndsBareCr) {
  using namespace std::string_literals;
  struct Case {
    std::string in;
    std::string out;
  };
  // A CR that ends the text gets its NUL too, as no LF follows it there.
  const std::vector<Case> cases = {
      {"\x1b[1;1Hplain", "\x1b[1;1Hplain"},
      {"a\xff" "b\xff", "a\xff\xff" "b\xff\xff"},
      {"\r\n", "\r\n"},
      {"x\r", "x\r\0"s},
      {"\rA", "\r\0A"s},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(TelnetEscape(c.in)), Hex(c.out)) << Hex(c.in);
}

// Keys from the terminal's byte stream: escape sequences of xterm-like and
// BBS terminals decoded (and so never taken as Escape), a lone ESC taken as
// Escape once no further byte follows, typed UTF-8 turned into code page 437
// (a terminal sent plain ASCII has its bytes above 0x7F refused).
#pragma once

#include <cstdint>

#include "records/cp437.h"

// Where key bytes come from: the terminal, a socket, or a test's script.
class ByteSource {
 public:
  static constexpr int kNoByte = -1;   // nothing arrived within the timeout
  static constexpr int kForever = -1;  // timeout: wait as long as it takes
  virtual ~ByteSource() = default;
  // The next byte (0..255), or kNoByte once timeoutMs has passed without
  // one. Throws Hangup when the terminal is gone.
  virtual int Read(int timeoutMs) = 0;
};

// Thrown by the host's services when the run has to end at once: the
// terminal hung up or a signal asked the program to stop.
struct Hangup {
  int exitStatus;
};

enum class KeyKind : std::uint8_t {
  character,  // a printable code page 437 character in `code`
  control,    // another control byte in `code` (Ctrl-A .. Ctrl-Z and such)
  enter,
  escape,
  backspace,
  repaint,  // Ctrl-L
  up,
  down,
  left,
  right,
  home,
  end,
  pageUp,
  pageDown,
  insert,
  deleteKey,
  f1,     // the help key
  other,  // a sequence we decode but give no meaning (function keys, ...)
};

struct Key {
  KeyKind kind = KeyKind::other;
  std::uint8_t code = 0;
  bool operator==(const Key&) const = default;
};

// How long to wait for the rest of an escape sequence before a lone ESC is
// taken as Escape: on a local terminal the bytes of a key come together; a
// door's caller reaches us over a link whose delays split them.
inline constexpr int kLocalEscapeDelayMs = 50;
inline constexpr int kDoorEscapeDelayMs = 250;

class KeyDecoder {
 public:
  explicit KeyDecoder(Charset charset, int escapeDelayMs = kLocalEscapeDelayMs)
      : charset_(charset), escapeDelayMs_(escapeDelayMs) {}
  // Blocks until one whole key has been read from source.
  Key Next(ByteSource& source);

 private:
  Key AfterEscape(ByteSource& source);
  Key ControlSequence(ByteSource& source, bool ss3);
  Key Utf8(ByteSource& source, int lead);

  Charset charset_;
  int escapeDelayMs_;
  int pending_ = ByteSource::kNoByte;  // a byte read ahead, to be decoded next
};

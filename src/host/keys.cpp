#include "host/keys.h"

namespace {

Key Character(std::uint8_t code) { return Key{KeyKind::character, code}; }
Key Kind(KeyKind kind) { return Key{kind, 0}; }

// Keys named by the number of a CSI sequence ending in '~'.
Key TildeKey(int number) {
  switch (number) {
    case 1:
    case 7:
      return Kind(KeyKind::home);
    case 2:
      return Kind(KeyKind::insert);
    case 3:
      return Kind(KeyKind::deleteKey);
    case 4:
    case 8:
      return Kind(KeyKind::end);
    case 5:
      return Kind(KeyKind::pageUp);
    case 6:
      return Kind(KeyKind::pageDown);
    case 11:
      return Kind(KeyKind::f1);
    default:
      return Kind(KeyKind::other);
  }
}

}  // namespace

Key KeyDecoder::Next(ByteSource& source) {
  int byte = pending_;
  pending_ = ByteSource::kNoByte;
  if (byte == ByteSource::kNoByte) byte = source.Read(ByteSource::kForever);
  if (byte == ByteSource::kNoByte) return Kind(KeyKind::other);
  if (byte == 0x1B) return AfterEscape(source);
  if (byte == 0x0D) return Kind(KeyKind::enter);
  if (byte == 0x08 || byte == 0x7F) return Kind(KeyKind::backspace);
  if (byte == 0x0C) return Kind(KeyKind::repaint);
  if (byte < 0x20) return Key{KeyKind::control, static_cast<std::uint8_t>(byte)};
  if (byte < 0x80 || charset_ == Charset::cp437) {
    return Character(static_cast<std::uint8_t>(byte));
  }
  // A terminal sent plain ASCII has no agreed meaning for the upper half.
  if (charset_ == Charset::ascii || charset_ == Charset::acs) return Kind(KeyKind::other);
  return Utf8(source, byte);
}

Key KeyDecoder::AfterEscape(ByteSource& source) {
  const int next = source.Read(escapeDelayMs_);
  if (next == ByteSource::kNoByte) return Kind(KeyKind::escape);
  if (next == '[') return ControlSequence(source, false);
  if (next == 'O') return ControlSequence(source, true);
  if (next == 0x1B) {
    // Two Escapes that arrived together (a slow link, a quick sysop): this
    // one is Escape, the next one starts the next key.
    pending_ = next;
    return Kind(KeyKind::escape);
  }
  // ESC and another key (Alt held down): swallowed as a whole.
  return Kind(KeyKind::other);
}

// Reads the rest of a CSI (ESC [) or SS3 (ESC O) sequence: parameter and
// intermediate bytes, then one final byte. Unknown sequences are swallowed
// whole; a sequence cut off mid-way ends where the bytes stopped coming.
Key KeyDecoder::ControlSequence(ByteSource& source, bool ss3) {
  int number = 0;
  bool firstParameter = true;
  bool firstByte = true;
  for (;;) {
    const int byte = source.Read(escapeDelayMs_);
    if (byte == ByteSource::kNoByte) return Kind(KeyKind::other);
    if (byte == '[' && firstByte && !ss3) {
      // The Linux console's F1..F5: ESC [ [ A .. ESC [ [ E.
      return source.Read(escapeDelayMs_) == 'A' ? Kind(KeyKind::f1) : Kind(KeyKind::other);
    }
    firstByte = false;
    if (byte >= '0' && byte <= '9') {
      if (firstParameter && number < 1000) number = number * 10 + (byte - '0');
      continue;
    }
    if (byte == ';') {
      firstParameter = false;
      continue;
    }
    if (byte >= 0x20 && byte <= 0x3F) continue;  // other parameter and intermediate bytes
    switch (byte) {
      case 'A':
        return Kind(KeyKind::up);
      case 'B':
        return Kind(KeyKind::down);
      case 'C':
        return Kind(KeyKind::right);
      case 'D':
        return Kind(KeyKind::left);
      case 'H':
        return Kind(KeyKind::home);
      case 'F':
        return Kind(KeyKind::end);
      case 'K':  // End on BBS terminals
        return ss3 ? Kind(KeyKind::other) : Kind(KeyKind::end);
      case 'V':  // Page Up on BBS terminals
        return ss3 ? Kind(KeyKind::other) : Kind(KeyKind::pageUp);
      case 'U':  // Page Down on BBS terminals
        return ss3 ? Kind(KeyKind::other) : Kind(KeyKind::pageDown);
      case '@':  // Insert on BBS terminals
        return ss3 ? Kind(KeyKind::other) : Kind(KeyKind::insert);
      case 'P':  // F1 as xterm and BBS terminals send it
        return ss3 ? Kind(KeyKind::f1) : Kind(KeyKind::other);
      case '~':
        return TildeKey(number);
      default:
        // Not a sequence byte at all (an Escape typed, a control key): the
        // sequence was broken off, and that byte begins the next key.
        if (byte < 0x40 || byte > 0x7E) pending_ = byte;
        return Kind(KeyKind::other);
    }
  }
}

// A character typed as UTF-8; one that code page 437 lacks, or a broken
// sequence, comes out as KeyKind::other and is refused by every input.
Key KeyDecoder::Utf8(ByteSource& source, int lead) {
  char32_t codePoint = 0;
  const int length = Utf8Continuations(static_cast<std::uint8_t>(lead), codePoint);
  if (length <= 0) return Kind(KeyKind::other);
  for (int i = 0; i < length; ++i) {
    const int byte = source.Read(escapeDelayMs_);
    if (byte == ByteSource::kNoByte) return Kind(KeyKind::other);
    if ((byte & 0xC0) != 0x80) {
      // A broken sequence: the byte that broke it begins the next key.
      pending_ = byte;
      return Kind(KeyKind::other);
    }
    codePoint = (codePoint << 6) | static_cast<char32_t>(byte & 0x3F);
  }
  // An overlong form (C1 81 for 'A') is no character: it would pass a key
  // by a way round what every terminal sends for it.
  if (!IsShortestUtf8(codePoint, length)) return Kind(KeyKind::other);
  const auto code = UnicodeToCp437(codePoint);
  if (!code || *code < 0x20 || *code == 0x7F) return Kind(KeyKind::other);
  return Character(*code);
}

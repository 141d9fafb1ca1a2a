// The key decoder over any byte stream: it ends, takes at least one byte
// per key but for a key made of the byte it held back (the second of two
// Escapes read together, or the byte that broke a sequence off), never two
// of those in a row, and gives only keys of the forms it promises.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "host/keys.h"

namespace {

// Hands out the fuzz bytes one by one. A zero byte is a pause to a read
// that waits only a while (and is used up), and a NUL to a read that waits
// for as long as it takes; after the last byte the terminal hangs up.
class FuzzBytes : public ByteSource {
 public:
  FuzzBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  int Read(int timeoutMs) override {
    if (position_ == size_) {
      if (timeoutMs == kForever) throw Hangup{0};
      return kNoByte;
    }
    const std::uint8_t byte = data_[position_++];
    if (byte == 0 && timeoutMs != kForever) return kNoByte;
    return byte;
  }
  std::size_t position() const { return position_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Charset charset = (data[0] & 2) != 0   ? ((data[0] & 4) != 0 ? Charset::acs : Charset::ascii)
                          : (data[0] & 1) != 0 ? Charset::cp437
                                               : Charset::utf8;
  FuzzBytes source(data + 1, size - 1);
  KeyDecoder decoder(charset);
  bool heldBack = false;  // the last key came from a byte read before it
  bool mayHold = false;   // the last key may have held a byte back: a broken sequence, an Escape
  try {
    for (;;) {
      const std::size_t before = source.position();
      const Key key = decoder.Next(source);
      if (source.position() == before) {
        Check(!heldBack && mayHold);
        heldBack = true;
      } else {
        heldBack = false;
      }
      // A character of the upper half takes two bytes at least, the first
      // of them maybe the one held back.
      const std::size_t least = mayHold ? 1 : 2;
      mayHold = key.kind == KeyKind::other || key.kind == KeyKind::escape;
      switch (key.kind) {
        case KeyKind::character:
          Check(key.code >= 0x20 && key.code != 0x7F);
          Check(charset == Charset::cp437 || key.code < 0x80 || source.position() - before >= least);
          Check((charset != Charset::ascii && charset != Charset::acs) || key.code < 0x80);
          break;
        case KeyKind::control:
          Check(key.code < 0x20 && key.code != 0x08 && key.code != 0x0C && key.code != 0x0D && key.code != 0x1B);
          break;
        default:
          Check(key.code == 0);
          break;
      }
    }
  } catch (const Hangup&) {
  }
  return 0;
}

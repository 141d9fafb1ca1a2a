// Asking a terminal whether it speaks UTF-8: print a two-byte UTF-8
// character at the start of a line and ask where the cursor went
// (ESC [ 6 n, answered ESC [ row ; column R). A UTF-8 terminal shows one
// glyph and reports column 2; a terminal of single-byte glyphs shows two
// and reports column 3. The line is erased again afterwards.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "records/cp437.h"
#include "host/keys.h"

// How long a terminal has to answer.
inline constexpr int kCharsetProbeTimeoutMs = 100;

struct CharsetProbe {
  // utf8 or cp437 as the terminal answered; empty when it did not answer
  // in time or gave an answer that fits neither.
  std::optional<Charset> charset;
  // The bytes read meanwhile that were not the answer (keys typed during
  // the probe), in the order they came.
  std::string typed;
};

// The question, sent: when the answer is due, on the clock it was sent by.
struct CharsetQuestion {
  long deadline = 0;
};

// Writes the probe with write: the answer is due timeoutMs later on nowMs
// (a monotonic clock in milliseconds).
CharsetQuestion AskCharset(const std::function<void(std::string_view)>& write, const std::function<long()>& nowMs,
                           int timeoutMs = kCharsetProbeTimeoutMs);

// Reads source until the answer or the deadline, then erases the probe's
// line with write. Read after the deadline has passed (the program was
// busy meanwhile), it takes what has come by then and waits no more.
// Throws what source throws.
CharsetProbe ReadCharsetAnswer(const CharsetQuestion& question, const std::function<void(std::string_view)>& write,
                               ByteSource& source, const std::function<long()>& nowMs);

// Both at once: asks, then reads the answer.
CharsetProbe ProbeCharset(const std::function<void(std::string_view)>& write, ByteSource& source,
                          const std::function<long()>& nowMs, int timeoutMs = kCharsetProbeTimeoutMs);

// Serves some bytes first (the keys a probe read), then those of source.
class ReplayedInput : public ByteSource {
 public:
  ReplayedInput(std::string first, ByteSource& source) : first_(std::move(first)), source_(source) {}
  int Read(int timeoutMs) override;

 private:
  std::string first_;
  std::size_t next_ = 0;
  ByteSource& source_;
};

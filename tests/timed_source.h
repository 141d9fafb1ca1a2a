// A byte source on a virtual clock: chunks of bytes that arrive at given
// moments, so that a test can say "these bytes came in two reads 20 ms
// apart" and the reader's timeouts decide what it sees. Nothing sleeps.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/keys.h"

class TimedSource : public ByteSource {
 public:
  // Bytes arriving delayMs after the previous chunk (or the start).
  TimedSource& Then(int delayMs, std::string_view bytes) {
    at_ += delayMs;
    for (char c : bytes) bytes_.push_back({at_, static_cast<unsigned char>(c)});
    return *this;
  }
  // Every byte of each chunk together, the chunks one read apart.
  static TimedSource Chunks(const std::vector<std::string>& chunks) {
    TimedSource source;
    for (const std::string& chunk : chunks) source.Then(0, chunk);
    return source;
  }

  int Read(int timeoutMs) override {
    if (next_ == bytes_.size()) {
      if (timeoutMs == kForever) throw Hangup{254};
      now_ += timeoutMs;
      return kNoByte;
    }
    const Byte& byte = bytes_[next_];
    if (byte.at > now_) {
      if (timeoutMs != kForever && byte.at > now_ + timeoutMs) {
        now_ += timeoutMs;
        return kNoByte;
      }
      now_ = byte.at;
    }
    ++next_;
    return byte.value;
  }
  // Time that passes while the reader is busy elsewhere.
  void Pass(int ms) { now_ += ms; }
  bool Empty() const { return next_ == bytes_.size(); }
  // The virtual time, in milliseconds since the start.
  long Now() const { return now_; }

 private:
  struct Byte {
    long at;
    int value;
  };
  std::vector<Byte> bytes_;
  std::size_t next_ = 0;
  long at_ = 0;
  long now_ = 0;
};

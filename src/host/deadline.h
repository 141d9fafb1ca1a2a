// A moment on the steady clock to wait toward, and the poll timeout that
// reaches it: whole milliseconds rounded up, so a wait never ends early.
#pragma once

#include <chrono>

class Deadline {
 public:
  using SteadyClock = std::chrono::steady_clock;

  // timeoutMs from now; a negative timeout never passes.
  explicit Deadline(int timeoutMs)
      : forever_(timeoutMs < 0),
        at_(SteadyClock::now() + std::chrono::milliseconds(forever_ ? 0 : timeoutMs)) {}
  explicit Deadline(SteadyClock::duration after) : forever_(false), at_(SteadyClock::now() + after) {}

  bool forever() const { return forever_; }
  bool Passed() const { return !forever_ && SteadyClock::now() >= at_; }
  // The timeout for poll: -1 without a deadline, else the time left in
  // milliseconds, rounded up.
  int PollTimeout() const {
    if (forever_) return -1;
    const auto left = at_ - SteadyClock::now();
    if (left <= SteadyClock::duration::zero()) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
  }

 private:
  bool forever_;
  SteadyClock::time_point at_;
};

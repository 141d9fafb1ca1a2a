/*
 * Draws a single progress line on stderr and rubs it out again. Update drops calls that come too
 * soon, then replaces the line; Finish removes it and turns the object off. The width of the line
 * shown is shared by all Progress objects, as they write to the same stderr.
 */
#include "commands/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "os/clock.h"
#include "os/terminal_size.h"

namespace {

constexpr std::int64_t kEveryMs = 100;  // at most ten updates a second

std::size_t shownWidth = 0;  // the progress line on stderr now, or 0

// 1234567 as "1,234,567".
std::string Grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  // Goes from the right, so positions still to come do not shift: 1234567 becomes 1234,567, then
  // 1,234,567.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

}  // namespace

// startMs_ calls clock_, so the class must declare clock_ before it.
Progress::Progress(const char* what, bool quiet, std::uint64_t total)
    : what_(what), shown_(!quiet && IsTerminal(STDERR_FILENO)), total_(total), clock_(SteadyMs), startMs_(clock_()) {}

Progress::Progress(const char* what, std::uint64_t total, std::function<std::int64_t()> clock)
    : what_(what), shown_(true), total_(total), clock_(std::move(clock)), startMs_(clock_()) {}

Progress::~Progress() { Finish(); }

void Progress::Update(std::uint64_t done, double part) {
  if (!shown_) return;
  const std::int64_t now = clock_();
  if (now - lastMs_ < kEveryMs) return;
  lastMs_ = now;
  // A known total overrides the caller's part; a negative part shows no percentage.
  if (total_ > 0) part = static_cast<double>(done) / static_cast<double>(total_);
  std::string line = what_ + ": " + Grouped(done) + (total_ > 0 ? " of " + Grouped(total_) : "") +
                     (done == 1 && total_ == 0 ? " record" : " records");
  if (part >= 0) line += ", " + std::to_string(static_cast<int>(part * 100)) + "%";
  // At least 1 ms, which keeps the division below from dividing by zero.
  const auto elapsed = static_cast<std::uint64_t>(std::max<std::int64_t>(now - startMs_, 1));
  line += ", " + Grouped(done * 1000 / elapsed) + " records a second";
  RubOut();
  std::fprintf(stderr, "%s", line.c_str());
  std::fflush(stderr);
  shownWidth = line.size();
}

void Progress::Finish() {
  if (!shown_) return;
  RubOut();
  shown_ = false;
}

void Progress::RubOut() {
  if (shownWidth == 0) return;
  // Blanks cover the old line, so a shorter one after it shows no leftover tail.
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(shownWidth), "");
  std::fflush(stderr);
  shownWidth = 0;
}

// Work split into numbered batches, done on several threads at once, each
// batch's output handed on in the order of the batches. Thread t of n does
// batches t, t + n, t + 2n, ...: it makes one batch's output while its last
// one waits to be taken, so that at most two outputs a thread are held.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// What a batch made.
struct BatchOutput {
  std::string text;
  bool failed = false;  // the batch stopped short: text holds what it made before
  std::string why;      // for a failure
};

// What one thread does with a batch: makes its output into output, which
// comes empty, storage kept.
using BatchWork = std::function<void(std::int64_t batch, BatchOutput& output)>;

// Does batches 0 to count - 1 on `threads` threads (at least one, at most
// one a batch). makeWork is called once on each of them, at once, for the
// work that thread does its batches with (so that what a thread works in is
// its own). take gets every output in the order of the batches, on the
// calling thread, and says whether to go on: after a false no later batch is
// taken, and no batch begun after it. Returns when every thread has ended.
void RunBatchesInOrder(std::int64_t count, int threads, const std::function<BatchWork()>& makeWork,
                       const std::function<bool(std::int64_t batch, const BatchOutput& output)>& take);

// How many threads a command's work may spread over: the processors this
// process may run on, at most `most`.
int WorkThreads(int most);

/*
 * Spreads numbered batches over threads and hands their outputs to take on the calling thread, in
 * batch order. Each thread has one slot: it fills the slot and sets ready, and the caller takes
 * the output and clears ready. One mutex guards ready and stop, and one condition variable wakes
 * both sides.
 */
#include "commands/ordered_batches.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

void RunBatchesInOrder(std::int64_t count, int threads, const std::function<BatchWork()>& makeWork,
                       const std::function<bool(std::int64_t batch, const BatchOutput& output)>& take) {
  // Also keeps the upper bound of the clamp from falling below 1.
  if (count <= 0) return;
  const std::int64_t n = std::clamp<std::int64_t>(threads, 1, count);
  struct Slot {
    BatchOutput output;
    bool ready = false;  // holds a batch's output not yet taken
  };
  std::vector<Slot> slots(static_cast<std::size_t>(n));  // slot t: thread t's batch next to be taken
  std::mutex mutex;
  std::condition_variable changed;
  bool stop = false;

  auto run = [&](std::int64_t t) {
    const BatchWork work = makeWork();
    BatchOutput made;
    Slot& slot = slots[static_cast<std::size_t>(t)];
    // With count 10 and n 3, thread 1 does batches 1, 4 and 7, all through slot 1.
    for (std::int64_t batch = t; batch < count; batch += n) {
      {
        const std::lock_guard<std::mutex> lock(mutex);
        if (stop) return;
      }
      made.text.clear();
      made.failed = false;
      made.why.clear();
      work(batch, made);
      std::unique_lock<std::mutex> lock(mutex);
      // The slot is free once this thread's batch before is taken.
      changed.wait(lock, [&] { return stop || !slot.ready; });
      if (stop) return;
      // The swap gives made the slot's old strings, so their storage is used again.
      std::swap(slot.output, made);
      slot.ready = true;
      lock.unlock();
      changed.notify_all();
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(n));
  for (std::int64_t t = 0; t < n; ++t) pool.emplace_back(run, t);

  for (std::int64_t batch = 0; batch < count; ++batch) {
    Slot& slot = slots[static_cast<std::size_t>(batch % n)];
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return slot.ready; });
    }
    // The slot's thread leaves it alone until it is marked free.
    const bool more = take(batch, slot.output);
    {
      const std::lock_guard<std::mutex> lock(mutex);
      slot.ready = false;
      // A thread waiting on a full slot leaves once stop is set, so the joins below can end.
      stop = !more;
    }
    changed.notify_all();
    if (!more) break;
  }
  for (std::thread& thread : pool) thread.join();
}

int WorkThreads(int most) {
  cpu_set_t set;
  CPU_ZERO(&set);
  int processors = 1;
  // If the call fails, processors stays 1.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) processors = CPU_COUNT(&set);
  return std::clamp(processors, 1, std::max(most, 1));
}

// Navigation keys through the module and the host (screen, renderer, user
// base file) over a small user base and over a sparse one of a million
// records, and the peak memory of a run over the large one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "bench_host.h"
#include "host/renderer.h"

namespace {

constexpr std::int64_t kLargeBase = 1000000;
constexpr char kChildOption[] = "--run-module-over";

// The demo base first; with totalRecords above its size, the rest of the
// records a hole left by ftruncate.
const bench::UserBaseDir& Base(std::int64_t totalRecords) {
  if (totalRecords == kLargeBase) {
    static const bench::UserBaseDir large(DemoUserBase(), kLargeBase);
    return large;
  }
  static const bench::UserBaseDir small(DemoUserBase());
  return small;
}

// One iteration is one navigation key: down through the demo records and
// up again, each key one record on. The benchmark's loop runs inside the
// key source, as the module asks for key after key.
void BM_NavigationKey(benchmark::State& state) {
  const bench::UserBaseDir& dir = Base(state.range(0));
  const int demoRecords = static_cast<int>(DemoUserBase().size());
  Renderer renderer(Charset::utf8, bench::DevNullSink());
  int step = 0;
  bench::KeyFeed feed([&]() -> int {
    if (!state.KeepRunning()) throw Hangup{0};
    const int phase = step++ % (2 * (demoRecords - 1));
    return phase < demoRecords - 1 ? '2' : '8';
  });
  bench::RunOver(dir, feed, renderer);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_NavigationKey)->Arg(40)->Arg(kLargeBase)->Unit(benchmark::kMicrosecond);

// Both sizes timed alike in one run, and their ratio.
void BM_NavigationKeyLargePerSmall(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const int demoRecords = static_cast<int>(DemoUserBase().size());
  constexpr int kKeys = 2000;
  double seconds[2] = {0, 0};
  for (auto _ : state) {
    for (int which = 0; which < 2; ++which) {
      const bench::UserBaseDir& dir = Base(which == 0 ? 40 : kLargeBase);
      Renderer renderer(Charset::utf8, bench::DevNullSink());
      int step = 0;
      Clock::time_point start;
      bench::KeyFeed feed([&]() -> int {
        // The first key is asked for once the first screen is up.
        if (step == 0) start = Clock::now();
        if (step == kKeys) {
          seconds[which] += std::chrono::duration<double>(Clock::now() - start).count();
          throw Hangup{0};
        }
        const int phase = step++ % (2 * (demoRecords - 1));
        return phase < demoRecords - 1 ? '2' : '8';
      });
      bench::RunOver(dir, feed, renderer);
    }
  }
  const double keys = static_cast<double>(state.iterations()) * kKeys;
  state.counters["small_us_per_key"] = seconds[0] / keys * 1e6;
  state.counters["large_us_per_key"] = seconds[1] / keys * 1e6;
  state.counters["large_per_small"] = seconds[1] / seconds[0];
}
BENCHMARK(BM_NavigationKeyLargePerSmall)->Unit(benchmark::kMillisecond);

// In a child process of this program: the module over the user base at
// path, with navigation keys that reach its first, last and middle records.
int RunChild(const char* directory) {
  const bench::UserBasePaths dir(directory);
  static const char kKeys[] = "1898989393937272322223333999987777";
  int step = 0;
  Renderer renderer(Charset::utf8, bench::DevNullSink());
  bench::KeyFeed feed([&step]() -> int {
    if (step == 3000) throw Hangup{0};
    return kKeys[step++ % (sizeof kKeys - 1)];
  });
  const int status = bench::RunOver(dir, feed, renderer);
  // Every key was asked for: the module did not stop early.
  return status == 0 && step == 3000 ? 0 : 1;
}

void BM_PeakMemoryLargeBase(benchmark::State& state) {
  bench::MeasureChildPeaks(state, kChildOption, Base(kLargeBase).path);
}
BENCHMARK(BM_PeakMemoryLargeBase)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::BenchmarkMain(argc, argv, kChildOption, RunChild); }

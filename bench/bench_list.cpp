// The user list's orders and filter over a generated base of a million
// callers: the time from S (or from the Enter of F's condition) to the
// list drawn in its new order, and the CPU per key in the list so made
// against a key of the list by number, in one run; and the peak memory of
// a run that sorts and filters.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "bench_host.h"
#include "host/renderer.h"

namespace {

constexpr std::int32_t kLarge = 1000000;
constexpr char kChildOption[] = "--run-list-over";

const bench::UserBaseDir& Base() {
  static const bench::UserBaseDir large(kLarge, [](std::int64_t k) { return GeneratedCaller(static_cast<std::size_t>(k)); });
  return large;
}

// The ways to make the list that are measured: the keys after L, the last
// of them the one that makes the list (its Enter for F).
struct Making {
  const char* name;
  std::string keys;
};
const Making kMakings[] = {
    {"S by name", "s"},
    {"S S by level", "s" "\x01" "s"},
    {"S S S by city", "ss" "\x01" "s"},
    {"F city ~ x", "fcity ~ x\x01\r"},
    {"F level >= 100 and not deleted", "flevel >= 100 and not deleted\x01\r"},
    {"S, then F any ~ an", "s" "fany ~ an\x01\r"},
};

// The keys measured in a list: down a line and a page, and back.
constexpr int kKeys = 200;
std::string ListKeys() {
  std::string keys;
  for (int k = 0; k < kKeys / 4; ++k) keys += "2323";
  for (int k = 0; k < kKeys / 4; ++k) keys += "8989";
  return keys;
}

// Seconds from the key that makes the list to the list drawn, and CPU
// seconds per key in it, of making (or of the list by number, for null).
void MeasureList(const Making* making, double& firstScreen, double& cpuPerKey) {
  bench::ScriptedRun run;
  run.script = "l";
  if (making != nullptr) {
    // The mark before the key that makes the list, unless it is in the
    // keys already.
    if (making->keys.find(bench::ScriptedRun::kMark) == std::string::npos) run.script += bench::ScriptedRun::kMark;
    run.script += making->keys;
  } else {
    run.script += bench::ScriptedRun::kMark;
  }
  run.script += bench::ScriptedRun::kMark;
  run.script += ListKeys();
  run.script += bench::ScriptedRun::kMark;
  run.Run(Base());
  if (run.wallMarks.size() != 3) throw std::runtime_error("the run stopped early");
  firstScreen = run.wallMarks[1] - run.wallMarks[0];
  cpuPerKey = (run.cpuMarks[2] - run.cpuMarks[1]) / (kKeys * 2);
}

void BM_ListMadeAndKeysPerUnsorted(benchmark::State& state) {
  const Making& making = kMakings[state.range(0)];
  state.SetLabel(making.name);
  double first = 0;
  double key = 0;
  double plainKey = 0;
  double worstFirst = 0;
  double unused = 0;
  MeasureList(&making, first, key);  // warm: the base read once
  first = 0;
  key = 0;
  for (auto _ : state) {
    double oneFirst = 0;
    double oneKey = 0;
    double onePlain = 0;
    MeasureList(&making, oneFirst, oneKey);
    MeasureList(nullptr, unused, onePlain);
    first += oneFirst;
    key += oneKey;
    plainKey += onePlain;
    worstFirst = std::max(worstFirst, oneFirst);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["first_screen_ms"] = first / runs * 1e3;
  state.counters["worst_first_ms"] = worstFirst * 1e3;
  state.counters["key_us"] = key / runs * 1e6;
  state.counters["unsorted_key_us"] = plainKey / runs * 1e6;
  state.counters["key_per_unsorted"] = key / plainKey;
}
BENCHMARK(BM_ListMadeAndKeysPerUnsorted)
    ->ArgName("making")
    ->DenseRange(0, static_cast<int>(std::size(kMakings)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// In a child process: the list over the base at directory sorted by each
// order, filtered, paged, and left.
int RunChild(const char* directory) {
  const bench::UserBasePaths dir(directory);
  bench::ScriptedRun run;
  run.script = "lsss" "fany ~ an\r" "s" + std::string(30, '3') + "\x1b";
  run.Run(dir);
  return 0;
}

void BM_ListPeakMemoryLargeBase(benchmark::State& state) {
  bench::MeasureChildPeaks(state, kChildOption, Base().path);
}
BENCHMARK(BM_ListPeakMemoryLargeBase)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::BenchmarkMain(argc, argv, kChildOption, RunChild); }

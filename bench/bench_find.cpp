// The finder over a generated base of a million callers: a find through the
// whole base against dd's read of the file and grep -c -F for the same text
// on the same file, the
// CPU per go-to, next, previous and list key at a million records against
// forty, and the peak memory of a run that finds, lists and goes to.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench_host.h"
#include "host/renderer.h"
#include "state/module_state.h"

namespace {

constexpr std::int32_t kLarge = 1000000;
constexpr std::int32_t kSmall = 40;
constexpr char kChildOption[] = "--run-finder-over";
// The alias of the last record, and of no other: a find from the first
// record reads the whole base.
constexpr char kNeedle[] = "Quokka Zed";
// A country a few callers in forty live in: the next match is a dozen
// records on, in either base.
constexpr char kCommon[] = "sweden";

// Generated callers, the last one called kNeedle.
UserRecord CallerAt(std::int64_t index, std::int64_t count) {
  UserRecord record = GeneratedCaller(static_cast<std::size_t>(index));
  if (index == count - 1) {
    std::memset(record.alias, 0, sizeof record.alias);
    std::memcpy(record.alias, kNeedle, sizeof kNeedle - 1);
  }
  return record;
}

const bench::UserBaseDir& Base(std::int32_t count) {
  if (count == kLarge) {
    static const bench::UserBaseDir large(kLarge, [](std::int64_t k) { return CallerAt(k, kLarge); });
    return large;
  }
  static const bench::UserBaseDir small(kSmall, [](std::int64_t k) { return CallerAt(k, kSmall); });
  return small;
}

// Seconds of one find through the whole base, from Enter to the view of
// the match.
double TimeFind(const bench::UserBaseDir& base) {
  bench::ScriptedRun run;
  // From the Enter that starts the search to the key wait after the view
  // of the match.
  run.script = std::string("/") + kNeedle + bench::ScriptedRun::kMark + "\r" + bench::ScriptedRun::kMark;
  run.Run(base);
  if (recordIndex != kLarge - 1 || run.wallMarks.size() != 2) throw std::runtime_error("the find missed");
  return run.wallMarks[1] - run.wallMarks[0];
}

// Seconds of a program's run (args, the program first, found on the
// PATH), in the C locale; what it printed in output.
double TimeProgram(std::vector<std::string> args, std::string& output) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::string locale = "LC_ALL=C";
  char* env[] = {locale.data(), nullptr};
  output.clear();
  const double start = bench::WallSeconds();
  // grep's status is 1 when it finds nothing; its count tells.
  if (bench::RunReadingOutput(argv.data(), env, output) < 0) throw std::runtime_error(args[0] + " did not run");
  return bench::WallSeconds() - start;
}

// How grep is asked: -c -F alone; with -i; with -a, the file read as text.
// Without -a grep takes the base for binary data and each NUL for the end
// of a line, which makes its search about four times as slow here.
enum class GrepForm { plain, caseless, asText };

// Seconds of grep -c -F in that form for the same text on the same file;
// the count it gives in count.
double TimeGrep(const bench::UserBaseDir& base, long& count, GrepForm form) {
  std::vector<std::string> args = {"grep", "-c", "-F"};
  if (form == GrepForm::caseless) args.push_back("-i");
  if (form == GrepForm::asText) args.push_back("-a");
  args.insert(args.end(), {kNeedle, base.usersPath});
  std::string output;
  const double seconds = TimeProgram(args, output);
  count = std::strtol(output.c_str(), nullptr, 10);
  return seconds;
}

// Seconds of dd reading the whole file from the page cache, as fast as
// one process reads it (a mebibyte a read, to /dev/null).
double TimeDd(const bench::UserBaseDir& base) {
  std::string output;
  return TimeProgram({"dd", "if=" + base.usersPath, "of=/dev/null", "bs=1M", "status=none"}, output);
}

// The find through the whole base against its anchors, each run in turn in
// one loop: dd's read of the file (the find's speed as a part of dd's is
// dd's time over the find's), grep -c -F of the text, and grep -c -F -a,
// grep's quickest over this file; grep -c -F -i for comparison.
void BM_FindAgainstDdAndGrep(benchmark::State& state) {
  const bench::UserBaseDir& base = Base(kLarge);
  long count = 0;
  long caselessCount = 0;
  long textCount = 0;
  // Warm: each has read the whole file once.
  TimeFind(base);
  TimeDd(base);
  TimeGrep(base, count, GrepForm::plain);
  double find = 0;
  double dd = 0;
  double grep = 0;
  double grepCaseless = 0;
  double grepText = 0;
  for (auto _ : state) {
    find += TimeFind(base);
    dd += TimeDd(base);
    grep += TimeGrep(base, count, GrepForm::plain);
    grepText += TimeGrep(base, textCount, GrepForm::asText);
    grepCaseless += TimeGrep(base, caselessCount, GrepForm::caseless);
  }
  const double runs = static_cast<double>(state.iterations());
  const double bytes = static_cast<double>(kLarge) * static_cast<double>(kUserRecordSize);
  state.counters["find_ms"] = find / runs * 1e3;
  state.counters["find_GBps"] = bytes * runs / find * 1e-9;
  state.counters["dd_ms"] = dd / runs * 1e3;
  state.counters["find_part_of_dd"] = dd / find;
  state.counters["grep_F_ms"] = grep / runs * 1e3;
  state.counters["find_per_grep_F"] = find / grep;
  state.counters["grep_F_a_ms"] = grepText / runs * 1e3;
  state.counters["find_per_grep_F_a"] = find / grepText;
  state.counters["grep_F_i_ms"] = grepCaseless / runs * 1e3;
  if (count != 1 || caselessCount != 1 || textCount != 1) state.SkipWithError("grep did not find the one record");
}
BENCHMARK(BM_FindAgainstDdAndGrep)->Unit(benchmark::kMillisecond)->Iterations(7);

enum Op { goTo, next, previous, list };
constexpr int kOps = 400;

// The keys of one finder key at a base of count records, the op-th time.
std::string OpKeys(Op op, std::int32_t count, int n) {
  switch (op) {
    case goTo: {
      // Forty records spread over the base, in either size, typed with
      // leading zeros to seven digits, so that both bases take the same
      // keys.
      const std::int32_t record = 1 + (n % 40) * (count / 40);
      char keys[16];
      std::snprintf(keys, sizeof keys, "g%07d\r", static_cast<int>(record));
      return keys;
    }
    case next:
      return "n";
    case previous:
      return "p";
    case list:
      return "l\x1b";
  }
  return "";
}

// CPU seconds per finder key over the base of count records.
double CpuPerOp(Op op, std::int32_t count) {
  bench::ScriptedRun run;
  if (op == next || op == previous) run.script = std::string("/") + kCommon + "\r";
  run.script += bench::ScriptedRun::kMark;
  for (int n = 0; n < kOps; ++n) run.script += OpKeys(op, count, n);
  run.script += bench::ScriptedRun::kMark;
  run.Run(Base(count));
  if (run.cpuMarks.size() != 2) throw std::runtime_error("the run stopped early");
  return (run.cpuMarks[1] - run.cpuMarks[0]) / kOps;
}

void BM_FinderKeyLargePerSmall(benchmark::State& state) {
  const Op op = static_cast<Op>(state.range(0));
  double small = 0;
  double large = 0;
  CpuPerOp(op, kLarge);
  for (auto _ : state) {
    small += CpuPerOp(op, kSmall);
    large += CpuPerOp(op, kLarge);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["small_us_per_key"] = small / runs * 1e6;
  state.counters["large_us_per_key"] = large / runs * 1e6;
  state.counters["large_per_small"] = large / small;
}
BENCHMARK(BM_FinderKeyLargePerSmall)
    ->ArgName("goTo_next_previous_list")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// In a child process: the module over the base at directory with a find
// through the whole base, the list paged through, a go to and next keys.
int RunChild(const char* directory) {
  const bench::UserBasePaths dir(directory);
  bench::ScriptedRun run;
  run.script = std::string("/") + kNeedle + "\r" + "l" + std::string(30, '9') + "\x1b" + "g500000\r" +
               "/" + kCommon + "\r" + std::string(50, 'n') + std::string(50, 'p') + "l3333\r";
  const int status = run.Run(dir);
  return status == 0 ? 0 : 1;
}

void BM_FinderPeakMemoryLargeBase(benchmark::State& state) {
  bench::MeasureChildPeaks(state, kChildOption, Base(kLarge).path);
}
BENCHMARK(BM_FinderPeakMemoryLargeBase)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::BenchmarkMain(argc, argv, kChildOption, RunChild); }

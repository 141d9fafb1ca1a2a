// A record's history on a long journal: the H key of the record view (the
// journal read for the record's entries, the list drawn and flushed)
// against `tarvik history N` of the same record and `grep -c` of the
// record's text over the journal, timed in turns in one run.
//
// The journal holds TARVIK_HISTORY_ENTRIES settled entries (default
// 1,000,000), each a change of a city with its outcome, as the journal
// benchmarks make them (journal_maker.h): records 1 to 4 have 10, 1,000,
// 25,000 and 100,000 of them (HotPlacer), the rest are spread over records
// 5 to 10,000. It is written under $TMPDIR or /tmp and removed at the end.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "bench_host.h"
#include "host/renderer.h"
#include "journal/journal.h"
#include "journal_maker.h"

namespace {

std::int64_t EntryCount() {
  const char* text = std::getenv("TARVIK_HISTORY_ENTRIES");
  const long long count = text != nullptr ? std::strtoll(text, nullptr, 10) : 1000000;
  if (count < 252020) throw std::runtime_error("TARVIK_HISTORY_ENTRIES is below 252,020");
  return count;
}

// The demo base and a journal of count settled entries beside it.
constexpr long kSpread = 10000;

struct LongJournal {
  explicit LongJournal(std::int64_t count) : dir(DemoUserBase()), path(dir.path + Journal::kFileName) {
    MakeJournal(dir.usersPath, path, static_cast<long>(count), kSpread, HotPlacer(static_cast<long>(count), kSpread));
    struct stat st {};
    ::stat(path.c_str(), &st);
    bytes = st.st_size;
  }
  ~LongJournal() {
    ::unlink(path.c_str());
    ::unlink((path + ".checkpoint").c_str());
  }

  bench::UserBaseDir dir;
  std::string path;
  off_t bytes = 0;
};

// The journal, made once for every run.
const LongJournal& TheJournal() {
  static const LongJournal journal(EntryCount());
  return journal;
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Keeps the last screen flushed.
class LastScreen : public Display {
 public:
  explicit LastScreen(Renderer& renderer) : renderer_(renderer) {}
  void Flush(const Screen& screen) override {
    renderer_.Flush(screen);
    last = screen;
  }
  Screen last;

 private:
  Renderer& renderer_;
};

// Seconds from the H key on the view of record to the key wait after the
// history list of its entries, in the module over the base with its
// journal attached as the program attaches it (settled at the start, which
// is not timed).
double TimeHistoryKey(const LongJournal& journal, std::int32_t record, long entries) {
  std::string error;
  std::unique_ptr<FileUserBase> users = FileUserBase::Open(journal.dir.usersPath, kUserRecordSize, error);
  if (!users) throw std::runtime_error(error);
  users->AttachJournal(journal.path, "screen", 1);
  const std::string script = std::string(static_cast<std::size_t>(record - 1), '2') + "h";
  std::size_t next = 0;
  double asked = 0;
  double shown = 0;
  bench::KeyFeed feed([&]() -> int {
    if (next == script.size() - 1) asked = WallSeconds();
    if (next == script.size()) {
      shown = WallSeconds();
      throw Hangup{0};
    }
    return static_cast<unsigned char>(script[next++]);
  });
  Renderer renderer(Charset::utf8, bench::DevNullSink());
  LastScreen display(renderer);
  Screen screen;
  bench::NoClock clock;
  HostSettings settings;
  settings.systemPath = journal.dir.path;
  Host host(screen, feed, clock, display, *users, settings);
  RunModule(host);
  char title[32];
  std::snprintf(title, sizeof title, "History of Record %04d", record);
  if (display.last.RowText(1).find(title) == std::string::npos ||
      display.last.RowText(25).rfind(" Entry 1 of " + std::to_string(entries) + " ", 0) != 0) {
    throw std::runtime_error("the history did not show: " + display.last.RowText(25));
  }
  return shown - asked;
}

// Seconds of `tarvik history N --format json` on the same base, spawned and
// read until it exits; its lines are counted.
double TimeHistoryCommand(const LongJournal& journal, std::int32_t number, long entries) {
  std::string program = TARVIK_BINARY, command = "history", record = std::to_string(number), users = "--users",
              path = journal.dir.usersPath, format = "--format", json = "json";
  char* argv[] = {program.data(), command.data(), record.data(), users.data(), path.data(),
                  format.data(),  json.data(),    nullptr};
  std::string output;
  const double start = WallSeconds();
  if (bench::RunReadingOutput(argv, environ, output) != 0) throw std::runtime_error("tarvik history failed");
  const double seconds = WallSeconds() - start;
  std::size_t lines = 0;
  for (const char c : output) lines += c == '\n' ? 1 : 0;
  if (lines != static_cast<std::size_t>(entries)) throw std::runtime_error("tarvik history listed " + std::to_string(lines));
  return seconds;
}

// Seconds of `grep -c '"record":N,'` over the journal, read until it exits.
double TimeGrep(const LongJournal& journal, std::int32_t number, long entries) {
  std::string program = "grep", count = "-c", needle = "\"record\":" + std::to_string(number) + ",", path = journal.path;
  char* argv[] = {program.data(), count.data(), needle.data(), path.data(), nullptr};
  std::string output;
  const double start = WallSeconds();
  if (bench::RunReadingOutput(argv, environ, output) != 0) throw std::runtime_error("grep failed");
  const double seconds = WallSeconds() - start;
  if (std::strtol(output.c_str(), nullptr, 10) != entries) throw std::runtime_error("grep counted " + output);
  return seconds;
}

// The history of record state.range(0) (1 to 4: of 10 to 100,000 entries).
void BM_HistoryKeyAgainstCommand(benchmark::State& state) {
  const LongJournal& journal = TheJournal();
  const auto record = static_cast<std::int32_t>(state.range(0));
  const long entries = kHotEntries[record - 1];
  // Warm: each has read the whole journal once. The process's peak so far
  // is the H key's (and the journal's making): the command's output,
  // read whole here, comes after.
  TimeHistoryKey(journal, record, entries);
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  const double keyPeakKiB = static_cast<double>(usage.ru_maxrss);
  TimeHistoryCommand(journal, record, entries);
  TimeGrep(journal, record, entries);
  double key = 0;
  double command = 0;
  double grep = 0;
  for (auto _ : state) {
    key += TimeHistoryKey(journal, record, entries);
    command += TimeHistoryCommand(journal, record, entries);
    grep += TimeGrep(journal, record, entries);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["journal_MiB"] = static_cast<double>(journal.bytes) / (1 << 20);
  state.counters["key_ms"] = key / runs * 1e3;
  state.counters["command_ms"] = command / runs * 1e3;
  state.counters["grep_ms"] = grep / runs * 1e3;
  state.counters["key_per_grep"] = key / grep;
  state.counters["key_peak_KiB"] = keyPeakKiB;
  state.counters["command_per_grep"] = command / grep;
}
BENCHMARK(BM_HistoryKeyAgainstCommand)->DenseRange(1, 4)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

// A record's history on a long journal: the H key of the record view (the
// journal read for the record's entries, the list drawn and flushed)
// against `tarvik history N` of the same record, timed in turns in one run.
//
// The journal holds TARVIK_HISTORY_ENTRIES settled entries (default
// 1,000,000), each a change of a city with its outcome, as the journal
// benchmarks make them (journal_maker.h), spread evenly over records 1 to
// 10,000: 100 of them are record 3's. It is written under $TMPDIR or /tmp
// and removed at the end.
#include <benchmark/benchmark.h>
#include <stdlib.h>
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

constexpr std::int32_t kRecord = 3;  // the record whose history is opened

std::int64_t EntryCount() {
  const char* text = std::getenv("TARVIK_HISTORY_ENTRIES");
  const long long count = text != nullptr ? std::strtoll(text, nullptr, 10) : 1000000;
  if (count < 10000) throw std::runtime_error("TARVIK_HISTORY_ENTRIES is below 10,000");
  return count;
}

// The demo base and a journal of count settled entries beside it, spread
// evenly over records 1 to kSpread: record 3 has count / kSpread of them.
constexpr long kSpread = 10000;

struct LongJournal {
  explicit LongJournal(std::int64_t count) : dir(DemoUserBase()), path(dir.path + Journal::kFileName) {
    MakeJournal(dir.usersPath, path, static_cast<long>(count), kSpread);
    struct stat st {};
    ::stat(path.c_str(), &st);
    bytes = st.st_size;
    recordEntries = count / kSpread + (count % kSpread >= kRecord ? 1 : 0);
  }
  ~LongJournal() {
    ::unlink(path.c_str());
    ::unlink((path + ".checkpoint").c_str());
  }

  bench::UserBaseDir dir;
  std::string path;
  off_t bytes = 0;
  std::int64_t recordEntries = 0;  // record 3's
};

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

// Seconds from the H key on the view of record 3 to the key wait after the
// history list, in the module over the base with its journal attached as
// the program attaches it (settled at the start, which is not timed).
double TimeHistoryKey(const LongJournal& journal) {
  std::string error;
  std::unique_ptr<FileUserBase> users = FileUserBase::Open(journal.dir.usersPath, kUserRecordSize, error);
  if (!users) throw std::runtime_error(error);
  users->AttachJournal(journal.path, "screen", 1);
  const std::string script = "22h";
  std::size_t next = 0;
  double asked = 0;
  double shown = 0;
  bench::KeyFeed feed([&]() -> int {
    if (next == 2) asked = WallSeconds();
    if (next == 3) {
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
  if (display.last.RowText(1).find("History of Record 0003") == std::string::npos ||
      display.last.RowText(25).rfind(" Entry 1 of " + std::to_string(journal.recordEntries) + " ", 0) != 0) {
    throw std::runtime_error("the history did not show: " + display.last.RowText(25));
  }
  return shown - asked;
}

// Seconds of `tarvik history 3 --format json` on the same base, spawned and
// read until it exits; its lines are counted.
double TimeHistoryCommand(const LongJournal& journal) {
  std::string program = TARVIK_BINARY, command = "history", record = std::to_string(kRecord), users = "--users",
              path = journal.dir.usersPath, format = "--format", json = "json";
  char* argv[] = {program.data(), command.data(), record.data(), users.data(), path.data(),
                  format.data(),  json.data(),    nullptr};
  std::string output;
  const double start = WallSeconds();
  if (bench::RunReadingOutput(argv, environ, output) != 0) throw std::runtime_error("tarvik history failed");
  const double seconds = WallSeconds() - start;
  std::size_t lines = 0;
  for (const char c : output) lines += c == '\n' ? 1 : 0;
  if (lines != static_cast<std::size_t>(journal.recordEntries)) throw std::runtime_error("tarvik history listed " + std::to_string(lines));
  return seconds;
}

void BM_HistoryKeyAgainstCommand(benchmark::State& state) {
  const LongJournal journal(EntryCount());
  // Warm: both have read the whole journal once.
  TimeHistoryKey(journal);
  TimeHistoryCommand(journal);
  double key = 0;
  double command = 0;
  for (auto _ : state) {
    key += TimeHistoryKey(journal);
    command += TimeHistoryCommand(journal);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["entries"] = static_cast<double>(EntryCount());
  state.counters["journal_MiB"] = static_cast<double>(journal.bytes) / (1 << 20);
  state.counters["key_ms"] = key / runs * 1e3;
  state.counters["command_ms"] = command / runs * 1e3;
  state.counters["key_per_command"] = key / command;
}
BENCHMARK(BM_HistoryKeyAgainstCommand)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

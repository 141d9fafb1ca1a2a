// Start-up: from starting the tarvik process to its first full screen in a
// pseudo-terminal, against a C++ hello world (iostream, -O2: hello_world)
// started and read the same way, measured in the same run; `tarvik show 1`
// on the demo base's 40 records as a whole process against the same hello
// world; and the first screen beside a change journal of
// TARVIK_BENCH_JOURNAL_ENTRIES settled entries (default 1,000,000) against
// the first screen without one.
//
// The screen is read through libvterm: the first screen is there when the
// emulated terminal shows the record view's title row, its help box and the
// frame under it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

#include "cli/demo_base.h"
#include "journal_maker.h"
#include "pty_harness.h"

namespace {

// The demo base in a directory of its own, removed at the end of the run;
// with a journal of that many entries beside it, if asked.
struct DemoDirectory {
  explicit DemoDirectory(long journalEntries = 0) {
    char pattern[] = "/tmp/tarvik-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
    users = dir + "/users.bin";
    std::FILE* out = std::fopen(users.c_str(), "wb");
    if (out == nullptr) throw std::runtime_error("cannot write the demo base");
    const std::vector<UserRecord> records = DemoUserBase();
    for (const UserRecord& record : records) std::fwrite(record.Bytes(), 1, kUserRecordSize, out);
    std::fclose(out);
    if (journalEntries > 0) {
      MakeJournal(users, dir + "/" + Journal::kFileName, journalEntries, static_cast<long>(records.size()));
    }
  }
  ~DemoDirectory() {
    ::unlink(users.c_str());
    ::unlink((dir + "/USERDOES.1").c_str());
    ::unlink((dir + "/" + Journal::kFileName).c_str());
    ::unlink((dir + "/" + Journal::kFileName + ".checkpoint").c_str());
    ::rmdir(dir.c_str());
  }
  std::string dir;
  std::string users;
};

const std::string& UsersPath() {
  static const DemoDirectory demo;
  return demo.users;
}

const std::string& JournalledUsersPath() {
  static const DemoDirectory demo([] {
    const char* entries = std::getenv("TARVIK_BENCH_JOURNAL_ENTRIES");
    return entries != nullptr ? std::strtol(entries, nullptr, 10) : 1000000L;
  }());
  return demo.users;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

// Seconds from fork to tarvik's first full screen.
double TarvikStartup(const std::string& users = UsersPath()) {
  const auto start = Clock::now();
  ChildProgram tarvik = ChildProgram::InPty({TARVIK_BINARY, "--users", users});
  const bool shown = tarvik.WaitFor([&] {
    const EmulatedScreen& s = tarvik.screen();
    return s.Row(1).find("Record 0001") != std::string::npos && s.Row(21).find("Back to BBS") != std::string::npos &&
           s.Row(22).rfind("\u255a", 0) == 0;
  });
  const auto shownAt = Clock::now();
  if (!shown) throw std::runtime_error("tarvik showed no first screen");
  tarvik.Signal(SIGTERM);
  tarvik.WaitExit();
  return Seconds(start, shownAt);
}

// Seconds from fork to the hello world's first output.
double HelloStartup() {
  const auto start = Clock::now();
  ChildProgram hello = ChildProgram::InPty({HELLO_WORLD});
  if (!hello.WaitForText("hello, world")) throw std::runtime_error("hello_world showed nothing");
  const auto shownAt = Clock::now();
  hello.WaitExit();
  return Seconds(start, shownAt);
}

// Seconds from spawning argv, its output to a pipe read to the end, to its
// exit; the exit status must be 0.
double WholeRun(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const auto start = Clock::now();
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);
  char buffer[4096];
  std::size_t bytes = 0;
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0) throw std::runtime_error("read failed");
    bytes += static_cast<std::size_t>(got);
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const auto ended = Clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || bytes == 0) throw std::runtime_error(argv[0] + " failed");
  return Seconds(start, ended);
}

void BM_TarvikToFirstScreen(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(TarvikStartup());
}
BENCHMARK(BM_TarvikToFirstScreen)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HelloWorldToFirstOutput(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(HelloStartup());
}
BENCHMARK(BM_HelloWorldToFirstOutput)->UseManualTime()->Unit(benchmark::kMillisecond);

// Two starts taken in turns, so that their ratio compares like with like:
// each one's mean in milliseconds under its name, and first / second.
void Alternate(benchmark::State& state, const std::function<double()>& first, const char* firstName,
               const std::function<double()>& second, const char* secondName) {
  double a = 0;
  double b = 0;
  for (auto _ : state) {
    const double one = first();
    const double two = second();
    a += one;
    b += two;
    state.SetIterationTime(one + two);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters[firstName] = a / n * 1000;
  state.counters[secondName] = b / n * 1000;
  state.counters["ratio"] = a / b;
}

void BM_StartupRatio(benchmark::State& state) {
  Alternate(state, [] { return TarvikStartup(); }, "tarvik_ms", HelloStartup, "hello_ms");
}
BENCHMARK(BM_StartupRatio)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// `tarvik show 1` on the demo base (no journal) against the hello world,
// each a whole process with its output to a pipe.
void BM_ShowRatio(benchmark::State& state) {
  const std::vector<std::string> show = {TARVIK_BINARY, "show", "1", "--users", UsersPath()};
  const std::vector<std::string> hello = {HELLO_WORLD};
  Alternate(state, [&] { return WholeRun(show); }, "show_ms", [&] { return WholeRun(hello); }, "hello_ms");
}
BENCHMARK(BM_ShowRatio)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// The first screen with a long journal against none.
void BM_StartupLongJournalRatio(benchmark::State& state) {
  const std::string& journalled = JournalledUsersPath();
  Alternate(state, [&] { return TarvikStartup(journalled); }, "journal_ms", [] { return TarvikStartup(); }, "none_ms");
}
BENCHMARK(BM_StartupLongJournalRatio)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

BENCHMARK_MAIN();

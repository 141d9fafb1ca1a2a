// Navigation keys through the module and the host (screen, renderer, user
// base file) over a small user base and over a sparse one of a million
// records, and the peak memory of a run over the large one.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "bench_host.h"
#include "host/renderer.h"

extern char** environ;

namespace {

constexpr std::int64_t kLargeBase = 1000000;
constexpr char kChildOption[] = "--run-module-over";

Renderer::Sink DevNullSink() {
  static const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  return [](std::string_view bytes) {
    if (::write(fd, bytes.data(), bytes.size()) < 0) std::perror("write");
  };
}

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
  Renderer renderer(Charset::utf8, DevNullSink());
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
      Renderer renderer(Charset::utf8, DevNullSink());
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
  Renderer renderer(Charset::utf8, DevNullSink());
  bench::KeyFeed feed([&step]() -> int {
    if (step == 3000) throw Hangup{0};
    return kKeys[step++ % (sizeof kKeys - 1)];
  });
  const int status = bench::RunOver(dir, feed, renderer);
  // Every key was asked for: the module did not stop early.
  return status == 0 && step == 3000 ? 0 : 1;
}

// The peak resident memory of this process, in KiB. VmHWM counts only
// what this program touched since it was started; getrusage's maxrss would
// also hold the pages of the process it was spawned from.
long PeakKiB() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
  }
  std::fclose(status);
  return kib;
}

// Peak resident memory of a child process of this program that runs the
// module over the user base in directory, or does nothing (the process
// alone) when directory is null; in KiB, -1 if the child failed.
long ChildPeakKiB(const char* directory) {
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length < 0) return -1;
  self[length] = '\0';
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  char option[sizeof kChildOption];
  std::memcpy(option, kChildOption, sizeof kChildOption);
  char none[] = "-";
  std::string where = directory != nullptr ? directory : "";
  char* argv[] = {self, option, directory != nullptr ? where.data() : none, nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, self, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  std::string output;
  char buffer[64];
  for (ssize_t n; spawned == 0 && (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return output.empty() ? -1 : std::strtol(output.c_str(), nullptr, 10);
}

void BM_PeakMemoryLargeBase(benchmark::State& state) {
  const bench::UserBaseDir& dir = Base(kLargeBase);
  long run = 0;
  long alone = 0;
  for (auto _ : state) {
    run = ChildPeakKiB(dir.path.c_str());
    alone = ChildPeakKiB(nullptr);
  }
  if (run < 0 || alone < 0) {
    state.SkipWithError("the child run failed");
    return;
  }
  state.counters["peak_MiB"] = static_cast<double>(run) / 1024;
  state.counters["process_alone_MiB"] = static_cast<double>(alone) / 1024;
}
BENCHMARK(BM_PeakMemoryLargeBase)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], kChildOption) == 0) {
    const int status = std::strcmp(argv[2], "-") == 0 ? 0 : RunChild(argv[2]);
    std::printf("%ld\n", PeakKiB());
    return status;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// What the benchmarks share: the program's own Host over a user-base file
// in a temporary directory, fed keys from a function, the record view
// screens of the demo base, output thrown away, and the peak memory of a
// child run.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/demo_base.h"
#include "cli/run_module.h"
#include "host/host.h"
#include "host/renderer.h"
#include "store/user_base_file.h"
#include "records/user_record.h"

extern char** environ;

namespace bench {

// Where a user base lies: a directory (with a trailing '/') and its
// users.bin, which the module writes its activity file beside.
struct UserBasePaths {
  explicit UserBasePaths(std::string directory) : path(std::move(directory)), usersPath(path + "users.bin") {}
  std::string path;
  std::string usersPath;
};

// A temporary directory holding a user-base file; both go at the end.
class UserBaseDir : public UserBasePaths {
 public:
  // The records, then (if totalRecords is larger) zero records up to
  // totalRecords, left as a hole in the file.
  explicit UserBaseDir(const std::vector<UserRecord>& records, std::int64_t totalRecords = 0)
      : UserBasePaths(MakeDirectory()) {
    const int fd = ::open(usersPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + usersPath);
    for (const UserRecord& record : records) {
      if (::write(fd, record.Bytes(), kUserRecordSize) != static_cast<ssize_t>(kUserRecordSize)) {
        throw std::runtime_error("cannot write " + usersPath);
      }
    }
    if (totalRecords > static_cast<std::int64_t>(records.size()) &&
        ::ftruncate(fd, static_cast<off_t>(totalRecords) * static_cast<off_t>(kUserRecordSize)) != 0) {
      throw std::runtime_error("cannot extend " + usersPath);
    }
    ::close(fd);
  }
  // count records, record k made by recordAt(k), written a few MiB at a
  // time so that a large base never lies in memory whole.
  UserBaseDir(std::int64_t count, const std::function<UserRecord(std::int64_t)>& recordAt)
      : UserBasePaths(MakeDirectory()) {
    const int fd = ::open(usersPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + usersPath);
    std::vector<std::uint8_t> chunk;
    for (std::int64_t k = 0; k < count; ++k) {
      const UserRecord record = recordAt(k);
      chunk.insert(chunk.end(), record.Bytes(), record.Bytes() + kUserRecordSize);
      if (chunk.size() >= (std::size_t{8} << 20) || k == count - 1) {
        if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) {
          throw std::runtime_error("cannot write " + usersPath);
        }
        chunk.clear();
      }
    }
    ::close(fd);
  }
  ~UserBaseDir() {
    ::unlink(usersPath.c_str());
    // The module's activity file.
    ::unlink((path + "USERDOES.1").c_str());
    ::rmdir(path.c_str());
  }
  UserBaseDir(const UserBaseDir&) = delete;
  UserBaseDir& operator=(const UserBaseDir&) = delete;

 private:
  static std::string MakeDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/tarvik-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern + "/";
  }
};

// Keys from a function; it returns the next key byte, or throws Hangup to
// end the run.
class KeyFeed : public ByteSource {
 public:
  explicit KeyFeed(std::function<int()> next) : next_(std::move(next)) {}
  int Read(int timeoutMs) override { return timeoutMs == kForever ? next_() : kNoByte; }

 private:
  std::function<int()> next_;
};

class NoClock : public Clock {
 public:
  void Sleep(std::uint32_t) override {}
};

class ScreenRecorder : public Display {
 public:
  void Flush(const Screen& screen) override { screens.push_back(screen); }
  std::vector<Screen> screens;
};

// Runs the module over the user base in dir with keys from feed, showing
// its flushes on display; gives RunModule's status.
inline int RunOver(const UserBasePaths& dir, ByteSource& feed, Display& display) {
  std::string error;
  std::unique_ptr<FileUserBase> users = FileUserBase::Open(dir.usersPath, kUserRecordSize, error);
  if (!users) throw std::runtime_error(error);
  Screen screen;
  NoClock clock;
  HostSettings settings;
  settings.systemPath = dir.path;
  Host host(screen, feed, clock, display, *users, settings);
  return RunModule(host);
}

// The record view of every record of the demo base, first to last, as the
// browse loop shows them when the sysop goes down one record at a time.
inline const std::vector<Screen>& DemoScreens() {
  static const std::vector<Screen> screens = [] {
    const std::vector<UserRecord> records = DemoUserBase();
    UserBaseDir dir(records);
    std::size_t keys = 0;
    KeyFeed feed([&keys, &records]() -> int {
      if (++keys < records.size()) return '2';
      throw Hangup{0};
    });
    ScreenRecorder recorder;
    RunOver(dir, feed, recorder);
    if (recorder.screens.size() != records.size()) throw std::runtime_error("unexpected number of flushes");
    return recorder.screens;
  }();
  return screens;
}

// Output thrown away, as a terminal would take it.
inline Renderer::Sink DevNullSink() {
  static const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  return [](std::string_view bytes) {
    if (::write(fd, bytes.data(), bytes.size()) < 0) std::perror("write");
  };
}

inline double CpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

inline double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Keys from a script; `mark` in the script (a byte no key uses) notes the
// time (when the module next waits for a key: the screen drawn) instead of
// being a key, and the end of the script ends the run.
struct ScriptedRun {
  static constexpr char kMark = '\x01';
  std::string script;
  std::vector<double> wallMarks;
  std::vector<double> cpuMarks;
  int Run(const UserBasePaths& dir) {
    std::size_t next = 0;
    KeyFeed feed([&]() -> int {
      while (next < script.size() && script[next] == kMark) {
        wallMarks.push_back(WallSeconds());
        cpuMarks.push_back(CpuSeconds());
        ++next;
      }
      if (next == script.size()) throw Hangup{0};
      return static_cast<unsigned char>(script[next++]);
    });
    Renderer renderer(Charset::utf8, DevNullSink());
    return RunOver(dir, feed, renderer);
  }
};

// The peak resident memory of this process, in KiB. VmHWM counts only
// what this program touched since it was started; getrusage's maxrss would
// also hold the pages of the process it was spawned from.
inline long PeakKiB() {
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

// Runs argv[0] (looked for on PATH), with env as its environment and its
// standard output read into output until it closes; the exit status, or
// -1 when it could not be started or did not exit.
inline int RunReadingOutput(char* const argv[], char* const env[], std::string& output) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv, env);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  char buffer[64];
  for (ssize_t n; spawned == 0 && (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Peak resident memory of a child process of this program started as
// `program option directory` (the benchmark's main runs the module over the
// user base there and prints its PeakKiB), or `program option -` when
// directory is null (the process alone); in KiB, -1 if the child failed.
inline long ChildPeakKiB(const char* option, const char* directory) {
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length < 0) return -1;
  self[length] = '\0';
  std::string optionText = option;
  std::string where = directory != nullptr ? directory : "-";
  char* argv[] = {self, optionText.data(), where.data(), nullptr};
  std::string output;
  if (RunReadingOutput(argv, environ, output) != 0 || output.empty()) return -1;
  return std::strtol(output.c_str(), nullptr, 10);
}

// The peak memory benchmark's body: a child run over the user base in
// directory and one that does nothing, their peaks as counters.
inline void MeasureChildPeaks(benchmark::State& state, const char* option, const std::string& directory) {
  long run = 0;
  long alone = 0;
  for (auto _ : state) {
    run = ChildPeakKiB(option, directory.c_str());
    alone = ChildPeakKiB(option, nullptr);
  }
  if (run < 0 || alone < 0) {
    state.SkipWithError("the child run failed");
    return;
  }
  state.counters["peak_MiB"] = static_cast<double>(run) / 1024;
  state.counters["process_alone_MiB"] = static_cast<double>(alone) / 1024;
}

// A benchmark program's main: started as `program option directory` (or
// `program option -`) it is the child of ChildPeakKiB, runs runChild over
// the directory (or nothing) and prints its peak; otherwise it runs the
// benchmarks.
inline int BenchmarkMain(int argc, char** argv, const char* option, int (*runChild)(const char* directory)) {
  if (argc == 3 && std::strcmp(argv[1], option) == 0) {
    const int status = std::strcmp(argv[2], "-") == 0 ? 0 : runChild(argv[2]);
    std::printf("%ld\n", PeakKiB());
    return status;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench

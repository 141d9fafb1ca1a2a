// What the benchmarks share: the program's own Host over a user-base file
// in a temporary directory, fed keys from a function, and the record view
// screens of the demo base.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cli/demo_base.h"
#include "cli/run_module.h"
#include "host/host.h"
#include "host/user_base_file.h"
#include "records/user_record.h"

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

}  // namespace bench

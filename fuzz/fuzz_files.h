// What the fuzz targets that work on files share: a check that stops the
// run, a directory of the run's own, whole files written and read back,
// and the user base's calls without the flush to the disk.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "store/user_base_file.h"

// A new directory under TMPDIR (or /tmp), made once a run.
inline const std::string& FuzzDirectory() {
  static const std::string path = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/tarvik-fuzz-XXXXXX";
    Check(::mkdtemp(pattern.data()) != nullptr);
    return pattern;
  }();
  return path;
}

inline void WriteFuzzFile(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Check(fd >= 0);
  Check(bytes.empty() || ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// The file's first MiB: more than any target writes.
inline std::string ReadFuzzFile(const std::string& path) {
  std::string bytes(std::size_t{1} << 20, '\0');
  const int fd = ::open(path.c_str(), O_RDONLY);
  Check(fd >= 0);
  const ssize_t n = ::read(fd, bytes.data(), bytes.size());
  Check(n >= 0);
  ::close(fd);
  bytes.resize(static_cast<std::size_t>(n));
  return bytes;
}

// The real calls, without the flush to the disk that would only slow the
// fuzzer down.
class FuzzCalls : public SystemCalls {
 public:
  int Fdatasync(int /*fd*/) override { return 0; }
};

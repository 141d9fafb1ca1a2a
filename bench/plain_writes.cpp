// The anchor of a changing import: a plain loop that writes what the
// import wrote, the same bytes with the same flushes in the same order,
// and nothing else (no reading, parsing, locking, merging or checking).
//
//   plain_writes PRISTINE CHANGED JOURNAL BASE OUT_JOURNAL
//
// PRISTINE is the base before the import, CHANGED the base after it and
// JOURNAL the journal it wrote. Each run of entry lines of JOURNAL is
// appended to OUT_JOURNAL and flushed (fdatasync), then the records those
// entries name are written to BASE (a copy of PRISTINE made first) from
// CHANGED, a run of consecutive records in one write as the import writes
// it, and flushed; each run of outcome lines is appended unflushed. Prints
// the seconds the writes took.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "records/user_record.h"

namespace {

std::string FileText(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "plain_writes: cannot read %s\n", path);
    std::exit(2);
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Check(bool ok, const char* what) {
  if (ok) return;
  std::perror(what);
  std::exit(1);
}

void WriteAll(int fd, const char* bytes, std::size_t size, off_t at, bool append) {
  while (size > 0) {
    const ssize_t n = append ? ::write(fd, bytes, size) : ::pwrite(fd, bytes, size, at);
    Check(n > 0, "write");
    bytes += n;
    size -= static_cast<std::size_t>(n);
    at += n;
  }
}

// One step of the import's writing: lines appended (and flushed, for
// entries), then the records they name.
struct Step {
  std::string lines;
  bool entries = false;
  std::vector<long> records;  // 1-based
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: plain_writes PRISTINE CHANGED JOURNAL BASE OUT_JOURNAL\n");
    return 2;
  }
  const std::string pristine = FileText(argv[1]);
  const std::string changed = FileText(argv[2]);
  const std::string journal = FileText(argv[3]);
  std::vector<Step> steps;
  for (std::size_t at = 0; at < journal.size();) {
    std::size_t end = journal.find('\n', at);
    end = end == std::string::npos ? journal.size() : end + 1;
    const std::string_view line(journal.data() + at, end - at);
    const bool entry = line.rfind("{\"entry\":", 0) == 0;
    if (steps.empty() || steps.back().entries != entry) steps.push_back(Step{{}, entry, {}});
    steps.back().lines.append(line);
    if (entry) {
      const std::size_t record = line.find("\"record\":");
      Check(record != std::string_view::npos, "an entry without its record");
      steps.back().records.push_back(std::strtol(line.data() + record + 9, nullptr, 10));
    }
    at = end;
  }

  {
    std::ofstream copy(argv[4], std::ios::binary | std::ios::trunc);
    copy.write(pristine.data(), static_cast<std::streamsize>(pristine.size()));
    Check(static_cast<bool>(copy), "copy of the base");
  }
  ::unlink(argv[5]);
  ::sync();
  const int base = ::open(argv[4], O_RDWR | O_CLOEXEC);
  const int out = ::open(argv[5], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  Check(base >= 0 && out >= 0, "open");
  const auto start = std::chrono::steady_clock::now();
  for (const Step& step : steps) {
    WriteAll(out, step.lines.data(), step.lines.size(), 0, true);
    if (!step.entries) continue;
    Check(::fdatasync(out) == 0, "fdatasync");
    for (std::size_t i = 0; i < step.records.size();) {
      std::size_t end = i + 1;
      while (end < step.records.size() && step.records[end] == step.records[end - 1] + 1) ++end;
      const off_t at = static_cast<off_t>(step.records[i] - 1) * static_cast<off_t>(kUserRecordSize);
      WriteAll(base, changed.data() + at, (end - i) * kUserRecordSize, at, false);
      i = end;
    }
    Check(::fdatasync(base) == 0, "fdatasync");
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(base);
  ::close(out);
  std::printf("%.6f\n", seconds);
  return 0;
}

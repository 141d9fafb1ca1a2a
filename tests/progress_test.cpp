// The progress line of a long command, byte for byte, on a clock the test
// moves: drawn at most ten times a second, whatever the number of records,
// and rubbed out before any other line goes to stderr.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "commands/progress.h"
#include "test_host.h"

namespace {

// What body writes to stderr.
std::string StderrOf(const std::function<void()>& body) {
  TempDir dir;
  const std::string path = dir.path() + "err";
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(saved, 0);
  EXPECT_GE(file, 0);
  ::dup2(file, STDERR_FILENO);
  ::close(file);
  body();
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// The blanks and carriage returns that rub out a line of width characters.
std::string RubbedOut(std::size_t width) { return "\r" + std::string(width, ' ') + "\r"; }

}  // namespace

TEST(ProgressLine, IsDrawnAtMostTenTimesASecondWhateverTheRecords) {
  std::int64_t now = 0;
  const std::string first = "import: 1 of 4,000 records, 0%, 1,000 records a second";
  const std::string second = "import: 3,000 of 4,000 records, 75%, 30,000 records a second";
  const std::string err = StderrOf([&] {
    Progress progress("import", 4000, [&] { return now; });
    progress.Update(1);  // drawn: the first
    for (std::uint64_t done = 2; done < 3000; ++done) {
      now = static_cast<std::int64_t>(done * 100 / 3000);  // up to 99 ms after the first drawing
      progress.Update(done);
    }
    now = 100;
    progress.Update(3000);  // the hundredth millisecond after the first drawing: drawn again
    progress.Update(3001);
    progress.Finish();
    progress.Update(3002);  // finished: never drawn again
  });
  EXPECT_EQ(err, first + RubbedOut(first.size()) + second + RubbedOut(second.size()));
}

TEST(ProgressLine, IsRubbedOutBeforeARefusalAndDrawnAgainAfter) {
  std::int64_t now = 0;
  const std::string line = "import: 10 records, 1,000 records a second";
  const std::string again = "import: 20 records, 100 records a second";
  const std::string err = StderrOf([&] {
    Progress progress("import", 0, [&] { return now; });
    now = 10;
    progress.Update(10);
    ReportRefusal(3, 7, "level", "is not a number");
    now = 200;
    progress.Update(20);
  });
  EXPECT_EQ(err, line + RubbedOut(line.size()) + "tarvik: line 3, record 7, field level: is not a number\n" + again +
                     RubbedOut(again.size()));
}

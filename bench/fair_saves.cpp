// An editor on another node while a long import runs: saves record N of the
// base through the journalled, merging write, one after another, COUNT
// times, and says how many went through and the longest a save waited.
//   fair_saves USERS JOURNAL N COUNT
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/refusal_line.h"
#include "store/user_base_file.h"
#include "records/user_record.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: fair_saves USERS JOURNAL N COUNT\n");
    return 2;
  }
  std::string error;
  auto users = FileUserBase::Open(argv[1], kUserRecordSize, error);
  if (!users) {
    std::fprintf(stderr, "fair_saves: %s\n", error.c_str());
    return 2;
  }
  users->AttachJournal(argv[2], "screen", 2, false);
  const auto index = static_cast<std::int32_t>(std::strtol(argv[3], nullptr, 10) - 1);
  const long count = std::strtol(argv[4], nullptr, 10);
  long through = 0;
  double longest = 0;
  std::vector<std::uint8_t> buffer(UserBase::kBufferSize);
  for (long i = 0; i < count; ++i) {
    const auto start = std::chrono::steady_clock::now();
    bool saved = users->Read(index, buffer.data());
    if (saved) {
      buffer[offsetof(UserRecord, screenHeight)] ^= 1;  // a field the import does not change
      saved = users->Write(buffer.data());
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (ms > longest) longest = ms;
    if (saved) {
      ++through;
    } else {
      std::printf("save %ld refused: %s\n", i + 1, RefusalLine(users->LastProblem()).c_str());
    }
  }
  std::printf("saves %ld, through %ld, longest %.1f ms\n", count, through, longest);
  return through == count ? 0 : 1;
}

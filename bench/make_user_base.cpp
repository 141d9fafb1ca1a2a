// Writes a user base of N generated callers (GeneratedCaller, the same
// records for the same N), for the command benchmarks (commands.sh).
//   make_user_base FILE N
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cli/demo_base.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_user_base FILE N\n");
    return 2;
  }
  const long count = std::strtol(argv[2], nullptr, 10);
  if (count < 1) {
    std::fprintf(stderr, "make_user_base: N must be a positive number\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 2;
  }
  std::vector<char> buffer(1 << 20);
  std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
  for (long i = 0; i < count; ++i) {
    const UserRecord record = GeneratedCaller(static_cast<std::size_t>(i));
    if (std::fwrite(record.Bytes(), 1, sizeof record, out) != sizeof record) {
      std::perror(argv[1]);
      return 1;
    }
  }
  return std::fclose(out) == 0 ? 0 : 1;
}

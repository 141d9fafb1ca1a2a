// Writes a user base for the browser tests: the demo base's forty callers,
// then generated ones up to N.
//   tarvik_make_base FILE N
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cli/demo_base.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tarvik_make_base FILE N\n");
    return 2;
  }
  const long count = std::strtol(argv[2], nullptr, 10);
  std::vector<UserRecord> records = DemoUserBase();
  records.resize(static_cast<std::size_t>(std::min<long>(count, static_cast<long>(records.size()))));
  for (std::size_t i = records.size(); i < static_cast<std::size_t>(count); ++i) records.push_back(GeneratedCaller(i));
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 2;
  }
  for (const UserRecord& record : records) {
    if (std::fwrite(record.Bytes(), 1, sizeof record, out) != sizeof record) {
      std::perror(argv[1]);
      return 1;
    }
  }
  return std::fclose(out) == 0 ? 0 : 1;
}

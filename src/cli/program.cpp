#include "cli/program.h"

#include <cstdio>

int RunProgram(int /*argc*/, char** /*argv*/) {
  std::fprintf(stderr, "tarvik: the terminal program is not built yet\n");
  return 2;
}

// tarvik-serve, the program that `tarvik serve` runs: tarvik with the web
// server and the libraries it needs (HTTP, TLS, compression), which the
// editor and the other commands do without, so that they start without
// loading them.
#include "cli/program.h"
#include "cli/standard_descriptors.h"

int main(int argc, char** argv) {
  const StandardDescriptors found = OpenStandardDescriptors();
  if (!found.ok) return 2;
  return RunProgram(argc, argv, found);
}

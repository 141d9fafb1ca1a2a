#include <cstring>

#include "cli/program.h"
#include "cli/standard_descriptors.h"
#include "web/serve_command.h"

int main(int argc, char** argv) {
  // serve is a program of its own (RunServe starts it), given the
  // descriptors as they are.
  if (argc > 1 && std::strcmp(argv[1], "serve") == 0) return RunServe(argc, argv);
  // Before anything is opened: a closed standard descriptor would become
  // the user base or the journal.
  const StandardDescriptors found = OpenStandardDescriptors();
  if (!found.ok) return 2;
  return RunProgram(argc, argv, found);
}

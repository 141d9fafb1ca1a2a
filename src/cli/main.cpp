#include "cli/program.h"
#include "cli/standard_descriptors.h"

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard descriptor would become
  // the user base or the journal.
  const StandardDescriptors found = OpenStandardDescriptors();
  if (!found.ok) return 2;
  return RunProgram(argc, argv, found);
}

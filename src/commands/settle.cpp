// settle: the writes a crash may have cut completed or marked, as every
// command that writes does at its start.
#include "commands/command_table.h"

namespace {

CommandRun DefineSettle(CLI::App& /*app*/) {
  return [](const BaseOptions& base) {
    // The settling itself was done at the start, as for every command that
    // writes; what is left is to say when the journal could not be used.
    if (!JournalPresent(base)) return kDone;  // no journal: nothing to settle
    std::string error;
    if (!OpenBaseForWriting(base, "settle", error)) return FailCommand(error);
    return kDone;
  };
}

}  // namespace

const CommandDefinition kSettleCommand = {
    "settle",
    "",
    "Complete or mark the writes a crash may have cut, as every editor and write does at its start.",
    // Examples, for the end of its --help.
    "tarvik settle --users /bbs/data/users.bin\n",
    DefineSettle,
    Unsettled::settle,
};

// delete and undelete: the Deleted setup flag set or cleared in the records
// named, or in those a condition chooses, as the record view's setup flags
// screen does, one batch for all. The records stay where they are; nothing
// else of them changes.
#include "store/change_access.h"
#include "commands/command_table.h"
#include "commands/record_selection.h"

namespace {

struct DeleteOptions {
  std::vector<std::string> numbers;
  WhereOption where;
  bool dryRun = false;
  bool quiet = false;
};

CommandRun DefineFlagging(CLI::App& app, bool deleted) {
  auto options = std::make_shared<DeleteOptions>();
  app.add_option("N", options->numbers, "the record numbers (none with --where)")->type_name("");
  AddWhereOption(app, options->where);
  app.add_flag("--dry-run", options->dryRun, "say what would change and write nothing");
  app.add_flag("--quiet", options->quiet, "with --where: show no progress on a terminal");
  app.parse_complete_callback([options] {
    if (options->where.condition && !options->numbers.empty()) {
      throw CLI::ValidationError("N", "give record numbers or --where, not both");
    }
    if (!options->where.condition && options->numbers.empty()) throw CLI::RequiredError("N");
  });
  return [options, deleted](const BaseOptions& base) {
    ChangeAccess access = OpenForChanges(base, "set", options->dryRun);
    if (!access.opened()) return FailCommand(access.error);
    const FieldValue flag{FindRecordField("setupFlags"), false, "deleted", nullptr,
                          deleted ? ValueMode::turnOn : ValueMode::turnOff};
    LineApplier applier(*access.reader, access.writer.get(), LineRules{});
    if (options->where.condition) {
      return ChangeMatching(access, applier, deleted ? "delete" : "undelete", options->quiet,
                            *options->where.condition, {flag});
    }
    int status = kDone;
    const std::vector<std::int32_t> records = SelectNumbered(options->numbers, access.reader->Count(), status);
    if (records.empty()) return status;
    return ChangeEach(applier, records, {flag});
  };
}

CommandRun DefineDelete(CLI::App& app) { return DefineFlagging(app, true); }
CommandRun DefineUndelete(CLI::App& app) { return DefineFlagging(app, false); }

}  // namespace

const CommandDefinition kDeleteCommand = {
    "delete",
    "(N... | --where EXPR) [--dry-run] [--quiet]",
    "Flag records deleted (the setup flag Deleted set), as the setup flags screen does.",
    // Examples, for the end of its --help.
    "tarvik delete 12 31 --dry-run --users users.bin\n"
    "tarvik delete 12 31 --users users.bin\n"
    "tarvik delete --where 'expirationDate < 2020-01-01' --users users.bin\n",
    DefineDelete,
    Unsettled::settle,
};

const CommandDefinition kUndeleteCommand = {
    "undelete",
    "(N... | --where EXPR) [--dry-run] [--quiet]",
    "Take the Deleted setup flag off records again.",
    // Examples, for the end of its --help.
    "tarvik undelete 12 --users users.bin\n"
    "tarvik undelete --where 'city = Tampere' --users users.bin\n",
    DefineUndelete,
    Unsettled::settle,
};

// set: fields of one record changed from the command line, the same change
// as one import line.
#include <set>

#include "commands/change_access.h"
#include "commands/command_table.h"
#include "commands/line_applier.h"
#include "records/quoted_input.h"

namespace {

CommandRun DefineSet(CLI::App& app) {
  struct Options {
    std::string number;
    std::vector<std::string> assignments;
    bool allowDuplicateName = false;
    bool dryRun = false;
  };
  auto options = std::make_shared<Options>();
  app.add_option("N", options->number, "the record number, 1 for the first")->required()->type_name("");
  app.add_option("FIELD=VALUE", options->assignments, "the fields to change, in their text forms")
      ->required()
      ->type_name("");
  app.add_flag("--allow-duplicate-name", options->allowDuplicateName,
               "let a name be given that another record not flagged deleted holds");
  app.add_flag("--dry-run", options->dryRun, "say what would change and write nothing");
  app.footer(kFieldsFooter);
  return [options](const BaseOptions& base) {
    ChangeAccess access = OpenForChanges(base, "set", options->dryRun);
    if (access.failure != 0) return access.failure;
    int status = kDone;
    const std::int32_t index = RecordArgument(options->number, access.reader->Count(), status);
    if (index < 0) return status;
    const long number = static_cast<long>(index) + 1;
    NameRules rules;
    rules.allowDuplicateName = options->allowDuplicateName;
    LineApplier applier(*access.reader, access.writer.get(), rules);
    std::vector<FieldValue> values;
    std::set<std::string> seen;
    for (const std::string& assignment : options->assignments) {
      const std::size_t equals = assignment.find('=');
      if (equals == std::string::npos) {
        applier.Refuse(0, number, "", "'" + QuotedInput(assignment) + "' is not FIELD=VALUE");
        return kSomeRefused;
      }
      const std::string name = assignment.substr(0, equals);
      const RecordField* field = FindRecordField(name);
      if (field == nullptr) return applier.Refuse(0, number, name, NoSuchField(name)), kSomeRefused;
      if (!seen.insert(name).second) {
        return applier.Refuse(0, number, name, "given twice"), kSomeRefused;
      }
      values.push_back(FieldValue{field, false, assignment.substr(equals + 1), nullptr});
    }
    applier.Apply(0, index, values);
    applier.FlushGroup();
    return applier.Status();
  };
}

}  // namespace

const CommandDefinition kSetCommand = {
    "set",
    "N FIELD=VALUE... [--dry-run] [--allow-duplicate-name]",
    "Change fields of one record: the same change as one import line.",
    DefineSet,
    Unsettled::settle,
};

// set: fields of one record changed from the command line, the same change
// as one import line.
#include "commands/change_access.h"
#include "commands/command_table.h"
#include "commands/line_applier.h"
#include "commands/record_selection.h"
#include "records/quoted_input.h"

namespace {

CommandRun DefineSet(CLI::App& app) {
  struct Options {
    std::string number;
    std::vector<std::string> assignments;
    std::string dateOrder;
    bool allowDuplicateName = false;
    bool dryRun = false;
  };
  auto options = std::make_shared<Options>();
  app.add_option("N", options->number, "the record number, 1 for the first")->required()->type_name("");
  app.add_option("FIELD=VALUE", options->assignments, "the fields to change, in their text forms")
      ->required()
      ->type_name("");
  AddDateOrderOption(app, options->dateOrder);
  app.add_flag("--allow-duplicate-name", options->allowDuplicateName,
               "let a name be given that another record not flagged deleted holds");
  app.add_flag("--dry-run", options->dryRun, "say what would change and write nothing");
  app.footer(kFieldsFooter);
  return [options](const BaseOptions& base) {
    ChangeAccess access = OpenForChanges(base, "set", options->dryRun);
    if (access.failure != 0) return access.failure;
    int status = kDone;
    const std::vector<std::int32_t> records = SelectNumbered({options->number}, access.reader->Count(), status);
    if (records.empty()) return status;
    const long number = static_cast<long>(records.front()) + 1;
    LineRules rules;
    rules.allowDuplicateName = options->allowDuplicateName;
    rules.dateOrder = DateOrderOf(options->dateOrder);
    LineApplier applier(*access.reader, access.writer.get(), rules);
    std::vector<FieldValue> values;
    LineKeys keys;
    for (const std::string& assignment : options->assignments) {
      const std::size_t equals = assignment.find('=');
      if (equals == std::string::npos) {
        applier.Refuse(0, number, "", "'" + QuotedInput(assignment) + "' is not FIELD=VALUE");
        return kSomeRefused;
      }
      const std::string name = assignment.substr(0, equals);
      ValueMode mode = ValueMode::replace;
      std::string why;
      const RecordField* field = keys.Take(name, mode, why);
      if (field == nullptr) return applier.Refuse(0, number, name, why), kSomeRefused;
      values.push_back(FieldValue{field, false, assignment.substr(equals + 1), nullptr, mode});
    }
    return ChangeEach(applier, records, values);
  };
}

}  // namespace

const CommandDefinition kSetCommand = {
    "set",
    "N FIELD=VALUE... [--dry-run] [--date-order dmy|mdy|ymd] [--allow-duplicate-name]",
    "Change fields of one record: the same change as one import line.",
    // Examples, for the end of its --help.
    "tarvik set 12 level=100 setupFlags+=hotKeys --users users.bin\n"
    "tarvik set 12 birthDate=1973-03-09 accessFlags-=XY --users users.bin\n",
    DefineSet,
    Unsettled::settle,
};

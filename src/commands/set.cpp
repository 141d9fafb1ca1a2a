// set: fields of one record changed from the command line, the same change
// as one import line; or of every record a condition chooses, as one batch.
#include "store/change_access.h"
#include "commands/command_table.h"
#include "commands/line_applier.h"
#include "commands/record_selection.h"
#include "records/quoted_input.h"

namespace {

struct SetOptions {
  std::string number;
  std::vector<std::string> assignments;
  WhereOption where;
  std::string dateOrder;
  bool allowDuplicateName = false;
  bool dryRun = false;
  bool quiet = false;
};

// The assignments as values, or refused (said on stderr, of record number
// when it is not negative): one that is no FIELD=VALUE (or FIELD+=,
// FIELD-=), no field, or a field given twice.
bool ValuesOf(const std::vector<std::string>& assignments, long number, LineApplier& applier,
              std::vector<FieldValue>& values) {
  LineKeys keys;
  for (const std::string& assignment : assignments) {
    const std::size_t equals = assignment.find('=');
    if (equals == std::string::npos) {
      return applier.Refuse(0, number, "", "'" + QuotedInput(assignment) + "' is not FIELD=VALUE");
    }
    const std::string name = assignment.substr(0, equals);
    ValueMode mode = ValueMode::replace;
    std::string why;
    const RecordField* field = keys.Take(name, mode, why);
    if (field == nullptr) return applier.Refuse(0, number, name, why);
    values.push_back(FieldValue{field, false, assignment.substr(equals + 1), nullptr, mode});
  }
  return true;
}

int Set(const BaseOptions& base, const SetOptions& options) {
  ChangeAccess access = OpenForChanges(base, "set", options.dryRun);
  if (!access.opened()) return FailCommand(access.error);
  std::vector<std::int32_t> records;
  if (!options.where.condition) {
    int status = kDone;
    records = SelectNumbered({options.number}, access.reader->Count(), status);
    if (records.empty()) return status;
  }
  LineRules rules;
  rules.allowDuplicateName = options.allowDuplicateName;
  rules.dateOrder = DateOrderOf(options.dateOrder);
  LineApplier applier(*access.reader, access.writer.get(), rules);
  std::vector<FieldValue> values;
  if (!ValuesOf(options.assignments, records.empty() ? -1 : static_cast<long>(records.front()) + 1, applier, values)) {
    return kSomeRefused;
  }
  if (!options.where.condition) return ChangeEach(applier, records, values);
  return ChangeMatching(access, applier, "set", options.quiet, *options.where.condition, values);
}

CommandRun DefineSet(CLI::App& app) {
  auto options = std::make_shared<SetOptions>();
  app.add_option("N", options->number, "the record number (none with --where)")->type_name("");
  app.add_option("FIELD=VALUE", options->assignments,
                 "the fields' new values (FIELD+= FIELD-= for flags)")
      ->type_name("");
  AddWhereOption(app, options->where, "change every record that meets EXPR, one batch");
  AddDateOrderOption(app, options->dateOrder);
  app.add_flag("--allow-duplicate-name", options->allowDuplicateName,
               "let a name be given that another record not flagged deleted holds");
  app.add_flag("--dry-run", options->dryRun, "say what would change and write nothing");
  app.add_flag("--quiet", options->quiet, "with --where: show no progress on a terminal");
  app.footer(std::string(kWhereFooter) + "\n" + kFieldsFooter);
  // With --where every word after the options is FIELD=VALUE; without it
  // the first is the record number.
  app.parse_complete_callback([options] {
    if (options->where.condition) {
      if (!options->number.empty()) options->assignments.insert(options->assignments.begin(), options->number);
      options->number.clear();
    } else if (options->number.empty()) {
      throw CLI::RequiredError("N");
    }
    if (options->assignments.empty()) throw CLI::RequiredError("FIELD=VALUE");
  });
  return [options](const BaseOptions& base) { return Set(base, *options); };
}

}  // namespace

const CommandDefinition kSetCommand = {
    "set",
    "N FIELD=VALUE... | --where EXPR FIELD=VALUE... [--dry-run] [--date-order dmy|mdy|ymd] [--allow-duplicate-name]",
    "Change fields of one record (as one import line does), or of each EXPR chooses.",
    // Examples, for the end of its --help.
    "tarvik set 12 level=100 setupFlags+=hotKeys --users users.bin\n"
    "tarvik set 12 birthDate=1973-03-09 accessFlags-=XY --users users.bin\n"
    "tarvik set --where 'level = 10 and not deleted' level=20 --users users.bin\n",
    DefineSet,
    Unsettled::settle,
};

// set: fields of one record changed from the command line, the same change
// as one import line; or of every record a condition chooses, as one batch.
#include <set>

#include "commands/change_access.h"
#include "commands/command_table.h"
#include "commands/line_applier.h"
#include "commands/matched_changes.h"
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
// when it is not negative): one that is no FIELD=VALUE, no field, or a
// field given twice.
bool ValuesOf(const std::vector<std::string>& assignments, long number, LineApplier& applier,
              std::vector<FieldValue>& values) {
  std::set<std::string> seen;
  for (const std::string& assignment : assignments) {
    const std::size_t equals = assignment.find('=');
    if (equals == std::string::npos) {
      return applier.Refuse(0, number, "", "'" + QuotedInput(assignment) + "' is not FIELD=VALUE");
    }
    const std::string name = assignment.substr(0, equals);
    const RecordField* field = FindRecordField(name);
    if (field == nullptr) return applier.Refuse(0, number, name, NoSuchField(name));
    if (!seen.insert(name).second) return applier.Refuse(0, number, name, "given twice");
    values.push_back(FieldValue{field, false, assignment.substr(equals + 1), nullptr});
  }
  return true;
}

int SetOne(const BaseOptions& base, const SetOptions& options) {
  ChangeAccess access = OpenForChanges(base, "set", options.dryRun);
  if (access.failure != 0) return access.failure;
  int status = kDone;
  const std::int32_t index = RecordArgument(options.number, access.reader->Count(), status);
  if (index < 0) return status;
  LineRules rules;
  rules.allowDuplicateName = options.allowDuplicateName;
  rules.dateOrder = DateOrderOf(options.dateOrder);
  LineApplier applier(*access.reader, access.writer.get(), rules);
  std::vector<FieldValue> values;
  if (!ValuesOf(options.assignments, static_cast<long>(index) + 1, applier, values)) return kSomeRefused;
  applier.Apply(0, index, values);
  applier.FlushGroup();
  return applier.Status();
}

int SetMatched(const BaseOptions& base, const SetOptions& options) {
  ChangeAccess access = OpenForChanges(base, "set", options.dryRun);
  if (access.failure != 0) return access.failure;
  LineRules rules;
  rules.allowDuplicateName = options.allowDuplicateName;
  rules.dateOrder = DateOrderOf(options.dateOrder);
  LineApplier applier(*access.reader, access.writer.get(), rules);
  std::vector<FieldValue> values;
  if (!ValuesOf(options.assignments, -1, applier, values)) return kSomeRefused;
  const Condition& where = *options.where.condition;
  return ChangeMatched(access, applier, "set", options.quiet,
                       [&](const std::uint8_t* record, std::int32_t index, std::vector<FieldValue>& given) {
                         given = values;
                         return where.Matches(record, index);
                       });
}

CommandRun DefineSet(CLI::App& app) {
  auto options = std::make_shared<SetOptions>();
  app.add_option("N", options->number, "the record number, 1 for the first (none with --where)")->type_name("");
  app.add_option("FIELD=VALUE", options->assignments, "the fields to change, in their text forms")->type_name("");
  AddWhereOption(app, options->where, "change every record that meets EXPR (below), as one batch");
  AddDateOrderOption(app, options->dateOrder);
  app.add_flag("--allow-duplicate-name", options->allowDuplicateName,
               "let a name be given that another record not flagged deleted holds");
  app.add_flag("--dry-run", options->dryRun, "say what would change and write nothing");
  app.add_flag("--quiet", options->quiet, "with --where: show no progress on a terminal");
  app.footer(
      "EXPR chooses records: comparisons of a field by its name and a value in its\n"
      "text form (=, !=, <, <=, >, >=; numbers as numbers, texts without regard to\n"
      "case, dates as ISO or DD/MM/YY, none for 00/00/00), FIELD ~ TEXT (the text in\n"
      "the field; any ~ TEXT in any field find searches), FLAGS has F (a flag letter\n"
      "or setup flag name), deleted, record (its number), joined by and, or, not\n"
      "and parentheses. A value with blanks is quoted as in CSV: \"New York\".\n"
      "  tarvik set --where 'level = 10 and not deleted' level=20 --users users.bin\n"
      "\n" +
      std::string(kFieldsFooter));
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
  return [options](const BaseOptions& base) {
    return options->where.condition ? SetMatched(base, *options) : SetOne(base, *options);
  };
}

}  // namespace

const CommandDefinition kSetCommand = {
    "set",
    "N FIELD=VALUE... | --where EXPR FIELD=VALUE... [--dry-run] [--date-order dmy|mdy|ymd] [--allow-duplicate-name]",
    "Change fields of one record (the same change as one import line), or of each one EXPR chooses.",
    DefineSet,
    Unsettled::settle,
};

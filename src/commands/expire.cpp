// expire: the callers whose expiration date has come get their expiration
// level and flags, as one batch.
#include <cstring>

#include "store/change_access.h"
#include "commands/command_table.h"
#include "commands/line_applier.h"
#include "commands/record_selection.h"

namespace {

struct ExpireOptions {
  // The default day is taken once, when the options are made, so a run that passes midnight still
  // holds all its records against the same day.
  CalendarDay asOf = Today();
  WhereOption where;
  bool dryRun = false;
  bool quiet = false;
};

// The fields the rule reads and writes.
struct ExpireFields {
  // The lookups by name are done when the struct is made, once a run; the rule then reads each
  // record by offset and size alone.
  const RecordField& level = RecordFieldNamed("level");
  const RecordField& accessFlags = RecordFieldNamed("accessFlags");
  const RecordField& setupFlags = RecordFieldNamed("setupFlags");
  const RecordField& expirationDate = RecordFieldNamed("expirationDate");
  const RecordField& expirationLevel = RecordFieldNamed("expirationLevel");
  const RecordField& exFlagsOn = RecordFieldNamed("exFlagsOn");
  const RecordField& exFlagsOff = RecordFieldNamed("exFlagsOff");
};

std::uint32_t Get(const RecordField& field, const std::uint8_t* record) {
  return GetLe(record + field.offset, field.size);
}

// The rule, of one record: whether it expires on the day, and if so the
// values it gets.
bool Expires(const ExpireFields& fields, const std::uint8_t* record, const CalendarDay& asOf,
             std::vector<FieldValue>& values) {
  // Bit 0 is the Deleted flag: such a record is left alone, whatever its date.
  if ((Get(fields.setupFlags, record) & 1U) != 0) return false;
  CalendarDay expiration;
  // A stored date that gives no day, such as none, means the record does not expire.
  if (!StoredDateDay(record + fields.expirationDate.offset, DateCentury::twentyFirst, asOf, expiration)) return false;
  // The day itself counts as come: with asOf 2027-02-01, a date of 2027-02-01 expires and
  // 2027-02-02 does not.
  if (expiration > asOf) return false;
  const std::uint32_t level = Get(fields.expirationLevel, record);
  const std::uint32_t flags = Get(fields.accessFlags, record);
  // Bits are turned on before others are turned off, so a bit in both masks ends clear: flags
  // 0101, on 0010 and off 0011 give 0111, then 0100.
  const std::uint32_t expired = (flags | Get(fields.exFlagsOn, record)) & ~Get(fields.exFlagsOff, record);
  // The expiration date is never cleared, so this test is what keeps a second run from changing
  // the record again.
  if (level == Get(fields.level, record) && expired == flags) return false;
  // The new flags in their text form, through a copy of the record.
  std::uint8_t changed[kUserRecordSize];
  // Only the first kMinimumRecordSize bytes are copied and the rest of the buffer stays unset, so
  // no field beyond them may be read from it.
  std::memcpy(changed, record, kMinimumRecordSize);
  SetLe(changed + fields.accessFlags.offset, fields.accessFlags.size, expired);
  values.clear();
  values.push_back(FieldValue{&fields.level, false, std::to_string(level), nullptr});
  values.push_back(FieldValue{&fields.accessFlags, false, FieldText(fields.accessFlags, changed), nullptr});
  return true;
}

CommandRun DefineExpire(CLI::App& app) {
  // Shared with the returned function, since parsing fills the options after this function has
  // returned and the run reads them later still.
  auto options = std::make_shared<ExpireOptions>();
  AddAsOfOption(app, options->asOf, "the day that has come (default: today, local)");
  AddWhereOption(app, options->where);
  app.add_flag("--dry-run", options->dryRun, "say what would change and write nothing");
  app.add_flag("--quiet", options->quiet, "show no progress on a terminal");
  app.footer(
      "Every record not flagged deleted whose expiration date is on or before the day\n"
      "(today by default, the machine's local date) and is not none, and whose level\n"
      "is not its expiration level or whose access flags would change, gets\n"
      "level := expiration level,\n"
      "access flags := (access flags | ex-flags on) & ~ex-flags off;\n"
      "the expiration date stays. One batch, undoable. A second run the same day\n"
      "changes nothing.");
  return [options](const BaseOptions& base) {
    ChangeAccess access = OpenForChanges(base, "expire", options->dryRun);
    if (!access.opened()) return FailCommand(access.error);
    LineApplier applier(*access.reader, access.writer.get(), LineRules{});
    const ExpireFields fields;
    const std::optional<Condition>& where = options->where.condition;
    return ChangeChosen(access, applier, "expire", options->quiet,
                        [&](const std::uint8_t* record, std::int32_t index, std::vector<FieldValue>& values) {
                          // The rule goes first and the condition is tried only on records that
                          // expire. A record the condition then turns down has already filled
                          // values, so they count only when the result is true.
                          return Expires(fields, record, options->asOf, values) &&
                                 (!where || where->Matches(record, index));
                        });
  };
}

}  // namespace

const CommandDefinition kExpireCommand = {
    "expire",
    "[--as-of YYYY-MM-DD] [--where EXPR] [--dry-run] [--quiet]",
    "Give callers whose day has come their expiration level and flags.",
    // Examples, for the end of its --help.
    "tarvik expire --dry-run --users users.bin\n"
    "tarvik expire --as-of 2027-02-01 --where 'level < 100' --users users.bin\n",
    DefineExpire,
    Unsettled::settle,
};

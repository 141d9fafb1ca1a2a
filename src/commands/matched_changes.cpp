/*
 * Passes each record that chosen accepts to the applier in record order, until the applier stops
 * or a read fails, then flushes, reports and returns a status.
 */
#include "commands/matched_changes.h"

#include "commands/command_table.h"
#include "commands/progress.h"

int ChangeMatched(ChangeAccess& access, LineApplier& applier, const char* what, bool quiet,
                  const std::function<bool(const std::uint8_t* record, std::int32_t index,
                                           std::vector<FieldValue>& values)>& chosen) {
  RecordReader& reader = *access.reader;
  const bool dryRun = access.writer == nullptr;
  if (dryRun) applier.SayAtMost(kDryRunSaid);
  Progress progress(what, quiet, static_cast<std::uint64_t>(reader.Count()));
  std::vector<FieldValue> values;
  std::string why;
  int failure = kDone;
  for (std::int32_t index = 0; index < reader.Count() && !applier.Stopped(); ++index) {
    const std::uint8_t* record = reader.Get(index, why);
    if (record == nullptr) {
      failure = FailCommand(why);
      break;
    }
    // values is not cleared here between records, so chosen must set whatever differs from its
    // last call.
    if (chosen(record, index, values)) {
      applier.LineRead();
      applier.Apply(0, index, values);
    }
    if (index % 4096 == 0) progress.Update(static_cast<std::uint64_t>(index));
  }
  // Reached after a failed read too, so changes queued before it still go out.
  applier.FlushGroup();
  progress.Finish();
  if (applier.Unsaid() > 0) {
    Out("... and " + Counted(applier.Unsaid(), "more record", "more records") + " (dry run)\n");
  }
  const int status = applier.Status();
  applier.Summarize(kMatchWords);
  // A failed read outranks the applier's own status.
  return failure != kDone ? failure : status;
}

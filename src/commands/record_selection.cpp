/*
 * Turns a choice of records into changes that a LineApplier carries out as one batch.
 * SelectNumbered resolves record numbers to indexes for ChangeEach, while ChangeChosen reads the
 * whole base and asks a callback about each record; ChangeMatching is that pass with a condition
 * as the callback. Both ways of changing hand records to Apply and then call FlushGroup before
 * they ask for the status, since changes may still be waiting in the group.
 */
#include "commands/record_selection.h"

#include <algorithm>

#include "commands/command_table.h"
#include "commands/progress.h"

std::vector<std::int32_t> SelectNumbered(const std::vector<std::string>& numbers, std::int32_t count, int& status) {
  std::vector<std::int32_t> indexes;
  // The highest status wins: a number out of range (1) and a word that is no number (2) in one
  // call give 2.
  int worst = kDone;
  for (const std::string& number : numbers) {
    int refused = kDone;
    const std::int32_t index = RecordArgument(number, count, refused);
    worst = std::max(worst, refused);
    if (index >= 0) indexes.push_back(index);
  }
  // One refused argument empties the whole list. status is set only here, so the caller must start
  // it at kDone.
  if (worst != kDone) {
    status = worst;
    indexes.clear();
  }
  return indexes;
}

int ChangeEach(LineApplier& applier, const std::vector<std::int32_t>& indexes, const std::vector<FieldValue>& values) {
  for (const std::int32_t index : indexes) {
    if (applier.Stopped()) break;
    applier.Apply(0, index, values);
  }
  applier.FlushGroup();
  return applier.Status();
}

int ChangeChosen(ChangeAccess& access, LineApplier& applier, const char* what, bool quiet, const RecordChoice& chosen) {
  RecordReader& reader = *access.reader;
  if (access.writer == nullptr) applier.SayAtMost(kDryRunSaid);
  Progress progress(what, quiet, static_cast<std::uint64_t>(reader.Count()));
  std::vector<FieldValue> values;
  std::string why;
  int failure = kDone;
  for (std::int32_t index = 0; index < reader.Count() && !applier.Stopped(); ++index) {
    const std::uint8_t* record = reader.Get(index, why);
    if (record == nullptr) {
      // The loop ends but the function goes on: records applied before this one are still flushed
      // and summed up, and the failure is returned in place of their status.
      failure = FailCommand(why);
      break;
    }
    if (chosen(record, index, values)) {
      applier.LineRead();
      applier.Apply(0, index, values);
    }
    // Updates come at index 0, 4096, 8192 and so on, whether or not the record was chosen.
    if (index % 4096 == 0) progress.Update(static_cast<std::uint64_t>(index));
  }
  applier.FlushGroup();
  progress.Finish();
  if (applier.Unsaid() > 0) {
    Out("... and " + Counted(applier.Unsaid(), "more record", "more records") + " (dry run)\n");
  }
  const int status = applier.Status();
  applier.Summarize(kMatchWords);
  return failure != kDone ? failure : status;
}

int ChangeMatching(ChangeAccess& access, LineApplier& applier, const char* what, bool quiet, const Condition& where,
                   const std::vector<FieldValue>& values) {
  return ChangeChosen(access, applier, what, quiet,
                      [&](const std::uint8_t* record, std::int32_t index, std::vector<FieldValue>& chosen) {
                        if (!where.Matches(record, index)) return false;
                        // chosen is the one vector ChangeChosen passes to each call, so the values
                        // are copied at the first match and reused after it.
                        if (chosen.empty()) chosen = values;
                        return true;
                      });
}

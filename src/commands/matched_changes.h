// The change of every record a rule chooses, as one batch: set --where,
// expire. Each chosen record goes through the line applier as a line of
// its own would, in record order.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "commands/change_access.h"
#include "commands/line_applier.h"

// How many records' changes a dry run says; the rest it counts.
inline constexpr long kDryRunSaid = 10;

// Goes over every record of the base read through access; for each that
// chosen says yes to (it may fill values for it), applies the values to
// it. Shows the progress (what: the command's name), says the summary
// line (records matched, changed, refused, left as they were) and gives
// the exit status. A dry run says the changes of the first kDryRunSaid
// records changed, and how many more there are.
int ChangeMatched(ChangeAccess& access, LineApplier& applier, const char* what, bool quiet,
                  const std::function<bool(const std::uint8_t* record, std::int32_t index,
                                           std::vector<FieldValue>& values)>& chosen);

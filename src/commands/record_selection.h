// The records a command that changes records works on, and how it changes
// them: the same values put into each, as one batch. set, delete and
// undelete choose their records here, by number or by a condition, and
// expire by its rule.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "store/change_access.h"
#include "commands/line_applier.h"
#include "query/condition.h"

// The records the arguments number (1-based, as on screen), in the order
// given, in a base of count records: their indexes. When any argument is
// refused (each said on stderr): none, and status 1 for a number out of
// range, 2 for an argument that is no number at all.
std::vector<std::int32_t> SelectNumbered(const std::vector<std::string>& numbers, std::int32_t count, int& status);

// Puts values into each of the records through applier, one batch, and
// says what became of each; the exit status.
int ChangeEach(LineApplier& applier, const std::vector<std::int32_t>& indexes, const std::vector<FieldValue>& values);

// How many records' changes a dry run of a change of the records a rule
// chooses says; the rest it counts.
inline constexpr long kDryRunSaid = 10;

// Which records a rule chooses, and with what values: whether record
// (index) is chosen, its values put in values.
using RecordChoice =
    std::function<bool(const std::uint8_t* record, std::int32_t index, std::vector<FieldValue>& values)>;

// Goes over every record of the base read through access, in order, and
// puts the values into each record chosen, as one batch, in the one pass.
// Shows the progress (what: the command's name), says the summary line
// (records matched, changed, refused, left as they were) and gives the
// exit status. A dry run says the changes of the first kDryRunSaid records
// changed, and how many more there are.
int ChangeChosen(ChangeAccess& access, LineApplier& applier, const char* what, bool quiet, const RecordChoice& chosen);
// The same with the records that meet where, the same values in each.
int ChangeMatching(ChangeAccess& access, LineApplier& applier, const char* what, bool quiet, const Condition& where,
                   const std::vector<FieldValue>& values);

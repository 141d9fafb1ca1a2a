// The records a command that changes records works on, and how it changes
// them: the same values put into each, as one batch. set, delete and
// undelete choose their records here, so that another way of choosing them
// serves all three alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/line_applier.h"

// The records the arguments number (1-based, as on screen), in the order
// given, in a base of count records: their indexes. When any argument is
// refused (each said on stderr): none, and status 1 for a number out of
// range, 2 for an argument that is no number at all.
std::vector<std::int32_t> SelectNumbered(const std::vector<std::string>& numbers, std::int32_t count, int& status);

// Puts values into each of the records through applier, one batch, and
// says what became of each; the exit status.
int ChangeEach(LineApplier& applier, const std::vector<std::int32_t>& indexes, const std::vector<FieldValue>& values);

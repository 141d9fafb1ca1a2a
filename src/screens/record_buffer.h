// The record buffer and the user base: a record read into it, the record
// as the user base held it beside it, and whether the two differ.
#pragma once

#include <cstdint>

// Reads record index into the buffer through ReadUser and keeps it as the
// record stored. When the user base holds no record, or the read fails, the
// buffer is blanked and recordMissing set: whatever the host left in it is
// not this record, and may be neither shown nor saved under its number.
void LoadRecord(std::int32_t index);

// Whether the buffer holds changes that the user base has not: it differs
// from the record as last read or written (the default protocol compared
// as the view shows it, so that the view's own '?' is no change). Never
// while the buffer holds no record: it is blank, and so is the copy.
bool BufferChanged();

// Merging a save into what the file holds by then: the editor's record
// (mine) and the file's (theirs), both descended from the record as read
// (base). Each field is merged as a whole: two writers who both changed
// one field conflict even when they changed different bytes of it, so that
// no field ends up holding a value that neither of them wrote. Bytes
// outside the fields are merged one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Fills merged (size bytes); false when both changed one field to
// different values, with the names of all such fields in conflicts.
bool MergeRecords(const std::uint8_t* base, const std::uint8_t* mine, const std::uint8_t* theirs,
                  std::uint8_t* merged, std::size_t size, std::vector<std::string>& conflicts);

// The record's name as stored, up to its terminator: a record whose name
// another program changed holds another caller by now.
std::string StoredName(const std::uint8_t* record);

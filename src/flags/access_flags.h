// The editors of the three 32-flag access sets.
#pragma once

#include <cstdint>

#include "records/user_record.h"
#include "screens/access_flag_view.h"

// The edit line of a set from (column, row), where the set's key letter
// stands: prompt, then every flag's character, set ones in colour 1 and
// clear ones in colour 4.
void DrawAccessEditLine(const AccessFlags& set, int column, int row, char keyLetter, const char* label);
// Toggles flags of set by key until Escape or Enter, then gives the row
// back its record-view form.
void EditAccessFlags(AccessFlags& set, int column, int row, char keyLetter, const char* label);

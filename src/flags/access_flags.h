// The three 32-flag access sets: their display and their editors.
#pragma once

#include <cstdint>

#include "records/user_record.h"

// The character that names flag n (1..32): A..Z, then 1..6.
char AccessFlagCharacter(int n);
// The mask of flag n: bit 32 - n.
std::uint32_t AccessFlagMask(int n);

// Prints the 32 characters of a set at the cursor: set flags by their
// character in colour 1, clear ones as a dash in colour 3.
void ShowAccessFlags(std::uint32_t set);

// The edit line of a set from (column, row), where the set's key letter
// stands: prompt, then every flag's character, set ones in colour 1 and
// clear ones in colour 4.
void DrawAccessEditLine(const AccessFlags& set, int column, int row, char keyLetter, const char* label);
// Toggles flags of set by key until Escape or Enter, then gives the row
// back its record-view form.
void EditAccessFlags(AccessFlags& set, int column, int row, char keyLetter, const char* label);

// How the record view shows one of the three 32-flag access sets.
#pragma once

#include <cstdint>

// The character that names flag n (1..32): A..Z, then 1..6.
char AccessFlagCharacter(int n);
// The mask of flag n: bit 32 - n.
std::uint32_t AccessFlagMask(int n);

// Prints the 32 characters of a set at the cursor: set flags by their
// character in colour 1, clear ones as a dash in colour 3.
void ShowAccessFlags(std::uint32_t set);

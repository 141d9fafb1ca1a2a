#pragma once

#include <cstdint>

// What the view and the password's edit line show in place of the password.
inline constexpr char kPasswordMask[] = "XXXXXXXXXXXXX";

// Prints the top frame line with the record number, the title of the record
// view and of the setup-flags screen alike.
void ShowTitleLine(std::int32_t recordNumber);
// Draws the whole record view for the record in the buffer.
void ShowRecord();

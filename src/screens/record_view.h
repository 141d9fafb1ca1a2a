#pragma once

#include <cstdint>

// What the view and the password's edit line show in place of the password.
inline constexpr char kPasswordMask[] = "XXXXXXXXXXXXX";

// Prints the top frame line with the record number, the title of the record
// view and of the setup-flags screen alike.
void ShowTitleLine(std::int32_t recordNumber);
// Draws the whole record view for the record in the buffer.
void ShowRecord();
// Draws the view's rows again over what covers them (the help box), without
// clearing the screen first: rows 23 to 25 stay as they are.
void RedrawRecordRows();
// The default protocol as the view shows it (and puts it in the buffer):
// a byte that is no letter from 'A' to 'y' becomes '?'.
std::uint8_t ShownProtocol(std::uint8_t protocol);

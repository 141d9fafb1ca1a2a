// The texts of the choice fields, shared by the record view and the keys
// that cycle them. Each setter puts the text of an in-range value into its
// display text and leaves the text as it was for any other value.
#pragma once

#include <cstdint>

void SetSexText(unsigned value);
void SetDateFormatText(unsigned value);
void SetLogLevelText(unsigned value);

// The text of a default-protocol row (0..3) and its letter.
const char* ProtocolText(int row);
char ProtocolLetter(int row);

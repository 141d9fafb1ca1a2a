// Code page 437 for a terminal that speaks neither UTF-8 nor code page 437:
// every glyph as the plain ASCII character nearest to it.
#pragma once

#include <cstdint>

// Printable ASCII as it is; box drawing as + - | = (corners and joints
// '+', single lines '-' and '|', double lines '=' and '|'); shades and
// blocks as '#'; accented letters as their base letter, other letters as
// the Latin letter they look or sound like; the rest as '?'. Never a
// control byte: a blank glyph is a space.
char AsciiGlyph(std::uint8_t byte);

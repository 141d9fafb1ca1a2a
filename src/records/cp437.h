// Code page 437: the glyph of every byte as a Unicode character, and back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How the terminal is sent the glyphs: as Unicode in UTF-8, as the code
// page 437 bytes themselves, as the nearest plain ASCII character, or as
// plain ASCII with the lines drawn in the terminal's own alternate
// character set (acs).
enum class Charset { utf8, cp437, ascii, acs };

// The Unicode code point of the glyph that byte shows (0x00..0x1F and 0x7F
// as their graphic glyphs, 0x00 as a blank).
char32_t Cp437ToUnicode(std::uint8_t byte);
// The byte whose glyph is codePoint, if code page 437 has one.
std::optional<std::uint8_t> UnicodeToCp437(char32_t codePoint);
// Appends codePoint to text as UTF-8.
void AppendUtf8(std::string& text, char32_t codePoint);

// Reading UTF-8, a lead byte and then its continuation bytes (each 10xxxxxx,
// six bits of the code point): how many continuation bytes follow lead (0
// for ASCII), and the lead's own bits of the code point in leadBits; -1 for
// a byte that begins no character (a continuation byte, C0, C1, F5 to FF).
int Utf8Continuations(std::uint8_t lead, char32_t& leadBits);
// Whether point, decoded from a lead and `continuations` continuation
// bytes, is a character written in its shortest form: not overlong (E0 83 A9
// for U+00E9), no UTF-16 surrogate (U+D800 to U+DFFF), at most U+10FFFF.
bool IsShortestUtf8(char32_t point, int continuations);
// The length of the well-formed UTF-8 character at text[at], its code point
// in codePoint; 0 when none begins there (a stray byte, a character cut
// short, or one not in its shortest form).
std::size_t Utf8CharacterAt(std::string_view text, std::size_t at, char32_t& codePoint);

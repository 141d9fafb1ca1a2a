// Whole texts between code page 437 bytes and UTF-8: a record's texts as
// scripts read and write them, and a script's text as a screen shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Code page 437 bytes (up to a zero byte or size) as UTF-8.
std::string Cp437ToUtf8(const std::uint8_t* bytes, std::size_t size);
// The same appended to out.
void AppendCp437AsUtf8(std::string& out, const std::uint8_t* bytes, std::size_t size);
// UTF-8 text as code page 437 bytes; false with why set when the text is
// not UTF-8 or holds a character that code page 437 has not.
bool Utf8ToCp437(std::string_view text, std::string& bytes, std::string& why);
// UTF-8 text as code page 437 bytes for a screen, never refused: a
// character that code page 437 has not, U+0000 and each byte that is not
// UTF-8 as '?', and "…" as "...".
std::string Utf8ToCp437Shown(std::string_view text);

// Text in columns, as the text forms of show, list, fields and history
// line their values up.
#pragma once

#include <cstddef>
#include <string>

// text, padded with blanks to width characters.
std::string Padded(std::string text, std::size_t width);
// text with blanks before it to width bytes.
std::string RightAligned(const std::string& text, std::size_t width);
// text as at most width characters: a longer one keeps its first width - 1
// and ends in "…".
std::string Cut(const std::string& text, std::size_t width);

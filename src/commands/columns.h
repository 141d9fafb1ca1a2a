// Text in columns, as the text forms of show, list, fields and history
// line their values up.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// text, padded with blanks to width characters.
std::string Padded(std::string text, std::size_t width);
// text with blanks before it to width bytes.
std::string RightAligned(const std::string& text, std::size_t width);
// text broken into lines of at most width characters between words (a
// word longer than that on a line of its own); a line of text that begins
// with a blank (an example) is kept as it is. Lines end in "\n" but the
// last; after the first, each begins with indent blanks.
std::string Wrapped(std::string_view text, std::size_t width, std::size_t indent = 0);
// text as at most width characters: a longer one keeps its first width - 1
// and ends in "…".
std::string Cut(const std::string& text, std::size_t width);

// JSON strings written as nlohmann's serializer writes them (its dump()),
// byte for byte, without making a value first: a quotation mark, a reverse
// solidus and the controls below U+0020 escaped (\b \t \n \f \r by their
// letters, the rest as \u00xx in small hex digits), every other character
// as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Whether a JSON string of text would escape any of its bytes.
bool NeedsJsonEscape(std::string_view text);
// Appends utf8 (well-formed UTF-8) to out as a quoted JSON string.
void AppendJsonString(std::string& out, std::string_view utf8);
// Appends code page 437 bytes (up to a zero byte or size) to out as the
// quoted JSON string of their UTF-8 text: what AppendJsonString gives for
// Cp437ToUtf8 of them.
void AppendCp437AsJsonString(std::string& out, const std::uint8_t* bytes, std::size_t size);
// Whether a line of JSON holds more than most values, as its commas and
// openings of arrays and objects outside strings tell (the object of the
// line counted for the first value in it): looked at before a parser that
// takes memory for each value is given a long line.
bool HoldsMoreJsonValues(std::string_view line, std::size_t most);

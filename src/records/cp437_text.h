// Whole texts between code page 437 bytes and UTF-8: a record's texts as
// scripts read and write them, and a script's text as a screen shows it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Code page 437 bytes (up to a zero byte or size) as UTF-8.
std::string Cp437ToUtf8(const std::uint8_t* bytes, std::size_t size);
// The same appended to out.
void AppendCp437AsUtf8(std::string& out, const std::uint8_t* bytes, std::size_t size);

// How each code page 437 byte of a text is written: its glyph's bytes in
// some form, and whether it is plain, one of the bytes that go as they
// are (printable ASCII, the bulk of most texts, copied a run at a time).
struct Cp437Glyphs {
  struct Glyph {
    std::uint8_t size;
    char bytes[7];
  };
  std::array<Glyph, 256> glyphs{};
  std::array<bool, 256> plain{};
};
// The UTF-8 form of every glyph, the plain bytes 0x20 to 0x7E.
const Cp437Glyphs& Utf8Glyphs();
// Code page 437 bytes (up to a zero byte or size) appended to out, each in
// the form glyphs gives.
void AppendCp437Through(std::string& out, const std::uint8_t* bytes, std::size_t size, const Cp437Glyphs& glyphs);
// UTF-8 text as code page 437 bytes; false with why set when the text is
// not UTF-8 or holds a character that code page 437 has not.
bool Utf8ToCp437(std::string_view text, std::string& bytes, std::string& why);
// UTF-8 text as code page 437 bytes for a screen, never refused: a
// character that code page 437 has not, U+0000 and each byte that is not
// UTF-8 as '?', and "…" as "...".
std::string Utf8ToCp437Shown(std::string_view text);

// A record's text as the screens show it. The output stream takes some
// bytes as codes (colours 0x01..0x07, 0x0A next line, 0x0C clear, 0x0D
// column 1); a caller's alias must never act as one, so the screens show
// every such byte of a record text as a visible stand-in of one column.
// The record keeps its bytes.
#pragma once

#include <cstddef>

// What a code byte of a record text shows as: code page 437's small square.
inline constexpr char kCodeStandIn = '\xFE';

// Whether the output stream takes byte as a code rather than a glyph.
constexpr bool IsScreenCode(unsigned char byte) {
  return (byte >= 0x01 && byte <= 0x07) || byte == 0x0A || byte == 0x0C || byte == 0x0D;
}

// Copies the text of a field of size bytes (up to its terminator, or the
// whole field when it has none) into out, which holds size + 1 bytes, with
// every code byte replaced by kCodeStandIn.
void CopyShownText(char* out, const char* field, std::size_t size);

// A field's text made fit to print: Print("%-32.32s", ShownText(name).text).
// The copy lives until the end of the statement that makes it.
template <std::size_t N>
struct ShownText {
  explicit ShownText(const char (&field)[N]) { CopyShownText(text, field, N); }
  char text[N + 1];
};

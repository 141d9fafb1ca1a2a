// Helpers for the flag and field editor tests: the expected cells of a row
// built piece by piece, and a comparison that names the first cell that
// differs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/screen.h"
#include "module_support.h"
#include "test_host.h"

// The text and colours of a stretch of a row, one colour digit per cell.
struct RowCells {
  std::string text;
  std::string colours;

  RowCells& Add(std::string_view piece, char colour) {
    text += piece;
    colours.append(piece.size(), colour);
    return *this;
  }
  RowCells& Append(const RowCells& more) {
    text += more.text;
    colours += more.colours;
    return *this;
  }
  RowCells& Blanks(std::size_t count, char colour) { return Add(std::string(count, ' '), colour); }
};

// The glyph bytes of a row as something a failure message can show: the
// frame characters as ASCII stand-ins, other high bytes as '?'.
inline std::string Printable(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case 0xC9: case 0xBB: case 0xC8: case 0xBC: out += '+'; break;
      case 0xCD: out += '='; break;
      case 0xBA: out += '|'; break;
      default: out += (byte >= 0x20 && byte < 0x7F) ? c : '?';
    }
  }
  return out;
}

// Whether the cells from (first, row) on show expected, glyph and colour.
inline testing::AssertionResult RowShows(const Screen& screen, int row, int first, const RowCells& expected) {
  const int last = first + static_cast<int>(expected.text.size()) - 1;
  const std::string text = Cells(screen, row, first, last);
  const std::string colours = Colours(screen, row, first, last);
  for (std::size_t i = 0; i < expected.text.size(); ++i) {
    if (text[i] != expected.text[i] || colours[i] != expected.colours[i]) {
      return testing::AssertionFailure()
             << "row " << row << ", column " << first + static_cast<int>(i) << " differs\n"
             << "  expected text    \"" << Printable(expected.text) << "\"\n"
             << "  actual text      \"" << Printable(text) << "\"\n"
             << "  expected colours \"" << expected.colours << "\"\n"
             << "  actual colours   \"" << colours << "\"";
    }
  }
  return testing::AssertionSuccess();
}

// Whether a row shows the same cells on two screens, columns first..last.
inline testing::AssertionResult SameCells(const Screen& a, const Screen& b, int row, int first, int last) {
  if (Cells(a, row, first, last) == Cells(b, row, first, last) &&
      Colours(a, row, first, last) == Colours(b, row, first, last)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "row " << row << " differs\n  \""
                                     << Printable(Cells(a, row, first, last)) << "\" "
                                     << Colours(a, row, first, last) << "\n  \""
                                     << Printable(Cells(b, row, first, last)) << "\" "
                                     << Colours(b, row, first, last);
}

// The key letters the edit overlay puts beside the fields: column, row,
// letter, colour.
struct OverlayLetter {
  int column, row;
  char glyph;
  char colour;
};

inline const std::vector<OverlayLetter> kOverlayLetters = {
    {2, 2, 'A', '2'},   {49, 2, 'B', '2'},  {2, 3, 'C', '2'},   {49, 3, 'D', '2'},  {2, 4, 'E', '2'},
    {49, 4, 'F', '2'},  {2, 5, 'G', '2'},   {49, 5, 'H', '2'},  {2, 6, 'I', '2'},   {49, 6, 'J', '2'},
    {2, 7, 'K', '2'},   {49, 7, 'L', '2'},  {2, 8, 'M', '2'},   {2, 9, 'N', '2'},   {2, 10, 'O', '2'},
    {49, 10, 'P', '2'}, {2, 11, 'Q', '2'},  {49, 11, 'R', '2'}, {2, 12, 'S', '2'},  {49, 12, 'T', '3'},
    {2, 13, 'U', '2'},  {49, 13, 'V', '2'}, {2, 14, 'W', '2'},  {49, 14, 'X', '2'}, {2, 15, 'Y', '2'},
    {49, 15, 'Z', '2'}, {2, 16, '1', '2'},  {49, 16, '2', '2'}, {2, 17, '3', '2'},
};

// Whether every overlay letter stands on its cell, in its colour.
inline testing::AssertionResult ShowsOverlayLetters(const Screen& screen) {
  for (const OverlayLetter& l : kOverlayLetters) {
    const Cell& cell = screen.At(l.column, l.row);
    if (cell.glyph != static_cast<std::uint8_t>(l.glyph) || cell.colour != l.colour - '0') {
      return testing::AssertionFailure() << "letter " << l.glyph << " is not at column " << l.column << ", row "
                                         << l.row;
    }
  }
  return testing::AssertionSuccess();
}

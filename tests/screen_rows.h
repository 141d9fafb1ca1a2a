// Helpers for the flag and field editor tests: the expected cells of a row
// built piece by piece, and a comparison that names the first cell that
// differs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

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


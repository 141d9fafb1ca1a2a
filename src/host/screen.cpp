/*
 * Keeps the cell grid, cursor and colour that the module's output acts on. Write sorts each byte
 * into a colour change, a control or a glyph; PutGlyph and LineFeed move the cursor on and scroll
 * at the last row. One call may raise the version more than once, so compare it for difference
 * only.
 */
#include "host/screen.h"

#include <algorithm>

Screen::Screen() { Clear(); }

void Screen::Write(std::string_view bytes) {
  for (char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte >= 0x01 && byte <= 0x07) {
      colour_ = byte;
    } else if (byte == 0x0C) {
      Clear();
    } else if (byte == 0x0A) {
      LineFeed();
    } else if (byte == 0x0D) {
      column_ = 0;
    } else {
      PutGlyph(byte);
    }
  }
  ++version_;
}

void Screen::PutGlyph(std::uint8_t glyph) {
  // The wrap waits for the next glyph: filling row 25 up to column 80 scrolls nothing until one
  // more glyph comes.
  if (column_ == kScreenColumns) LineFeed();
  cells_[static_cast<std::size_t>(row_ * kScreenColumns + column_)] =
      Cell{glyph, static_cast<std::uint8_t>(colour_)};
  ++column_;
  ++version_;
}

void Screen::LineFeed() {
  column_ = 0;
  if (row_ == kScreenRows - 1) {
    ScrollUp();
  } else {
    ++row_;
  }
}

void Screen::ScrollUp() {
  // Copying forward works on these overlapping ranges because the destination starts first.
  std::copy(cells_.begin() + kScreenColumns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kScreenColumns, cells_.end(), Cell{});
}

void Screen::GotoXY(int column, int row) {
  column_ = std::clamp(column, 1, kScreenColumns) - 1;
  row_ = std::clamp(row, 1, kScreenRows) - 1;
  ++version_;
}

void Screen::SetColour(int colour) {
  if (colour >= 1 && colour <= 7) colour_ = colour;
  ++version_;
}

void Screen::Clear() {
  cells_.fill(Cell{});
  column_ = 0;
  row_ = 0;
  ++version_;
}

void Screen::CursorLeft() {
  // With a wrap pending 80 becomes 79, so the next glyph overwrites the one in column 80.
  if (column_ > 0) --column_;
  ++version_;
}

void Screen::SetCell(int column, int row, Cell cell) {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return;
  cells_[static_cast<std::size_t>((row - 1) * kScreenColumns + (column - 1))] = cell;
  ++version_;
}

std::string Screen::RowText(int row) const {
  std::string text;
  text.reserve(kScreenColumns);
  for (int column = 1; column <= kScreenColumns; ++column) {
    text.push_back(static_cast<char>(At(column, row).glyph));
  }
  return text;
}

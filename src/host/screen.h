// The virtual 80x25 screen: a grid of cells, each a code page 437 glyph and
// a colour code, written the way the module's output stream says.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

struct Cell {
  std::uint8_t glyph = ' ';
  std::uint8_t colour = 7;
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  Screen();

  // Interprets the module's output stream: 0x01..0x07 select a colour,
  // 0x0C clears and homes, 0x0A goes to column 1 of the next row, 0x0D to
  // column 1 of this row; every other byte is a glyph in a cell. Output past
  // column 80 wraps and past row 25 scrolls.
  void Write(std::string_view bytes);
  // Writes one glyph at the cursor, whatever its byte value.
  void PutGlyph(std::uint8_t glyph);
  void GotoXY(int column, int row);  // 1-based, clamped to the screen
  void SetColour(int colour);        // 1..7; others are ignored
  void Clear();                      // blanks in colour 7, cursor home
  // Moves the cursor one column left, if it is not at column 1.
  void CursorLeft();
  // Puts cell at column, row (1-based, on the screen), glyph and colour as
  // given; the cursor and the current colour stay where they are.
  void SetCell(int column, int row, Cell cell);

  const Cell& At(int column, int row) const {  // 1-based
    return cells_[static_cast<std::size_t>((row - 1) * kScreenColumns + (column - 1))];
  }
  // The cursor as a terminal shows it: after a write into column 80 it
  // stays on column 80 until the next glyph wraps.
  int CursorColumn() const { return column_ < kScreenColumns ? column_ + 1 : kScreenColumns; }
  int CursorRow() const { return row_ + 1; }
  bool WrapPending() const { return column_ == kScreenColumns; }
  int Colour() const { return colour_; }

  // Whether every cell holds the same glyph in the same colour as other's.
  bool SameCells(const Screen& other) const { return cells_ == other.cells_; }
  // The 80 glyphs of a row as bytes, for tests and diagnostics.
  std::string RowText(int row) const;
  // Bumped on every change of a cell, the cursor or the colour.
  std::uint64_t Version() const { return version_; }

 private:
  void LineFeed();
  void ScrollUp();

  std::array<Cell, kScreenColumns * kScreenRows> cells_;
  int column_ = 0;  // 0..80; 80 means a wrap is pending
  int row_ = 0;     // 0..24
  int colour_ = 7;
  std::uint64_t version_ = 0;
};

// The screen writer driven by any mix of writes, glyphs, cursor moves,
// colours, clears and cells put in place: the cursor stays on the screen, every cell keeps a
// colour of 1..7, and a glyph lands where the cursor stood.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "host/screen.h"

namespace {

void CheckCursor(const Screen& screen) {
  Check(screen.CursorColumn() >= 1 && screen.CursorColumn() <= kScreenColumns);
  Check(screen.CursorRow() >= 1 && screen.CursorRow() <= kScreenRows);
  Check(screen.Colour() >= 1 && screen.Colour() <= 7);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Screen screen;
  std::size_t i = 0;
  auto next = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };
  while (i < size) {
    const std::uint8_t op = next();
    const std::uint64_t version = screen.Version();
    switch (op % 7) {
      case 0: {  // a write of the next op / 7 bytes
        std::size_t count = op / 7u;
        if (count > size - i) count = size - i;
        screen.Write(std::string_view(reinterpret_cast<const char*>(data + i), count));
        i += count;
        break;
      }
      case 1: {  // a cursor move anywhere, off the screen too
        const int column = static_cast<std::int8_t>(next()) * 3;
        const int row = static_cast<std::int8_t>(next());
        screen.GotoXY(column, row);
        Check(screen.CursorColumn() == (column < 1 ? 1 : column > kScreenColumns ? kScreenColumns : column));
        Check(screen.CursorRow() == (row < 1 ? 1 : row > kScreenRows ? kScreenRows : row));
        Check(!screen.WrapPending());
        break;
      }
      case 2: {
        const int colour = static_cast<std::int8_t>(next());
        const int before = screen.Colour();
        screen.SetColour(colour);
        Check(screen.Colour() == (colour >= 1 && colour <= 7 ? colour : before));
        break;
      }
      case 3: {  // a glyph lands at the cursor, or at the start of the next row
        const std::uint8_t glyph = next();
        int column = screen.CursorColumn();
        int row = screen.CursorRow();
        if (screen.WrapPending()) {
          column = 1;
          if (row < kScreenRows) ++row;
        }
        screen.PutGlyph(glyph);
        const Cell expected{glyph, static_cast<std::uint8_t>(screen.Colour())};
        Check(screen.At(column, row) == expected);
        break;
      }
      case 4:
        screen.CursorLeft();
        break;
      case 6: {  // a cell put anywhere, off the screen too: the cursor stays
        const int column = static_cast<std::int8_t>(next());
        const int row = static_cast<std::int8_t>(next());
        const Cell cell{next(), static_cast<std::uint8_t>(1 + next() % 7)};
        const int cursorColumn = screen.CursorColumn();
        const int cursorRow = screen.CursorRow();
        const bool pending = screen.WrapPending();
        screen.SetCell(column, row, cell);
        Check(screen.CursorColumn() == cursorColumn && screen.CursorRow() == cursorRow);
        Check(screen.WrapPending() == pending);
        if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) {
          Check(screen.Version() == version);  // nothing changed
          continue;
        }
        Check(screen.At(column, row) == cell);
        break;
      }
      case 5:
        screen.Clear();
        Check(screen.CursorColumn() == 1 && screen.CursorRow() == 1);
        Check(screen.At(kScreenColumns, kScreenRows) == Cell{});
        break;
    }
    Check(screen.Version() > version);
    CheckCursor(screen);
  }
  for (int row = 1; row <= kScreenRows; ++row) {
    Check(screen.RowText(row).size() == static_cast<std::size_t>(kScreenColumns));
    for (int column = 1; column <= kScreenColumns; ++column) {
      const int colour = screen.At(column, row).colour;
      Check(colour >= 1 && colour <= 7);
    }
  }
  return 0;
}

#include "host/renderer.h"

#include <cstdio>
#include <utility>

Renderer::Renderer(Charset charset, Sink sink) : charset_(charset), sink_(std::move(sink)) {}

void Renderer::AppendGlyph(std::string& out, std::uint8_t glyph) const {
  if (charset_ == Charset::utf8) {
    AppendUtf8(out, Cp437ToUnicode(glyph));
  } else if (glyph < 0x20 || glyph == 0x7F) {
    // A control byte would be taken as a command by the terminal.
    out.push_back('?');
  } else {
    out.push_back(static_cast<char>(glyph));
  }
}

// A whole repaint on every flush: home, every cell, then the cursor.
void Renderer::Flush(const Screen& screen) {
  std::string out = "\x1b[?25l\x1b[H";
  int colour = -1;
  for (int row = 1; row <= kScreenRows; ++row) {
    char move[32];
    std::snprintf(move, sizeof move, "\x1b[%d;1H", row);
    out += move;
    const int lastColumn = row == kScreenRows ? kScreenColumns - 1 : kScreenColumns;
    for (int column = 1; column <= lastColumn; ++column) {
      const Cell& cell = screen.At(column, row);
      if (cell.colour != colour) {
        colour = cell.colour;
        char sgr[32];
        std::snprintf(sgr, sizeof sgr, "\x1b[0;1;3%d;40m", colour);
        out += sgr;
      }
      AppendGlyph(out, cell.glyph);
    }
  }
  char cursor[48];
  std::snprintf(cursor, sizeof cursor, "\x1b[%d;%dH\x1b[?25h", screen.CursorRow(), screen.CursorColumn());
  out += cursor;
  sink_(out);
  valid_ = true;
}

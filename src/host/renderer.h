// Brings the virtual screen to a real terminal as ANSI output.
//
// The renderer remembers what the terminal shows (every cell, the cursor,
// the colour last selected) and each flush sends only the cells that
// changed, reaching them with the cheapest cursor moves and colour changes.
// The whole screen is painted only on the first flush, on the flush after
// Invalidate(), and when clearing and painting happens to be shorter.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "records/cp437.h"
#include "host/host.h"
#include "host/line_drawing.h"
#include "host/screen.h"

class Renderer : public Display {
 public:
  // Where the terminal's bytes go (a tty, a socket, a test's buffer).
  using Sink = std::function<void(std::string_view)>;

  // The acs charset draws the lines with drawing, the terminal's own
  // alternate character set; without one it is the ascii charset.
  Renderer(Charset charset, Sink sink, std::optional<LineDrawing> drawing = std::nullopt);

  // Sends what the terminal needs to show screen: cells, colours, cursor.
  void Flush(const Screen& screen) override;
  // The next flush repaints the whole screen.
  void Invalidate() override { valid_ = false; }

  // The bytes that show one glyph, and whether they are sent in the
  // terminal's alternate character set.
  struct GlyphBytes {
    char bytes[4];
    std::uint8_t length;
    bool alternate;
  };
  using GlyphTable = std::array<GlyphBytes, 256>;

 private:
  // Whether the terminal's alternate character set is on.
  enum class Alternate : std::uint8_t { off, on, unknown };
  // Where the terminal's cursor is, as far as the renderer knows it.
  enum class CursorState {
    known,    // at column, row
    unknown,  // only an absolute move is safe
  };
  struct TerminalState {
    CursorState cursor = CursorState::unknown;
    int column = 1;  // 1-based
    int row = 1;
    int colour = 0;  // the foreground selected, 1..7; 0 while not known
    Alternate alternate = Alternate::unknown;
  };
  // Works out the bytes of one flush.
  class Painter;

  // The bytes that clear the terminal and paint every cell of screen that
  // is not blank, into out; returns the terminal's state after them.
  TerminalState Repaint(const Screen& screen, TerminalState state, std::string& out);
  // The bytes that paint the rows that differ from what the terminal shows.
  TerminalState Update(const Screen& screen, std::string& out);
  // Sends bytes and takes screen as what the terminal now shows.
  void Send(const Screen& screen, std::string& bytes, bool hideCursor, TerminalState after);

  std::optional<LineDrawing> drawing_;
  GlyphTable glyphs_;
  Sink sink_;
  bool valid_ = false;
  // What the terminal shows, row by row, and its cursor and colour.
  std::array<Cell, kScreenColumns * kScreenRows> shown_{};
  TerminalState terminal_;
  // Scratch buffers, kept to spare allocations on every flush.
  std::string update_;
  std::string repaint_;
  std::string trial_;
  std::string best_;
};

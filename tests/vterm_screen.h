// A terminal emulator we did not write (libvterm), 80x25, fed with the bytes
// the renderer sends, to check that they put the virtual screen on a real
// terminal.
#pragma once

#include <string>
#include <string_view>

#include "host/screen.h"

struct VTerm;
struct VTermScreen;

class VtermScreen {
 public:
  // utf8: whether the terminal decodes UTF-8 (else it takes single bytes).
  explicit VtermScreen(bool utf8 = true);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void Feed(std::string_view bytes);

  // Empty when the terminal shows what screen holds: every cell's glyph
  // (as its Unicode character; blank cells as blank) and, for cells that
  // are not blank, colour code n as bold foreground n on black; the cursor
  // at the screen's cursor and visible; nothing scrolled off. Otherwise the
  // first differences, one per line.
  std::string Differences(const Screen& screen) const;

  // The character of a cell (1-based), 0 for a cell never written or erased.
  char32_t CharAt(int column, int row) const;
  // The foreground colour index of a cell, -1 if it is not an indexed one.
  int ColourAt(int column, int row) const;
  int CursorColumn() const;
  int CursorRow() const;

  // Lines the terminal scrolled off its top.
  int scrolledLines = 0;
  bool cursorVisible = true;

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

// bytes with control bytes written as \xNN, for failure messages.
std::string Escaped(std::string_view bytes, std::size_t limit = 600);

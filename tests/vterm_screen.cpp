/*
 * Runs bytes through a libvterm terminal held in memory and compares the resulting grid with a
 * Screen. Input goes in through Feed; libvterm updates its cells and cursor and, during that call,
 * reports scrolled lines and cursor visibility through callbacks that write to the object's public
 * fields. Differences then reads both the grid and those fields, so it reflects everything fed
 * since construction. Positions are 1-based outside and 0-based in libvterm.
 */
#include "vterm_screen.h"

#include <vterm.h>

#include <cstdio>

#include "records/cp437.h"

namespace {

int PushLine(int /*cols*/, const VTermScreenCell* /*cells*/, void* user) {
  ++static_cast<VtermScreen*>(user)->scrolledLines;
  return 1;
}

int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
  if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<VtermScreen*>(user)->cursorVisible = value->boolean != 0;
  return 1;
}

// libvterm keeps a pointer to this table, not a copy, so it needs static lifetime.
const VTermScreenCallbacks kCallbacks = [] {
  VTermScreenCallbacks callbacks{};
  callbacks.sb_pushline = PushLine;
  callbacks.settermprop = SetTermProp;
  return callbacks;
}();

}  // namespace

// The callbacks go in before the reset, so properties the reset sets already reach this object.
// They hold `this`, which is why the class can't be copied.
VtermScreen::VtermScreen(bool utf8) : vt_(vterm_new(kScreenRows, kScreenColumns)) {
  vterm_set_utf8(vt_, utf8 ? 1 : 0);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &kCallbacks, this);
  vterm_screen_reset(screen_, 1);
}

// Also frees the screen obtained from vt_, so screen_ needs no release of its own.
VtermScreen::~VtermScreen() { vterm_free(vt_); }

void VtermScreen::Feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

char32_t VtermScreen::CharAt(int column, int row) const {
  // Column 80, row 25 becomes libvterm row 24, col 79.
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  return cell.chars[0];
}

int VtermScreen::ColourAt(int column, int row) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  return VTERM_COLOR_IS_INDEXED(&cell.fg) ? cell.fg.indexed.idx : -1;
}

int VtermScreen::CursorColumn() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

int VtermScreen::CursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

std::string VtermScreen::Differences(const Screen& screen) const {
  std::string differences;
  int count = 0;
  // Keeps the first eight differences. Cells are noted before cursor and scrolling, so eight bad
  // cells leave those out of the text.
  auto note = [&](int column, int row, const std::string& what) {
    if (++count > 8) return;
    char where[32];
    std::snprintf(where, sizeof where, "(%d,%d): ", column, row);
    differences += where + what + "\n";
  };
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell& want = screen.At(column, row);
      const char32_t expected = Cp437ToUnicode(want.glyph);
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
      const char32_t shown = cell.chars[0];
      char text[160];
      // An erased cell reads as 0 and a written space as U+0020; both pass, and colours aren't
      // compared.
      if (expected == U' ') {
        if (shown != 0 && shown != U' ') {
          std::snprintf(text, sizeof text, "blank expected, U+%04X shown", static_cast<unsigned>(shown));
          note(column, row, text);
        }
        continue;
      }
      // A combining mark in chars[1] or a double-width character fails even when the first code
      // point matches.
      if (shown != expected || cell.chars[1] != 0 || cell.width != 1) {
        std::snprintf(text, sizeof text, "U+%04X expected, U+%04X (width %d) shown", static_cast<unsigned>(expected),
                      static_cast<unsigned>(shown), cell.width);
        note(column, row, text);
        continue;
      }
      const bool colourRight = VTERM_COLOR_IS_INDEXED(&cell.fg) && cell.fg.indexed.idx == want.colour;
      // Black must be palette index 0; an RGB black fails and prints as -1.
      const bool backgroundBlack = VTERM_COLOR_IS_INDEXED(&cell.bg) && cell.bg.indexed.idx == 0;
      if (!colourRight || !backgroundBlack || cell.attrs.bold != 1) {
        std::snprintf(text, sizeof text, "colour %d expected, fg %d bg %d bold %d shown", want.colour,
                      VTERM_COLOR_IS_INDEXED(&cell.fg) ? cell.fg.indexed.idx : -1,
                      VTERM_COLOR_IS_INDEXED(&cell.bg) ? cell.bg.indexed.idx : -1, cell.attrs.bold);
        note(column, row, text);
      }
    }
  }
  if (CursorColumn() != screen.CursorColumn() || CursorRow() != screen.CursorRow()) {
    note(screen.CursorColumn(), screen.CursorRow(),
         "cursor expected here, shown at (" + std::to_string(CursorColumn()) + "," + std::to_string(CursorRow()) +
             ")");
  }
  if (!cursorVisible) note(screen.CursorColumn(), screen.CursorRow(), "cursor hidden");
  if (scrolledLines != 0) note(0, 0, std::to_string(scrolledLines) + " lines scrolled off");
  return differences;
}

std::string Escaped(std::string_view bytes, std::size_t limit) {
  std::string text;
  for (char c : bytes) {
    // Tested before each append, so the result can pass the limit: at 599 of 600, an escape makes
    // 603 and the dots 606.
    if (text.size() >= limit) {
      text += "...";
      break;
    }
    // Where char is signed, bytes from 0x80 up would be negative and count as control bytes;
    // unsigned, they pass through and UTF-8 stays intact.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      text += hex;
    } else {
      text.push_back(c);
    }
  }
  return text;
}

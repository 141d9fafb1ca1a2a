#include "host/renderer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "host/ansi_sequences.h"
#include "host/ascii_glyphs.h"
#include "host/line_drawing.h"

// The terminal is driven with a small set of sequences that ANSI terminals
// from xterm to BBS terminals share: CUP, CUU/CUD/CUF/CUB, CR and BS to
// move, SGR for colour, ED and EL to erase, and DECAWM around the one write
// that could otherwise scroll (the last cell of the screen). Line feeds are
// never sent: whether the terminal turns them into CR LF is not ours to know.
// A terminal's alternate character set, where it draws the lines, is on
// only while line glyphs are written, and off again at the end of every
// flush.

namespace {

constexpr int kCells = kScreenColumns * kScreenRows;

using GlyphBytes = Renderer::GlyphBytes;
using GlyphTable = Renderer::GlyphTable;

GlyphTable MakeGlyphTable(Charset charset, const std::optional<LineDrawing>& drawing) {
  GlyphTable table{};
  for (int byte = 0; byte < 256; ++byte) {
    std::string text;
    const auto glyph = static_cast<std::uint8_t>(byte);
    // What the terminal's alternate set shows this glyph with, if anything.
    const char line =
        charset == Charset::acs && drawing ? drawing->glyphs[static_cast<unsigned char>(Vt100GlyphOf(glyph))] : '\0';
    if (charset == Charset::utf8) {
      AppendUtf8(text, Cp437ToUnicode(glyph));
    } else if (line != '\0') {
      text.push_back(line);
    } else if (charset == Charset::ascii || charset == Charset::acs) {
      text.push_back(AsciiGlyph(glyph));
    } else if (glyph == 0x00) {
      text.push_back(' ');  // its glyph is a blank
    } else if (glyph < 0x20 || glyph == 0x7F) {
      // The terminal would take this byte as a command.
      text.push_back('?');
    } else {
      text.push_back(static_cast<char>(glyph));
    }
    GlyphBytes& entry = table[static_cast<std::size_t>(byte)];
    std::memcpy(entry.bytes, text.data(), text.size());
    entry.length = static_cast<std::uint8_t>(text.size());
    entry.alternate = line != '\0';
  }
  return table;
}

// A blank looks the same in every colour: the background is always black.
bool IsBlank(const Cell& cell) { return cell.glyph == ' ' || cell.glyph == 0x00; }

bool LooksSame(const Cell& a, const Cell& b) { return a == b || (IsBlank(a) && IsBlank(b)); }

constexpr char kEraseLine[] = "\x1b[K";
constexpr int kEraseLineLength = 3;
constexpr char kClearScreen[] = "\x1b[H\x1b[2J";
constexpr int kClearScreenLength = 7;
constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kAutoWrapOff[] = "\x1b[?7l";
constexpr char kAutoWrapOn[] = "\x1b[?7h";
// Above this many bytes a flush hides the cursor while it draws, so the
// cursor is not seen running over the screen.
constexpr std::size_t kHideCursorAbove = 1024;
// How many places in a row to try erasing from.
constexpr int kMostEraseTrials = 6;
// Writing through more unchanged cells than this never beats a move.
constexpr int kLongestWriteThrough = 12;

// How the cursor gets from one column to another on its row.
enum class Horizontal { none, carriageReturn, forward, backspaces, back, returnForward };

}  // namespace

class Renderer::Painter {
 public:
  Painter(const GlyphTable& glyphs, const std::optional<LineDrawing>& drawing, const Screen& want,
          const Cell* before, TerminalState start, std::string& trial, std::string& best)
      : state(start),
        glyphs_(glyphs),
        drawing_(drawing ? &*drawing : nullptr),
        want_(want),
        before_(before),
        trial_(trial),
        best_(best) {}

  // Sends the changes of one row.
  void PaintRow(int row, std::string& out);
  // Puts the terminal's cursor on (column, row), where the screen has it.
  void PlaceCursor(int column, int row, std::string& out) { MoveTo(column, row, out); }
  // Switches the alternate character set off, if it is on.
  void LeaveAlternate(std::string& out) {
    if (state.alternate != Alternate::on) return;
    out += drawing_->leave;
    state.alternate = Alternate::off;
  }

  TerminalState state;

 private:
  const Cell& Want(int column, int row) const { return want_.At(column, row); }
  const Cell& Before(int column, int row) const {
    return before_[(row - 1) * kScreenColumns + (column - 1)];
  }

  void PaintChanges(int row, const int* columns, int count, std::string& out);
  void PutCell(int column, int row, std::string& out);
  // What cell needs selected before its glyph, from colour and alternate
  // (which are then what the terminal has): its colour, and the alternate
  // set on or off. A blank needs neither: it shows alike in every colour,
  // in the set or out of it. Appends the bytes to out, when given; returns
  // how many they are.
  int Selection(const Cell& cell, int& colour, Alternate& alternate, std::string* out) const {
    if (IsBlank(cell)) return 0;
    int length = 0;
    if (cell.colour != colour) {
      length += colour == 0 ? kFullSgrLength : kShortSgrLength;
      if (out != nullptr) AppendSgr(*out, cell.colour, colour == 0);
      // A full selection resets the attributes; whether the set's switch
      // is among them differs between terminals.
      if (colour == 0) alternate = Alternate::unknown;
      colour = cell.colour;
    }
    if (drawing_ != nullptr) length += Switch(cell, alternate, out);
    return length;
  }
  // The alternate set's part of it.
  int Switch(const Cell& cell, Alternate& alternate, std::string* out) const;
  int SelectionLength(const Cell& cell, int colour, Alternate alternate) const {
    return Selection(cell, colour, alternate, nullptr);
  }
  int MoveLength(int column, int row, Horizontal* how = nullptr) const;
  void MoveTo(int column, int row, std::string& out);
  int WriteThroughLength(int from, int to, int row) const;

  const GlyphTable& glyphs_;
  const LineDrawing* drawing_;  // none for the charsets without one
  const Screen& want_;
  const Cell* before_;
  // Scratch for the ways of painting a row.
  std::string& trial_;
  std::string& best_;
};

// The bytes of the cheapest move to (column, row): an absolute move, or
// from a known position a vertical move and a horizontal one.
int Renderer::Painter::MoveLength(int column, int row, Horizontal* how) const {
  const int absolute = CupLength(column, row);
  if (state.cursor != CursorState::known) return absolute;
  if (state.column == column && state.row == row) {
    if (how != nullptr) *how = Horizontal::none;
    return 0;
  }
  const int vertical = row == state.row ? 0 : RelativeLength(std::abs(row - state.row));
  Horizontal best = Horizontal::none;
  int horizontal = 0;
  if (column == state.column) {
    best = Horizontal::none;
  } else if (column == 1) {
    best = Horizontal::carriageReturn;
    horizontal = 1;
  } else if (column > state.column) {
    best = Horizontal::forward;
    horizontal = RelativeLength(column - state.column);
  } else {
    const int n = state.column - column;
    best = Horizontal::backspaces;
    horizontal = n;
    if (RelativeLength(n) < horizontal) {
      best = Horizontal::back;
      horizontal = RelativeLength(n);
    }
    if (1 + RelativeLength(column - 1) < horizontal) {
      best = Horizontal::returnForward;
      horizontal = 1 + RelativeLength(column - 1);
    }
  }
  if (vertical + horizontal >= absolute) return absolute;
  if (how != nullptr) *how = best;
  return vertical + horizontal;
}

void Renderer::Painter::MoveTo(int column, int row, std::string& out) {
  if (state.cursor == CursorState::known && state.column == column && state.row == row) return;
  Horizontal how = Horizontal::none;
  const int length = MoveLength(column, row, &how);
  if (state.cursor != CursorState::known || length == CupLength(column, row)) {
    AppendCup(out, column, row);
  } else {
    if (row < state.row) AppendRelative(out, state.row - row, 'A');
    if (row > state.row) AppendRelative(out, row - state.row, 'B');
    switch (how) {
      case Horizontal::none:
        break;
      case Horizontal::carriageReturn:
        out.push_back('\r');
        break;
      case Horizontal::forward:
        AppendRelative(out, column - state.column, 'C');
        break;
      case Horizontal::backspaces:
        out.append(static_cast<std::size_t>(state.column - column), '\b');
        break;
      case Horizontal::back:
        AppendRelative(out, state.column - column, 'D');
        break;
      case Horizontal::returnForward:
        out.push_back('\r');
        AppendRelative(out, column - 1, 'C');
        break;
    }
  }
  state.cursor = CursorState::known;
  state.column = column;
  state.row = row;
}

// The bytes of writing the cells from..to-1 again, as the terminal already
// shows them, and then selecting what cell `to` needs.
int Renderer::Painter::WriteThroughLength(int from, int to, int row) const {
  int length = 0;
  int colour = state.colour;
  Alternate alternate = state.alternate;
  for (int column = from; column < to; ++column) {
    const Cell& cell = Want(column, row);
    length += Selection(cell, colour, alternate, nullptr) + glyphs_[cell.glyph].length;
  }
  return length + SelectionLength(Want(to, row), colour, alternate);
}

int Renderer::Painter::Switch(const Cell& cell, Alternate& alternate, std::string* out) const {
  const Alternate wanted = glyphs_[cell.glyph].alternate ? Alternate::on : Alternate::off;
  if (alternate == wanted) return 0;
  alternate = wanted;
  const std::string& bytes = wanted == Alternate::on ? drawing_->enter : drawing_->leave;
  if (out != nullptr) *out += bytes;
  return static_cast<int>(bytes.size());
}

void Renderer::Painter::PutCell(int column, int row, std::string& out) {
  const Cell& cell = Want(column, row);
  const bool blank = IsBlank(cell);
  const bool lastCell = column == kScreenColumns && row == kScreenRows;
  if (lastCell && blank) {
    // Erasing never wraps or scrolls; the cursor stays where it is.
    out += kEraseLine;
    return;
  }
  if (lastCell) out += kAutoWrapOff;
  Selection(cell, state.colour, state.alternate, &out);
  const GlyphBytes& bytes = glyphs_[cell.glyph];
  out.append(bytes.bytes, bytes.length);
  if (lastCell) out += kAutoWrapOn;
  if (column == kScreenColumns) {
    // Terminals differ in where a write into the last column leaves the
    // cursor: on it with a wrap pending, on the next row, or (with wrapping
    // off) on it for good.
    state.cursor = CursorState::unknown;
  } else {
    state.cursor = CursorState::known;
    state.column = column + 1;
    state.row = row;
  }
}

// Sends the cells `columns` of row, in order: each reached by a move, or by
// writing again the unchanged cells before it when that is shorter.
void Renderer::Painter::PaintChanges(int row, const int* columns, int count, std::string& out) {
  for (int i = 0; i < count; ++i) {
    const int column = columns[i];
    const bool onRow = state.cursor == CursorState::known && state.row == row;
    const int from = state.column;
    if (!onRow || from != column) {
      bool writeThrough = false;
      if (onRow && from < column && column - from <= kLongestWriteThrough) {
        const int through = WriteThroughLength(from, column, row);
        const int move = MoveLength(column, row) + SelectionLength(Want(column, row), state.colour, state.alternate);
        writeThrough = through < move;
      }
      if (writeThrough) {
        for (int c = from; c < column; ++c) PutCell(c, row, out);
      } else {
        MoveTo(column, row, out);
      }
    }
    PutCell(column, row, out);
  }
}

// Sends the changes of one row, either one changed cell after the other or,
// where that comes out shorter, the changes up to a run of cells to be
// blanked, an erase to the end of the row, and what is not blank after it.
void Renderer::Painter::PaintRow(int row, std::string& out) {
  int changed[kScreenColumns];
  int changedCount = 0;
  int wanted[kScreenColumns];  // the columns that are not to be blank
  int wantedCount = 0;
  for (int column = 1; column <= kScreenColumns; ++column) {
    const Cell& want = Want(column, row);
    if (!LooksSame(want, Before(column, row))) changed[changedCount++] = column;
    if (!IsBlank(want)) wanted[wantedCount++] = column;
  }
  if (changedCount == 0) return;
  const TerminalState start = state;
  best_.clear();
  PaintChanges(row, changed, changedCount, best_);
  TerminalState bestState = state;
  int firstWanted = 0;
  int trials = 0;
  for (int i = 0; i < changedCount && trials < kMostEraseTrials; ++i) {
    const int column = changed[i];
    if (!IsBlank(Want(column, row))) continue;
    if (i > 0 && changed[i - 1] == column - 1 && IsBlank(Want(column - 1, row))) continue;
    ++trials;
    state = start;
    trial_.clear();
    PaintChanges(row, changed, i, trial_);
    // Later trials only have longer beginnings.
    if (trial_.size() >= best_.size()) break;
    MoveTo(column, row, trial_);
    trial_ += kEraseLine;
    while (firstWanted < wantedCount && wanted[firstWanted] < column) ++firstWanted;
    PaintChanges(row, wanted + firstWanted, wantedCount - firstWanted, trial_);
    if (trial_.size() < best_.size()) {
      best_.swap(trial_);
      bestState = state;
    }
  }
  state = bestState;
  out += best_;
}

Renderer::Renderer(Charset charset, Sink sink, std::optional<LineDrawing> drawing)
    : drawing_(charset == Charset::acs ? std::move(drawing) : std::nullopt),
      glyphs_(MakeGlyphTable(charset, drawing_)),
      sink_(std::move(sink)) {}

namespace {

struct Coverage {
  int nonBlank = 0;     // cells that are not blank
  int firstColour = 7;  // the colour of the first of them
};

Coverage CountNonBlank(const Screen& screen) {
  Coverage coverage;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell& cell = screen.At(column, row);
      if (IsBlank(cell)) continue;
      if (coverage.nonBlank == 0) coverage.firstColour = cell.colour;
      ++coverage.nonBlank;
    }
  }
  return coverage;
}

}  // namespace

Renderer::TerminalState Renderer::Repaint(const Screen& screen, TerminalState state, std::string& out) {
  static const std::array<Cell, kCells> blank{};
  out.clear();
  if (drawing_) out += drawing_->enable;
  if (state.colour == 0) {
    // The clear paints the background in the colour selected: black.
    const int firstColour = CountNonBlank(screen).firstColour;
    AppendSgr(out, firstColour, true);
    state.colour = firstColour;
  }
  out += kClearScreen;
  state.cursor = CursorState::known;
  state.column = 1;
  state.row = 1;
  Painter painter(glyphs_, drawing_, screen, blank.data(), state, trial_, best_);
  for (int row = 1; row <= kScreenRows; ++row) painter.PaintRow(row, out);
  painter.PlaceCursor(screen.CursorColumn(), screen.CursorRow(), out);
  painter.LeaveAlternate(out);
  return painter.state;
}

Renderer::TerminalState Renderer::Update(const Screen& screen, std::string& out) {
  out.clear();
  Painter painter(glyphs_, drawing_, screen, shown_.data(), terminal_, trial_, best_);
  for (int row = 1; row <= kScreenRows; ++row) {
    const std::size_t offset = static_cast<std::size_t>((row - 1) * kScreenColumns);
    if (std::memcmp(&shown_[offset], &screen.At(1, row), kScreenColumns * sizeof(Cell)) == 0) continue;
    painter.PaintRow(row, out);
  }
  painter.PlaceCursor(screen.CursorColumn(), screen.CursorRow(), out);
  painter.LeaveAlternate(out);
  return painter.state;
}

void Renderer::Send(const Screen& screen, std::string& bytes, bool hideCursor, TerminalState after) {
  if (!bytes.empty()) {
    if (hideCursor) {
      bytes.insert(0, kHideCursor);
      bytes += kShowCursor;
    }
    // Should the sink throw, what the terminal got is not known: the next
    // flush repaints.
    valid_ = false;
    sink_(bytes);
  }
  for (int row = 1; row <= kScreenRows; ++row) {
    std::memcpy(&shown_[static_cast<std::size_t>((row - 1) * kScreenColumns)], &screen.At(1, row),
                kScreenColumns * sizeof(Cell));
  }
  terminal_ = after;
  valid_ = true;
}

void Renderer::Flush(const Screen& screen) {
  if (!valid_) {
    // Whether the terminal shows the cursor is not known either.
    const TerminalState after = Repaint(screen, TerminalState{}, repaint_);
    Send(screen, repaint_, true, after);
    return;
  }
  TerminalState after = Update(screen, update_);
  std::string* chosen = &update_;
  // No repaint is shorter than the clear and one byte per glyph.
  if (update_.size() > static_cast<std::size_t>(kClearScreenLength + CountNonBlank(screen).nonBlank)) {
    const TerminalState repainted = Repaint(screen, terminal_, repaint_);
    if (repaint_.size() < update_.size()) {
      chosen = &repaint_;
      after = repainted;
    }
  }
  Send(screen, *chosen, chosen->size() > kHideCursorAbove, after);
}

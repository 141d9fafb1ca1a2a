#include "host/host.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/services.h"
#include "host/refusal_line.h"
#include "os/clock.h"

std::int64_t Clock::NowMs() { return SteadyMs(); }

CalendarDay Clock::Today() { return ::Today(); }

int Host::HeldByte::Read(int timeoutMs) {
  if (held_ != kNoByte) {
    const int byte = held_;
    held_ = kNoByte;
    return byte;
  }
  return source_.Read(timeoutMs);
}

Host::Host(Screen& screen, ByteSource& input, Clock& clock, Display& display, UserBase& users,
           HostSettings settings)
    : screen_(screen),
      input_(input),
      clock_(clock),
      display_(display),
      users_(users),
      settings_(std::move(settings)),
      decoder_(settings_.charset, settings_.escapeDelayMs),
      history_(users) {}

void Host::Output(const char* bytes, std::size_t count) {
  std::string_view rest(bytes, count);
  if (outputTap_) outputTap_(rest);
  // A clear-screen would wipe whatever was drawn since the last flush
  // before the sysop could see it (a status line such as "Writing
  // Record"): the display gets the screen first.
  for (std::size_t clear = rest.find('\x0C'); clear != std::string_view::npos; clear = rest.find('\x0C')) {
    screen_.Write(rest.substr(0, clear));
    if (!screen_.SameCells(flushed_)) FlushDisplay();
    screen_.Write(rest.substr(clear, 1));
    rest.remove_prefix(clear + 1);
  }
  screen_.Write(rest);
}

void Host::FlushDisplay() {
  if (settings_.charsetAtFirstFlush) {
    settings_.charset = std::exchange(settings_.charsetAtFirstFlush, nullptr)();
    decoder_ = KeyDecoder(settings_.charset, settings_.escapeDelayMs);
  }
  display_.Flush(screen_);
  flushed_ = screen_;
}

void Host::GotoXY(int column, int row) { screen_.GotoXY(column, row); }

void Host::SetColour(int colour) { screen_.SetColour(colour); }

Key Host::NextKey() {
  for (;;) {
    FlushDisplay();
    const Key key = decoder_.Next(input_);
    if (key.kind != KeyKind::repaint) return key;
    display_.Invalidate();
  }
}

namespace {

// The keypad digit that a cursor key shares its key with.
char KeypadDigit(KeyKind kind) {
  switch (kind) {
    case KeyKind::home:
      return '7';
    case KeyKind::up:
      return '8';
    case KeyKind::pageUp:
      return '9';
    case KeyKind::end:
      return '1';
    case KeyKind::down:
      return '2';
    case KeyKind::pageDown:
      return '3';
    default:
      return 0;
  }
}

char UpperCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The character of key as WaitKey hands it out when it is of the set, or 0.
char KeyOfSet(const Key& key, const char* keys) {
  // In the browse loop and the user list (the sets with '+') the cursor
  // keys stand for the keypad digits they share a key with.
  const bool keypad = std::strchr(keys, '+') != nullptr;
  char c = 0;
  if (key.kind == KeyKind::enter) {
    c = 0x0D;
  } else if (key.kind == KeyKind::escape) {
    c = 0x1B;
  } else if (key.kind == KeyKind::character) {
    c = static_cast<char>(key.code);
  } else if (key.kind == KeyKind::f1) {
    c = '?';  // the help key, in the sets that have one
  } else if (keypad) {
    c = KeypadDigit(key.kind);
  }
  if (c == 0) return 0;
  for (const char* k = keys; *k != '\0'; ++k) {
    if (*k == c || UpperCase(*k) == UpperCase(c)) return UpperCase(c);
  }
  return 0;
}

}  // namespace

char Host::WaitKey(const char* keys) {
  for (;;) {
    const char c = KeyOfSet(NextKey(), keys);
    if (c != 0) return c;
  }
}

void Host::WaitAnyKey() {
  FlushDisplay();
  if (decoder_.Next(input_).kind == KeyKind::repaint) display_.Invalidate();
}

char Host::KeyWaiting(const char* keys) {
  FlushDisplay();
  if (!input_.holding()) {
    const int byte = input_.source().Read(0);
    if (byte == ByteSource::kNoByte) return 0;
    input_.Hold(byte);
  }
  const Key key = decoder_.Next(input_);
  if (key.kind == KeyKind::repaint) {
    display_.Invalidate();
    return 0;
  }
  return KeyOfSet(key, keys);
}

namespace {

constexpr std::uint8_t kCtrlU = 0x15;  // erases the whole line

// The text of an input line and its cursor, and the edits the keys make;
// the limits and the rules of the number mode are kept here.
class LineEdit {
 public:
  LineEdit(int maxLength, int mode) : maxLength_(maxLength), mode_(mode) {}

  const std::string& text() const { return text_; }
  int cursor() const { return cursor_; }

  // The edit a key makes; other keys change nothing.
  void Apply(const Key& key) {
    switch (key.kind) {
      case KeyKind::character:
        Insert(static_cast<char>(key.code));
        break;
      case KeyKind::left:
        if (cursor_ > 0) --cursor_;
        break;
      case KeyKind::right:
        if (cursor_ < Length()) ++cursor_;
        break;
      case KeyKind::home:
        cursor_ = 0;
        break;
      case KeyKind::end:
        cursor_ = Length();
        break;
      case KeyKind::backspace:
        if (cursor_ > 0) text_.erase(static_cast<std::size_t>(--cursor_), 1);
        break;
      case KeyKind::deleteKey:
        if (cursor_ < Length()) text_.erase(static_cast<std::size_t>(cursor_), 1);
        break;
      case KeyKind::control:
        if (key.code == kCtrlU) {
          text_.clear();
          cursor_ = 0;
        }
        break;
      default:
        break;
    }
  }

 private:
  int Length() const { return static_cast<int>(text_.size()); }

  void Insert(char c) {
    if (Length() >= maxLength_) return;
    if (mode_ == kInputNumber) {
      // Digits, and one '-' in front of them: nothing may go before a '-'.
      const bool signFirst = !text_.empty() && text_[0] == '-';
      if (c == '-') {
        if (cursor_ != 0 || signFirst) return;
      } else if (c < '0' || c > '9' || (cursor_ == 0 && signFirst)) {
        return;
      }
    }
    text_.insert(static_cast<std::size_t>(cursor_++), 1, c);
  }

  int maxLength_;
  int mode_;
  std::string text_;
  int cursor_ = 0;
};

}  // namespace

// The line is edited in the cells from the cursor on, as many as the
// maximum length and never past the end of the row; they show exactly what
// will be returned, blanks after it. A line longer than its cells scrolls
// so that the cursor stays in view. On return the cells are given back as
// they were, and the cursor where it was.
void Host::InputLine(char* buffer, int maxLength, int mode) {
  maxLength = std::max(maxLength, 0);
  const int row = screen_.CursorRow();
  const int start = screen_.CursorColumn();
  const int width = std::min(maxLength, kScreenColumns - start + 1);
  const auto colour = static_cast<std::uint8_t>(screen_.Colour());
  std::vector<Cell> saved;
  for (int i = 0; i < width; ++i) saved.push_back(screen_.At(start + i, row));

  LineEdit line(maxLength, mode);
  int offset = 0;  // of the first character shown
  bool givenUp = false;
  for (;;) {
    // The cursor stays within the cells, but for a full line it may stand
    // just after them.
    const int lastCursorCell = line.cursor() == maxLength ? width : width - 1;
    if (line.cursor() < offset) offset = line.cursor();
    if (line.cursor() - offset > lastCursorCell) offset = line.cursor() - lastCursorCell;
    const std::string& text = line.text();
    for (int i = 0; i < width; ++i) {
      const auto at = static_cast<std::size_t>(offset + i);
      std::uint8_t glyph = ' ';
      if (at < text.size()) glyph = mode == kInputSecret ? static_cast<std::uint8_t>('*') : static_cast<std::uint8_t>(text[at]);
      screen_.SetCell(start + i, row, Cell{glyph, colour});
    }
    screen_.GotoXY(start + line.cursor() - offset, row);

    const Key key = NextKey();
    if (key.kind == KeyKind::enter) break;
    if (key.kind == KeyKind::escape) {
      givenUp = true;
      break;
    }
    line.Apply(key);
  }

  for (int i = 0; i < width; ++i) screen_.SetCell(start + i, row, saved[static_cast<std::size_t>(i)]);
  screen_.GotoXY(start, row);
  const std::string text = givenUp ? std::string() : line.text();
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
}

int Host::AskYesNo(int defaultAnswer) {
  screen_.Write(defaultAnswer ? "(Y/n) " : "(y/N) ");
  int answer = defaultAnswer;
  for (;;) {
    const Key key = NextKey();
    if (key.kind == KeyKind::enter) break;
    if (key.kind != KeyKind::character) continue;
    if (key.code == 'y' || key.code == 'Y') {
      answer = 1;
      break;
    }
    if (key.code == 'n' || key.code == 'N') {
      answer = 0;
      break;
    }
  }
  screen_.Write(answer ? "Yes\n" : "No\n");
  return answer ? 1 : 0;
}

void Host::SleepSeconds(std::uint32_t seconds) {
  FlushDisplay();
  clock_.Sleep(seconds);
}

bool Host::ReadUser(std::uint8_t* buffer, std::int32_t index) { return users_.Read(index, buffer); }

bool Host::ReadUserAside(std::uint8_t* buffer, std::int32_t index) { return users_.ReadAside(index, buffer); }

bool Host::WriteUser(const std::uint8_t* buffer) {
  const bool written = users_.Write(buffer);
  writeProblem_ = written ? std::string() : RefusalLine(users_.LastProblem());
  return written;
}

std::int32_t Host::ReadUserRun(std::uint8_t* buffer, std::size_t size, std::int32_t first, std::int32_t maxRecords,
                               std::size_t* recordSize) {
  std::size_t stride = 0;
  const std::int32_t records = users_.ReadRun(first, maxRecords, buffer, size, stride);
  if (recordSize != nullptr) *recordSize = stride;
  return records;
}

std::int32_t Host::UserCount() { return users_.Count(); }

int Host::FileCreate(const char* path, int /*mode*/) {
  // The module's mode 0x80 asks for a plain writable file.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return fd < 0 ? -1 : fd;
}

long Host::FileWrite(int handle, const void* data, std::size_t count) {
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(handle, bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? static_cast<long>(done) : -1;
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long>(done);
}

void Host::FileClose(int handle) { ::close(handle); }

void Host::FileDelete(const char* path) { ::unlink(path); }

#include "host/host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "host/services.h"

Host::Host(Screen& screen, ByteSource& input, Clock& clock, Display& display, UserBase& users,
           HostSettings settings)
    : screen_(screen),
      input_(input),
      clock_(clock),
      display_(display),
      users_(users),
      settings_(std::move(settings)),
      decoder_(settings_.charset, settings_.escapeDelayMs) {}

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

}  // namespace

char Host::WaitKey(const char* keys) {
  // In the browse loop (the only set with '+') the cursor keys stand for
  // the keypad digits they share a key with.
  const bool keypad = std::strchr(keys, '+') != nullptr;
  for (;;) {
    const Key key = NextKey();
    char c = 0;
    if (key.kind == KeyKind::enter) {
      c = 0x0D;
    } else if (key.kind == KeyKind::escape) {
      c = 0x1B;
    } else if (key.kind == KeyKind::character) {
      c = static_cast<char>(key.code);
    } else if (keypad) {
      c = KeypadDigit(key.kind);
    }
    if (c == 0) continue;
    for (const char* k = keys; *k != '\0'; ++k) {
      if (*k == c || UpperCase(*k) == UpperCase(c)) return UpperCase(c);
    }
  }
}

void Host::InputLine(char* buffer, int maxLength, int mode) {
  int length = 0;
  buffer[0] = '\0';
  for (;;) {
    const Key key = NextKey();
    if (key.kind == KeyKind::enter) break;
    if (key.kind == KeyKind::escape) {
      // The entry is given up: its echo goes, the line comes back empty.
      for (; length > 0; --length) {
        screen_.CursorLeft();
        screen_.PutGlyph(' ');
        screen_.CursorLeft();
      }
      break;
    }
    if (key.kind == KeyKind::backspace) {
      if (length > 0) {
        --length;
        screen_.CursorLeft();
        screen_.PutGlyph(' ');
        screen_.CursorLeft();
      }
      continue;
    }
    if (key.kind != KeyKind::character || length >= maxLength) continue;
    const char c = static_cast<char>(key.code);
    if (mode == kInputNumber && !((c >= '0' && c <= '9') || (c == '-' && length == 0))) continue;
    buffer[length++] = c;
    screen_.PutGlyph(mode == kInputSecret ? static_cast<std::uint8_t>('*') : key.code);
  }
  buffer[length] = '\0';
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

bool Host::WriteUser(const std::uint8_t* buffer) {
  const bool written = users_.Write(buffer);
  writeProblem_ = written ? std::string() : users_.WriteProblem();
  return written;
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

#include "host/host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

std::int64_t Clock::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int32_t UserBase::ReadRun(std::int32_t /*first*/, std::int32_t /*maxRecords*/, std::uint8_t* /*buffer*/,
                               std::size_t /*size*/, std::size_t& /*recordSize*/) {
  return -1;
}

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
      decoder_(settings_.charset) {}

void Host::Output(const char* bytes, std::size_t count) {
  if (outputTap_) outputTap_(std::string_view(bytes, count));
  screen_.Write(std::string_view(bytes, count));
}

void Host::GotoXY(int column, int row) { screen_.GotoXY(column, row); }

void Host::SetColour(int colour) { screen_.SetColour(colour); }

Key Host::NextKey() {
  for (;;) {
    display_.Flush(screen_);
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

char Host::KeyWaiting(const char* keys) {
  display_.Flush(screen_);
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
    if (mode == 3 && !((c >= '0' && c <= '9') || (c == '-' && length == 0))) continue;
    buffer[length++] = c;
    screen_.PutGlyph(mode == 2 ? static_cast<std::uint8_t>('*') : key.code);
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
  display_.Flush(screen_);
  clock_.Sleep(seconds);
}

bool Host::ReadUser(std::uint8_t* buffer, std::int32_t index) { return users_.Read(index, buffer); }

bool Host::WriteUser(const std::uint8_t* buffer) { return users_.Write(buffer); }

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

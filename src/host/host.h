// The host behind the module's services: a virtual screen, a key source, a
// clock, a display that brings the screen to a terminal, the user base and
// the file services.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/keys.h"
#include "host/screen.h"
#include "host/host_history.h"
#include "journal/journal_entry.h"
#include "records/date_text.h"
#include "store/user_base.h"

struct HistoryEntry;
struct HistoryChange;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual void Sleep(std::uint32_t seconds) = 0;
  // Monotonic milliseconds; the default is the system's steady clock.
  virtual std::int64_t NowMs();
  // The day it is, in the machine's local time by default.
  virtual CalendarDay Today();
};

// Brings the virtual screen to wherever the sysop looks at it.
class Display {
 public:
  virtual ~Display() = default;
  // Makes the terminal show what screen holds, cursor included.
  virtual void Flush(const Screen& screen) = 0;
  // Forgets what the terminal shows, so that the next flush repaints all.
  virtual void Invalidate() {}
};

struct HostSettings {
  int nodeNumber = 1;
  std::string systemPath;  // used as a prefix: ends with a separator
  Charset charset = Charset::utf8;
  // How long a lone ESC waits for the rest of a key's sequence.
  int escapeDelayMs = kLocalEscapeDelayMs;
  // When set, the charset is not known at the start: this gives it (the
  // terminal's answer to what it speaks), asked once, at the first flush
  // of the screen, which comes before any key is read.
  std::function<Charset()> charsetAtFirstFlush;
};

class Host {
 public:
  Host(Screen& screen, ByteSource& input, Clock& clock, Display& display, UserBase& users,
       HostSettings settings);

  Screen& screen() { return screen_; }
  // Sees every byte the module prints, before the screen takes it.
  void SetOutputTap(std::function<void(std::string_view)> tap) { outputTap_ = std::move(tap); }

  // The services, as the module's seam calls them.
  void Output(const char* bytes, std::size_t count);
  void GotoXY(int column, int row);
  void SetColour(int colour);
  char WaitKey(const char* keys);
  void WaitAnyKey();
  void InputLine(char* buffer, int maxLength, int mode);
  int AskYesNo(int defaultAnswer);
  void SleepSeconds(std::uint32_t seconds);
  bool ReadUser(std::uint8_t* buffer, std::int32_t index);
  bool ReadUserAside(std::uint8_t* buffer, std::int32_t index);
  bool WriteUser(const std::uint8_t* buffer);
  std::int32_t ReadUserRun(std::uint8_t* buffer, std::size_t size, std::int32_t first, std::int32_t maxRecords,
                           std::size_t* recordSize);
  char KeyWaiting(const char* keys);
  std::int64_t ClockMs() { return clock_.NowMs(); }
  CalendarDay LocalToday() { return clock_.Today(); }
  // Why the last WriteUser failed; empty when it did not.
  const char* WriteProblem() const { return writeProblem_.c_str(); }
  int FileCreate(const char* path, int mode);
  long FileWrite(int handle, const void* data, std::size_t count);
  void FileClose(int handle);
  void FileDelete(const char* path);
  std::int32_t UserCount();
  // The history screens' services: see services.h.
  HostHistory& history() { return history_; }
  int NodeNumber() const { return settings_.nodeNumber; }
  const char* SystemPath() const { return settings_.systemPath.c_str(); }

 private:
  // Flushes the screen to the display, then reads one key; Ctrl-L repaints
  // the terminal and is never handed on.
  Key NextKey();
  // Brings the screen to the display and keeps what it showed.
  void FlushDisplay();

  // The key source, with room for the one byte that KeyWaiting looked at
  // and handed to the decoder: whatever of a key the decoder leaves is
  // read from here next.
  class HeldByte : public ByteSource {
   public:
    explicit HeldByte(ByteSource& source) : source_(source) {}
    int Read(int timeoutMs) override;
    bool holding() const { return held_ != kNoByte; }
    void Hold(int byte) { held_ = byte; }
    ByteSource& source() { return source_; }

   private:
    ByteSource& source_;
    int held_ = kNoByte;
  };

  Screen& screen_;
  HeldByte input_;
  Clock& clock_;
  Display& display_;
  UserBase& users_;
  HostSettings settings_;
  KeyDecoder decoder_;
  Screen flushed_;  // the cells as the display was last given them
  std::function<void(std::string_view)> outputTap_;
  std::string writeProblem_;
  HostHistory history_;
};

// The test host: the program's own Host with a scripted key source, a
// virtual clock, a display that keeps what every flush showed, and a user
// base file in a temporary directory.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "store/user_base_file.h"
#include "records/user_record.h"

// RunModule's status when the key script ran out before the module ended.
inline constexpr int kScriptEnded = 254;

class ScriptedKeys : public ByteSource {
 public:
  // Queues bytes that arrive together, as one read; a pause follows them,
  // so a lone "\x1B" is Escape and "\x1B[A" is a cursor key.
  void Press(std::string_view bytes);
  // Queues every byte as a key of its own.
  void Type(std::string_view keys);
  int Read(int timeoutMs) override;
  bool Empty() const { return bytes_.empty(); }

 private:
  static constexpr int kPause = -2;
  std::deque<int> bytes_;
};

// Time that passes only when the test says so: by the module's sleeps,
// and by msPerLook at every look at the clock.
class VirtualClock : public Clock {
 public:
  void Sleep(std::uint32_t seconds) override;
  // nowMs, then the clock moves on by msPerLook.
  std::int64_t NowMs() override;
  // A day of its own, whatever the machine's.
  CalendarDay Today() override { return today; }
  CalendarDay today{2027, 1, 3};
  std::uint64_t totalSeconds = 0;
  std::vector<std::uint32_t> sleeps;
  std::function<void()> onSleep;  // called before the time passes
  std::int64_t nowMs = 0;
  std::int64_t msPerLook = 0;
};

// Keeps a copy of the screen at every flush, that is before every service
// that waits for the sysop or the clock.
class SnapshotDisplay : public Display {
 public:
  void Flush(const Screen& screen) override {
    snapshots.push_back(screen);
    if (onFlush) onFlush(screen);
  }
  std::vector<Screen> snapshots;
  std::function<void(const Screen&)> onFlush;  // called after each snapshot
};

// A temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }  // with a trailing '/'
 private:
  std::string path_;
};

// Why a run as another user cannot reach path: the first directory above
// it, up to /, that users other than its owner may not enter, said as a
// test's reason to skip; empty when there is none.
std::string WhyOthersCannotReach(const std::string& path);

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// The bytes of records as a user-base file of recordSize-byte records.
std::vector<std::uint8_t> UserBaseBytes(const std::vector<UserRecord>& records,
                                        std::size_t recordSize = kUserRecordSize);

class TestHost {
 public:
  explicit TestHost(const std::vector<UserRecord>& records, std::size_t recordSize = kUserRecordSize,
                    int node = 1);

  // Runs the module until it returns or the key script runs out.
  int Run();
  // Builds the host anew from `settings`, on base instead of the file's user
  // base when one is given (a wrapper that watches or fails its calls); base
  // must outlive the host.
  void Rebuild(UserBase* base = nullptr);
  std::vector<std::uint8_t> FileBytes() const { return ReadFileBytes(usersPath); }
  UserRecord StoredRecord(std::int32_t index) const;
  // Reopens the user base with its system calls made through ops (which
  // must outlive this host) and builds the host anew on it.
  void UseFileOps(SystemCalls& ops);

  TempDir dir;
  std::string usersPath;
  ScriptedKeys keys;
  VirtualClock clock;
  SnapshotDisplay display;
  Screen screen;
  std::unique_ptr<FileUserBase> users;
  HostSettings settings;
  std::unique_ptr<Host> host;
  std::size_t recordSize;
  int node;
  std::string transcript;  // everything the module printed, in order
};

// Copies text into a record's text field, terminator included.
template <std::size_t N>
void SetText(char (&field)[N], std::string_view text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), text.size() < N ? text.size() : N);
}

// The 32-character text of an access flag set holding the flags given
// ("AC5": A, C and 5 set, every other flag "-").
inline std::string AccessFlagsText(std::string_view held) {
  constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456";
  std::string text(32, '-');
  for (char c : held) text[kLetters.find(c)] = c;
  return text;
}

// A record of all zero bytes.
UserRecord BlankRecord();
// Three plausible callers, SampleRecord(0) to SampleRecord(2).
std::vector<UserRecord> ThreeRecords();

// Whether something exists at path.
bool FileExists(const std::string& path);
// A plausible caller, with every field the view shows set; `seed` varies it.
UserRecord SampleRecord(int seed = 0);

// The text of columns first..last of a row.
std::string Cells(const Screen& screen, int row, int first, int last);
// The colours of columns first..last of a row, one digit per cell.
std::string Colours(const Screen& screen, int row, int first, int last);

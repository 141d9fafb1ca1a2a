#include "test_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "cli/run_module.h"

void ScriptedKeys::Press(std::string_view bytes) {
  // The cast keeps queued bytes within 0 to 255. Where char is signed, 0xFE would otherwise be
  // queued as -2, which is kPause.
  for (char c : bytes) bytes_.push_back(static_cast<std::uint8_t>(c));
  bytes_.push_back(kPause);
}

void ScriptedKeys::Type(std::string_view keys) {
  for (char c : keys) Press(std::string_view(&c, 1));
}

// A read without a timeout skips pauses, while a timed read uses one up and reports it as kNoByte.
// After Press("\x1B") the queue is 27, -2: the first read returns 27, and a timed read then finds
// nothing following it.
int ScriptedKeys::Read(int timeoutMs) {
  if (timeoutMs == kForever) {
    while (!bytes_.empty() && bytes_.front() == kPause) bytes_.pop_front();
    if (bytes_.empty()) throw Hangup{kScriptEnded};
  }
  if (bytes_.empty()) return kNoByte;
  const int byte = bytes_.front();
  bytes_.pop_front();
  return byte == kPause ? kNoByte : byte;
}

void VirtualClock::Sleep(std::uint32_t seconds) {
  if (onSleep) onSleep();
  sleeps.push_back(seconds);
  totalSeconds += seconds;
  // Widened before multiplying, since 32-bit milliseconds would wrap beyond 4,294,967 seconds.
  nowMs += static_cast<std::int64_t>(seconds) * 1000;
}

std::int64_t VirtualClock::NowMs() {
  const std::int64_t now = nowMs;
  // With msPerLook at 10, successive looks return 0, 10, 20, so a loop that polls the clock
  // reaches its deadline without sleeping.
  nowMs += msPerLook;
  return now;
}

std::string WhyOthersCannotReach(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return "cannot find " + path;
  std::string dir = real;
  std::free(real);
  while (dir != "/") {
    const std::size_t slash = dir.find_last_of('/');
    dir = slash == 0 ? "/" : dir.substr(0, slash);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) {
      return "another user cannot enter " + dir + ", above " + path + " (give TMPDIR a directory all may enter)";
    }
  }
  return "";
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/tarvik-test-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real directory name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern + "/";
}

namespace {
// Empties the directory depth first, because rmdir removes only empty directories.
void RemoveTree(const std::string& path) {
  if (DIR* dir = ::opendir(path.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string child = path + "/" + name;
      struct stat st {};
      // lstat does not follow symbolic links, so a link to a directory is itself unlinked and its
      // target stays untouched.
      if (::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        RemoveTree(child);
      } else {
        ::unlink(child.c_str());
      }
    }
    ::closedir(dir);
  }
  ::rmdir(path.c_str());
}
}  // namespace

TempDir::~TempDir() { RemoveTree(path_); }

// A file that cannot be opened yields an empty vector.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> UserBaseBytes(const std::vector<UserRecord>& records, std::size_t recordSize) {
  std::vector<std::uint8_t> bytes;
  for (const UserRecord& record : records) {
    bytes.insert(bytes.end(), record.Bytes(), record.Bytes() + recordSize);
  }
  return bytes;
}

TestHost::TestHost(const std::vector<UserRecord>& records, std::size_t size, int nodeNumber)
    : recordSize(size), node(nodeNumber) {
  usersPath = dir.path() + "users.bin";
  WriteFileBytes(usersPath, UserBaseBytes(records, recordSize));
  settings.nodeNumber = node;
  settings.systemPath = dir.path();
  UseFileOps(SystemCalls::Posix());
}

void TestHost::UseFileOps(SystemCalls& ops) {
  host.reset();
  users.reset();
  std::string error;
  users = FileUserBase::Open(usersPath, recordSize, error, ops);
  if (!users) throw std::runtime_error(error);
  Rebuild();
}

// Keys, clock, screen and transcript carry over from the previous host.
void TestHost::Rebuild(UserBase* base) {
  host = std::make_unique<Host>(screen, keys, clock, display, base != nullptr ? *base : *users, settings);
  host->SetOutputTap([this](std::string_view bytes) { transcript.append(bytes); });
}

int TestHost::Run() { return RunModule(*host); }

UserRecord TestHost::StoredRecord(std::int32_t index) const {
  const std::vector<std::uint8_t> bytes = FileBytes();
  UserRecord record{};
  // Record 1 starts at byte recordSize. The index must lie within the file; with a shorter
  // recordSize the rest of the record stays zero.
  std::memcpy(record.Bytes(), bytes.data() + static_cast<std::size_t>(index) * recordSize, recordSize);
  return record;
}

UserRecord BlankRecord() { return UserRecord{}; }

std::vector<UserRecord> ThreeRecords() { return {SampleRecord(0), SampleRecord(1), SampleRecord(2)}; }

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

UserRecord SampleRecord(int seed) {
  UserRecord record{};
  // The filler goes in before the fields, which then overwrite their parts of it. With seed 0 it
  // begins 0xA5, 0xA2, 0xAB.
  for (std::size_t i = 0; i < sizeof record; ++i) {
    // Unused stretches hold something other than zeros, so that a write
    // that clobbers them shows.
    record.Bytes()[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 7 + static_cast<std::size_t>(seed)));
  }
  SetText(record.name, "Mara Lindqvist " + std::to_string(seed));
  SetText(record.alias, "Nightowl");
  SetText(record.password, "s3cret");
  record.level.Set(static_cast<std::uint16_t>(100 + seed));
  SetText(record.country, "Sweden");
  SetText(record.state, "Uppland");
  SetText(record.city, "Uppsala");
  SetText(record.address1, "Dragarbrunnsgatan 12");
  SetText(record.address2, "Lgh 1102");
  SetText(record.address3, "753 20 Uppsala");
  SetText(record.comment, "Runs the local Amiga echo.");
  SetText(record.forwardTo, "");
  record.birthDate = RecordDate{24, 12, 71};
  SetText(record.voicePhone, "+46-18-555-0142");
  SetText(record.dataPhone, "+46-18-555-0199");
  SetText(record.faxPhone, "");
  record.sex = 2;
  record.dateFormat = 2;
  record.defaultProtocol = 'Z';
  SetText(record.language, "Swedish");
  record.screenHeight.Set(24);
  record.accessFlags.Set(0x80000001U);
  record.setupFlags.Set(0x00000007U);
  record.logLevel.Set(1);
  record.expirationDate = RecordDate{1, 1, 99};
  record.expirationLevel.Set(10);
  record.exFlagsOn.Set(0x00000040U);
  record.exFlagsOff.Set(0);
  // Too large for 16 bits, so a truncated value would show.
  record.netmailCredit.Set(70000);
  return record;
}

// Both end columns are included: 1 to 80 gives 80 characters.
std::string Cells(const Screen& screen, int row, int first, int last) {
  std::string text;
  for (int column = first; column <= last; ++column) text.push_back(static_cast<char>(screen.At(column, row).glyph));
  return text;
}

std::string Colours(const Screen& screen, int row, int first, int last) {
  std::string text;
  for (int column = first; column <= last; ++column) {
    text.push_back(static_cast<char>('0' + screen.At(column, row).colour));
  }
  return text;
}

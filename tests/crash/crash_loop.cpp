// The crash loop: a saver process writes versions of the user base's
// records through FileUserBase as fast as it can and is killed with SIGKILL
// at a random moment; after each kill the user base is opened again as the
// program opens it at start-up, and every record must be one version whole,
// the one it held before the save that was cut or the one that save wrote.
//
// Records 3 and 6 of the 1331-byte records straddle the 4 KiB page
// boundaries at 4096 and 8192, so that their saves are single writes that
// span two pages; the others lie within one page. A kill can cut a write
// between two pages. The saver journals its saves as the editor does, and
// the reopening settles the journal as every start does, completing a cut
// write from its entry; with --no-journal it does neither, and records torn
// across a page boundary are counted apart.
//
// With --cut-at-pages the saver itself stops a write that spans a page
// boundary after its first page, as the kernel may when a fatal signal
// comes, and waits there to be killed: every kill then cuts a write, and
// with the journal each one must be completed at the reopening.
//
// With --groups the saver writes all the records at once, as one group of
// a batch (as an import does: their entries flushed together, then the
// records written, then flushed together), so that the kills come inside
// groups: some records of the group written, one cut, the rest not yet.
//
//   tarvik_crash [--kills N] [--seed S] [--dir DIR] [--no-journal]
//                [--cut-at-pages] [--groups] [--tolerate-page-tears]
//
// Exit status 0 when every record read back was whole (with
// --tolerate-page-tears, records torn across a page boundary are reported
// but do not fail the run) and the journal's settling said nothing
// unexpected, 1 when not, 2 on a usage or set-up error.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "store/user_base_file.h"
#include "support/fault_calls.h"
#include "records/user_record.h"

namespace {

constexpr std::int32_t kRecords = 8;
constexpr std::size_t kPage = 4096;

// Whether record index's bytes lie in two pages.
bool StraddlesAPage(std::int32_t index) {
  const std::size_t first = static_cast<std::size_t>(index) * kUserRecordSize;
  return first / kPage != (first + kUserRecordSize - 1) / kPage;
}

// Version seed of a record: nearly every byte differs from one seed to the
// next, and netmailCredit holds the seed, so that a record read back names
// the version it claims to be.
UserRecord Version(std::uint32_t seed) {
  UserRecord record{};
  auto* bytes = record.Bytes();
  std::uint32_t x = seed * 2654435761U + 12345U;
  for (std::size_t i = 0; i < kUserRecordSize; ++i) {
    x = x * 1103515245U + 12345U;
    bytes[i] = static_cast<std::uint8_t>(x >> 16);
  }
  const std::string name = "Version " + std::to_string(seed);
  std::memset(record.name, 0, sizeof record.name);
  std::memcpy(record.name, name.data(), name.size());
  record.netmailCredit.Set(seed);
  return record;
}

// Whether bytes hold one version whole; its seed in seed.
bool IsWholeVersion(const std::uint8_t* bytes, std::uint32_t& seed) {
  UserRecord record{};
  std::memcpy(record.Bytes(), bytes, kUserRecordSize);
  seed = record.netmailCredit.Get();
  const UserRecord expected = Version(seed);
  return std::memcmp(bytes, expected.Bytes(), kUserRecordSize) == 0;
}

// What the saver tells the parent, in memory shared across the fork.
struct SaverState {
  std::atomic<std::uint32_t> stored[kRecords];  // the version each record holds for sure
  std::atomic<std::uint32_t> saving[kRecords];  // the version a save under way writes
  std::atomic<std::uint64_t> saves;
  std::atomic<int> inSave;
  // With --cut-at-pages: the saves to make before cutting a write, and
  // whether the saver is waiting inside a cut one.
  std::atomic<std::uint64_t> cutAfter;
  std::atomic<int> cutting;
};

// The user base's system calls in the saver, stopping a record write that
// spans a page boundary after its first page once state.cutAfter saves are
// made: what the file holds then is what a kill between two pages leaves.
void CutAtPages(FaultCalls& calls, SaverState& state) {
  calls.realClock = true;
  calls.beforePwrite = [&state](int fd, const void* buffer, std::size_t count, off_t offset) {
    const auto first = static_cast<std::size_t>(offset);
    const std::size_t boundary = (first / kPage + 1) * kPage;
    if (state.saves < state.cutAfter || first + count <= boundary) return;
    const std::size_t head = boundary - first;
    if (SystemCalls::Posix().Pwrite(fd, buffer, head, offset) != static_cast<ssize_t>(head)) ::_exit(7);
    state.cutting = 1;
    for (;;) ::pause();  // until the kill
  };
}

// The journal beside the user base, as the editor keeps it in its system
// directory; empty for a run without one.
std::string JournalPath(const std::string& path, bool journalled) {
  return journalled ? path.substr(0, path.rfind('/') + 1) + Journal::kFileName : std::string();
}

// Saves the records in groups of all of them, each group a version more
// of each, until killed.
int RunGroupSaver(FileUserBase& users, SaverState& state, std::uint32_t first) {
  users.BeginBatch();
  std::vector<std::uint8_t> buffer(UserBase::kBufferSize);
  for (std::uint32_t k = 0;; ++k) {
    std::vector<FileUserBase::QueuedWrite> group(kRecords);
    for (std::int32_t i = 0; i < kRecords; ++i) {
      if (!users.Read(i, buffer.data())) return 4;
      FileUserBase::QueuedWrite& write = group[static_cast<std::size_t>(i)];
      write.index = i;
      write.base.assign(buffer.begin(), buffer.begin() + static_cast<long>(kUserRecordSize));
      const std::uint32_t version = first + k * kRecords + static_cast<std::uint32_t>(i);
      const UserRecord next = Version(version);
      write.mine.assign(next.Bytes(), next.Bytes() + kUserRecordSize);
      state.saving[i] = version;
    }
    state.inSave = 1;
    users.WriteGroup(group);
    for (const FileUserBase::QueuedWrite& write : group) {
      if (!write.stored) return 5;
    }
    state.inSave = 0;
    for (std::int32_t i = 0; i < kRecords; ++i) state.stored[i] = state.saving[i].load();
    ++state.saves;
  }
}

// Saves versions first, first + 1, ... of the records in turn until killed.
int RunSaver(const std::string& path, const std::string& journalPath, SaverState& state, std::uint32_t first,
             bool cutAtPages, bool groups) {
  std::string error;
  FaultCalls cuttingOps;
  CutAtPages(cuttingOps, state);
  auto users = cutAtPages ? FileUserBase::Open(path, kUserRecordSize, error, cuttingOps)
                          : FileUserBase::Open(path, kUserRecordSize, error);
  if (!users) return 3;
  // The parent settled the journal before this round began.
  if (!journalPath.empty() && !users->AttachJournal(journalPath, "screen", 1, false).empty()) return 6;
  if (groups) return RunGroupSaver(*users, state, first);
  std::vector<std::uint8_t> buffer(UserBase::kBufferSize);
  for (std::uint32_t k = 0;; ++k) {
    const auto index = static_cast<std::int32_t>(k % kRecords);
    if (!users->Read(index, buffer.data())) return 4;
    const UserRecord next = Version(first + k);
    state.saving[index] = first + k;
    state.inSave = 1;
    if (!users->Write(next.Bytes())) return 5;
    state.inSave = 0;
    state.stored[index] = first + k;
    ++state.saves;
  }
}

struct Tally {
  int kills = 0;
  int killsInASave = 0;
  std::uint64_t saves = 0;
  int tornInAPage = 0;
  int tornAcrossPages = 0;
  int wrongVersions = 0;  // whole, but neither the old version nor the new one
  int completed = 0;      // records the journal's settling completed
  int cutEntries = 0;     // journal entries cut while they were appended
  int otherLines = 0;     // anything else the settling said
  int cuts = 0;           // kills that came while the saver held a write cut
};

// Opens the user base as the program does at start-up after a crash, with
// whatever start-up does before the first record is read: with a journal,
// settling what the kill left unfinished.
std::unique_ptr<FileUserBase> ReopenAfterCrash(const std::string& path, const std::string& journalPath,
                                               std::string& error, Tally& tally) {
  auto users = FileUserBase::Open(path, kUserRecordSize, error);
  if (!users || journalPath.empty()) return users;
  for (const std::string& line : users->AttachJournal(journalPath, "screen", 1)) {
    if (line.find("completed from journal entry") != std::string::npos) {
      ++tally.completed;
    } else if (line.find("ends in a cut line") != std::string::npos) {
      ++tally.cutEntries;
    } else {
      ++tally.otherLines;
      std::printf("journal: %s\n", line.c_str());
    }
  }
  return users;
}

// After a kill: opens the user base again and checks every record against
// the saver's state; puts a torn record back to its old version, so that the
// next round starts from whole records. False on a set-up error.
bool CheckAfterKill(const std::string& path, const std::string& journalPath, const SaverState& state,
                    std::vector<std::uint32_t>& held, Tally& tally) {
  std::string error;
  auto users = ReopenAfterCrash(path, journalPath, error, tally);
  if (!users) {
    std::fprintf(stderr, "tarvik_crash: %s\n", error.c_str());
    return false;
  }
  std::vector<std::uint8_t> buffer(UserBase::kBufferSize);
  for (std::int32_t i = 0; i < kRecords; ++i) {
    if (!users->Read(i, buffer.data())) {
      std::fprintf(stderr, "tarvik_crash: record %d cannot be read\n", i);
      return false;
    }
    const std::uint32_t before = state.stored[i];
    const std::uint32_t after = state.saving[i];
    std::uint32_t seed = 0;
    if (IsWholeVersion(buffer.data(), seed)) {
      if (seed == before || seed == after) {
        held[static_cast<std::size_t>(i)] = seed;
        continue;
      }
      ++tally.wrongVersions;
      std::printf("record %d holds version %u, not %u or %u\n", i, seed, before, after);
    } else {
      ++(StraddlesAPage(i) ? tally.tornAcrossPages : tally.tornInAPage);
      // Where the cut is: the file offsets up to which the record holds the
      // new version, and from which the old one.
      const UserRecord newer = Version(after);
      const UserRecord older = Version(before);
      std::size_t newUpTo = 0;
      while (newUpTo < kUserRecordSize && buffer[newUpTo] == newer.Bytes()[newUpTo]) ++newUpTo;
      std::size_t oldFrom = kUserRecordSize;
      while (oldFrom > 0 && buffer[oldFrom - 1] == older.Bytes()[oldFrom - 1]) --oldFrom;
      const std::size_t at = static_cast<std::size_t>(i) * kUserRecordSize;
      std::printf("record %d torn%s: version %u up to offset %zu, version %u from offset %zu\n", i,
                  StraddlesAPage(i) ? " across a page boundary" : "", after, at + newUpTo, before, at + oldFrom);
    }
    const UserRecord old = Version(before);
    const int fd = ::open(path.c_str(), O_WRONLY);
    const auto at = static_cast<off_t>(static_cast<std::size_t>(i) * kUserRecordSize);
    const bool mended = fd >= 0 && ::pwrite(fd, old.Bytes(), kUserRecordSize, at) ==
                                       static_cast<ssize_t>(kUserRecordSize);
    if (fd >= 0) ::close(fd);
    if (!mended) return false;
    held[static_cast<std::size_t>(i)] = before;
  }
  return true;
}

void PauseMicroseconds(long microseconds) {
  struct timespec pause {};
  pause.tv_sec = microseconds / 1000000;
  pause.tv_nsec = (microseconds % 1000000) * 1000;
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

bool WriteBase(const std::string& path, const std::vector<std::uint32_t>& held) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  for (const std::uint32_t seed : held) {
    const UserRecord record = Version(seed);
    ok = ok && ::write(fd, record.Bytes(), kUserRecordSize) == static_cast<ssize_t>(kUserRecordSize);
  }
  return ::close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  int kills = 1000;
  unsigned seed = 20261222;
  std::string dir = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
  bool tolerateTears = false;
  bool journalled = true;
  bool cutAtPages = false;
  bool groups = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--kills" && i + 1 < argc) {
      kills = std::atoi(argv[++i]);
    } else if (arg == "--seed" && i + 1 < argc) {
      seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (arg == "--tolerate-page-tears") {
      tolerateTears = true;
    } else if (arg == "--no-journal") {
      journalled = false;
    } else if (arg == "--cut-at-pages") {
      cutAtPages = true;
    } else if (arg == "--groups") {
      groups = true;
    } else {
      std::fprintf(stderr,
                   "usage: tarvik_crash [--kills N] [--seed S] [--dir DIR] [--no-journal] [--cut-at-pages]\n"
                   "                    [--groups] [--tolerate-page-tears]\n");
      return 2;
    }
  }
  if (kills < 1) {
    std::fprintf(stderr, "tarvik_crash: --kills wants a positive number\n");
    return 2;
  }
  std::string pattern = dir + "/tarvik-crash-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "tarvik_crash: cannot make a directory in %s: %s\n", dir.c_str(), std::strerror(errno));
    return 2;
  }
  const std::string path = pattern + "/users.bin";
  const std::string journalPath = JournalPath(path, journalled);
  std::vector<std::uint32_t> held(kRecords);
  for (std::int32_t i = 0; i < kRecords; ++i) held[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(i);
  if (!WriteBase(path, held)) {
    std::fprintf(stderr, "tarvik_crash: cannot write %s\n", path.c_str());
    return 2;
  }
  void* shared = ::mmap(nullptr, sizeof(SaverState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return 2;
  auto* state = new (shared) SaverState();

  std::mt19937 random(seed);
  Tally tally;
  long meanSaveUs = 0;  // measured in the first rounds
  const auto start = std::chrono::steady_clock::now();
  bool setUp = true;
  for (int round = 0; round < kills && setUp; ++round) {
    for (std::int32_t i = 0; i < kRecords; ++i) {
      state->stored[i] = held[static_cast<std::size_t>(i)];
      state->saving[i] = held[static_cast<std::size_t>(i)];
    }
    state->saves = 0;
    state->inSave = 0;
    state->cutting = 0;
    // Cut the first write over a page boundary after a random number of
    // saves, so that either straddling record may be the one cut.
    state->cutAfter = std::uniform_int_distribution<std::uint64_t>(0, 2 * kRecords)(random);
    const auto first = static_cast<std::uint32_t>(round + 1) * 1000000U;
    const pid_t saver = ::fork();
    if (saver < 0) return 2;
    if (saver == 0) ::_exit(RunSaver(path, journalPath, *state, first, cutAtPages, groups));
    // Let it make a random number of saves, so that the kill comes in the
    // save of any of the records, then kill it a random while later: in the
    // first round after a tenth of a second, to learn how long a save takes.
    const std::uint64_t target = std::uniform_int_distribution<std::uint64_t>(1, 2 * kRecords)(random);
    const auto waitFrom = std::chrono::steady_clock::now();
    auto waiting = [&] { return std::chrono::steady_clock::now() - waitFrom < std::chrono::seconds(10); };
    while (!cutAtPages && state->saves < target && waiting()) PauseMicroseconds(10);
    while (cutAtPages && state->cutting == 0 && waiting()) PauseMicroseconds(10);
    const std::uint64_t savesBefore = state->saves;
    const auto began = std::chrono::steady_clock::now();
    if (!cutAtPages) {
      PauseMicroseconds(meanSaveUs == 0 ? 100000
                                        : std::uniform_int_distribution<long>(0, 2 * meanSaveUs)(random));
    }
    if (meanSaveUs == 0 && !cutAtPages) {
      const double ranUs = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began).count();
      const std::uint64_t made = state->saves - savesBefore;
      meanSaveUs = std::max(1L, static_cast<long>(ranUs / static_cast<double>(std::max<std::uint64_t>(made, 1))));
    }
    ::kill(saver, SIGKILL);
    int status = 0;
    while (::waitpid(saver, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFSIGNALED(status)) {
      std::fprintf(stderr, "tarvik_crash: the saver ended with status %d before the kill\n",
                   WIFEXITED(status) ? WEXITSTATUS(status) : -1);
      setUp = false;
      break;
    }
    ++tally.kills;
    tally.killsInASave += state->inSave.load();
    tally.cuts += state->cutting.load();
    tally.saves += state->saves.load();
    setUp = CheckAfterKill(path, journalPath, *state, held, tally);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  struct stat journalStat {};
  const bool haveJournal = journalled && ::stat(journalPath.c_str(), &journalStat) == 0;
  ::unlink(path.c_str());
  if (journalled) ::unlink(journalPath.c_str());
  ::rmdir(pattern.c_str());
  if (!setUp) return 2;

  const int torn = tally.tornInAPage + tally.tornAcrossPages;
  std::printf(
      "kills %d (%d inside a save, %d inside a cut write), saves %llu, mean save %ld us, %.1f s\n"
      "records checked %d: torn within a page %d, torn across a page boundary %d, wrong version %d\n",
      tally.kills, tally.killsInASave, tally.cuts, static_cast<unsigned long long>(tally.saves), meanSaveUs, seconds,
      tally.kills * kRecords, tally.tornInAPage, tally.tornAcrossPages, tally.wrongVersions);
  if (journalled) {
    std::printf("journal: records completed %d, entries cut while appended %d, other lines %d, %lld bytes\n",
                tally.completed, tally.cutEntries, tally.otherLines,
                haveJournal ? static_cast<long long>(journalStat.st_size) : -1LL);
  }
  // Cutting, every kill cut a write that the journal must have completed.
  const bool uncut = cutAtPages && (tally.cuts != tally.kills || (journalled && tally.completed != tally.cuts));
  const bool failed = tally.tornInAPage > 0 || tally.wrongVersions > 0 || tally.otherLines > 0 || uncut ||
                      (!tolerateTears && torn > 0);
  return failed ? 1 : 0;
}

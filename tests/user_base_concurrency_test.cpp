// The user base shared with other processes: a second process that changes
// the record under edit, one that holds a plain POSIX lock on it, two
// editors saving the same record, and a saver killed mid-way.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "host/refusal_line.h"
#include "module_support.h"
#include "user_base_support.h"

namespace {

// A child process running body; its exit status is body's result. A child
// still running when this goes out of scope is killed.
class Child {
 public:
  explicit Child(const std::function<int()>& body) {
    pid_ = ::fork();
    if (pid_ == 0) ::_exit(body());
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool Started() const { return pid_ > 0; }
  void Kill() { ::kill(pid_, SIGKILL); }
  // The raw wait status, once the child has ended.
  int Wait() {
    int status = -1;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }
  // Whether the child ended by exiting with status 0.
  bool Succeeded() {
    const int status = Wait();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
};

// A one-way channel of single bytes between parent and child.
struct Pipe {
  Pipe() {
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  }
  ~Pipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  bool Send(char c) const { return ::write(fds[1], &c, 1) == 1; }
  // Blocks until a byte arrives; 0 once the writing side is closed.
  char Receive() const {
    char c = 0;
    while (::read(fds[0], &c, 1) < 0 && errno == EINTR) {
    }
    return c;
  }
  int fds[2];
};

struct flock RecordRange(short type, std::int32_t index) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(index) * static_cast<off_t>(kUserRecordSize);
  lock.l_len = static_cast<off_t>(kUserRecordSize);
  return lock;
}

// What another program does with the record: take a plain POSIX lock on
// it, change bytes, make them durable, let go.
int ChangeRecordAsAnotherProgram(const std::string& path, std::int32_t index, std::size_t offset,
                                 const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_RDWR);
  if (fd < 0) return 1;
  struct flock lock = RecordRange(F_WRLCK, index);
  if (::fcntl(fd, F_SETLKW, &lock) != 0) return 2;
  const off_t at = static_cast<off_t>(index) * static_cast<off_t>(kUserRecordSize) + static_cast<off_t>(offset);
  if (::pwrite(fd, bytes.data(), bytes.size(), at) != static_cast<ssize_t>(bytes.size())) return 3;
  if (::fdatasync(fd) != 0) return 4;
  ::close(fd);
  return 0;
}

// What another program holds: a plain POSIX write lock on a record, or a
// whole-file flock.
enum class Held { recordLock, sharedFlock, exclusiveFlock };

// Holds a lock, taken through a descriptor of its own, until told to let go.
class LockHolder {
 public:
  LockHolder(const std::string& path, std::int32_t index, Held held = Held::recordLock)
      : child_([&] {
          const int fd = ::open(path.c_str(), O_RDWR);
          if (fd < 0) return 1;
          struct flock lock = RecordRange(F_WRLCK, index);
          const bool taken = held == Held::recordLock
                                  ? ::fcntl(fd, F_SETLK, &lock) == 0
                                  : ::flock(fd, (held == Held::sharedFlock ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0;
          if (!taken) return 1;
          toParent_.Send('L');
          toChild_.Receive();
          ::close(fd);
          toParent_.Send('R');
          return 0;
        }) {
    locked = toParent_.Receive() == 'L';
  }
  // Lets go of the lock and waits until it is gone.
  bool Release() {
    if (released_) return true;
    released_ = true;
    toChild_.Send('r');
    return toParent_.Receive() == 'R' && child_.Succeeded();
  }
  bool locked = false;

 private:
  Pipe toParent_;
  Pipe toChild_;
  bool released_ = false;
  Child child_;  // last: started once the pipes exist
};

// What a packer or a restore does: writes a new user base under another
// name and renames it over the old one.
int ReplaceAsAnotherProgram(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const std::string fresh = path + ".new";
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return 1;
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return 2;
  if (::fsync(fd) != 0 || ::close(fd) != 0) return 3;
  return ::rename(fresh.c_str(), path.c_str()) == 0 ? 0 : 4;
}

void TypeNameAndSave(ScriptedKeys& keys) {
  keys.Type("\rA");
  keys.Type("Rob Halford\r");
  keys.Type("\x1B\r");
}

}  // namespace

// Between the sysop's read and save, another program changes the record.
TEST(UserBaseConcurrency, ASaveKeepsWhatAnotherProcessChangedMeanwhile) {
  struct Case {
    const char* what;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
    bool saved;
  };
  const Case cases[] = {
      {"bytes the module does not use", offsetof(UserRecord, unused614), {0x01, 0x02, 0x03, 0x04}, true},
      {"the last bytes of the record", kUserRecordSize - 3, {0xCA, 0xFE, 0x00}, true},
      {"another field", offsetof(UserRecord, city), {'V', 'i', 's', 'b', 'y', 0}, true},
      {"the field the sysop changes", offsetof(UserRecord, name), {'B', 'o', 'b', 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultCalls ops;  // outlives the host's user base
    TestHost t({SampleRecord(0), SampleRecord(1)});
    const std::vector<std::uint8_t> before = t.FileBytes();
    t.UseFileOps(ops);
    bool changed = false;
    ops.beforeWriteLock = [&] {
      if (changed) return;
      changed = true;
      Child other([&] { return ChangeRecordAsAnotherProgram(t.usersPath, 0, c.offset, c.bytes); });
      EXPECT_TRUE(other.Succeeded());
    };
    TypeNameAndSave(t.keys);
    EXPECT_EQ(t.Run(), kScriptEnded);
    ASSERT_TRUE(changed);
    std::vector<std::uint8_t> expected = before;
    std::copy(c.bytes.begin(), c.bytes.end(), expected.begin() + static_cast<std::ptrdiff_t>(c.offset));
    if (c.saved) std::memcpy(expected.data() + offsetof(UserRecord, name), "Rob Halford", 12);
    EXPECT_EQ(t.FileBytes(), expected);
    EXPECT_EQ(t.transcript.find("Writing Record") != std::string::npos, c.saved);
    EXPECT_EQ(AnyShowsText(t.display.snapshots, "Error: User-record could not be written !!"), !c.saved);
  }
}

// Another program holds a POSIX lock on the record when the sysop saves:
// the save waits for it, and fails cleanly when it does not go in time.
TEST(UserBaseConcurrency, ASaveWaitsForAnotherProcessesLock) {
  for (const int releaseAfter : {3, 0}) {
    SCOPED_TRACE(releaseAfter == 0 ? "the lock stays" : "the lock goes");
    FaultCalls ops;  // outlives the host's user base
    TestHost t({SampleRecord(0), SampleRecord(1)});
    const std::vector<std::uint8_t> before = t.FileBytes();
    t.UseFileOps(ops);
    std::unique_ptr<LockHolder> holder;
    ops.beforeWriteLock = [&] {
      if (holder) return;
      holder = std::make_unique<LockHolder>(t.usersPath, 0);
      EXPECT_TRUE(holder->locked);
    };
    ops.onPause = [&] {
      if (ops.pauses == releaseAfter) {
        EXPECT_TRUE(holder->Release());
      }
    };
    TypeNameAndSave(t.keys);
    EXPECT_EQ(t.Run(), kScriptEnded);
    ASSERT_NE(holder, nullptr);
    EXPECT_TRUE(holder->Release());
    std::vector<std::uint8_t> expected = before;
    const bool saved = releaseAfter != 0;
    if (saved) {
      std::memcpy(expected.data() + offsetof(UserRecord, name), "Rob Halford", 12);
      EXPECT_EQ(ops.pauses, releaseAfter);
    } else {
      EXPECT_GE(ops.nowMs, FileUserBase::kLockWaitMs);
    }
    EXPECT_EQ(t.FileBytes(), expected);
    EXPECT_EQ(t.transcript.find("Writing Record") != std::string::npos, saved);
    EXPECT_EQ(AnyShowsText(t.display.snapshots, "Error: User-record could not be written !!"), !saved);
  }
}

// A record locked by another program cannot be read in time: the view says
// so, and once the lock is gone the next navigation key reads the record.
TEST(UserBaseConcurrency, AReadThatWaitsInVainIsRetriedByTheNextKey) {
  FaultCalls ops;  // outlives the host's user base
  TestHost t({SampleRecord(0), SampleRecord(1)});
  t.UseFileOps(ops);
  LockHolder holder(t.usersPath, 1);
  ASSERT_TRUE(holder.locked);
  ops.decide = [&](FileOp op, off_t) {
    // The first look at the file after the wait ran out.
    if (op == FileOp::fstat && ops.nowMs >= FileUserBase::kLockWaitMs) {
      EXPECT_TRUE(holder.Release());
    }
    return Fault::none;
  };
  t.keys.Type("++");
  EXPECT_EQ(t.Run(), kScriptEnded);
  ASSERT_EQ(t.display.snapshots.size(), 3u);
  EXPECT_EQ(Cells(t.display.snapshots[1], 23, 1, 39), "Error: User-record could not be read !!");
  EXPECT_EQ(Cells(t.display.snapshots[1], 2, 16, 31), std::string(16, ' '));
  EXPECT_EQ(Cells(t.display.snapshots[2], 23, 1, 39), std::string(39, ' '));
  EXPECT_EQ(Cells(t.display.snapshots[2], 2, 16, 31), "Mara Lindqvist 1");
}

// Two editors save versions of one record as fast as they can; every
// record either of them reads, and the record left at the end, is one
// version whole.
TEST(UserBaseConcurrency, TwoEditorsNeverTearARecord) {
  const UserBaseFile file({Version(0), Version(1)});
  const std::vector<std::uint8_t> second = file.Record(1);
  constexpr int kSaves = 150;
  auto editor = [&](std::uint32_t first) {
    // Lock waits that pass no real time: each pause only lets the other
    // processes run.
    FaultCalls ops;
    ops.yieldOnPause = true;
    std::string error;
    auto users = FileUserBase::Open(file.path, kUserRecordSize, error, ops);
    if (!users) return 1;
    for (int k = 0; k < kSaves; ++k) {
      UserRecord record{};
      std::uint32_t seed = 0;
      if (!users->Read(0, record.Bytes())) continue;
      if (!IsWholeVersion(record.Bytes(), kUserRecordSize, seed)) return 2;
      record = Version(first + static_cast<std::uint32_t>(k));
      users->Write(record.Bytes());
    }
    return 0;
  };
  {
    Child a([&] { return editor(100000); });
    Child b([&] { return editor(200000); });
    ASSERT_TRUE(a.Started() && b.Started());
    EXPECT_TRUE(a.Succeeded());
    EXPECT_TRUE(b.Succeeded());
  }
  std::uint32_t seed = 0;
  const std::vector<std::uint8_t> first = file.Record(0);
  EXPECT_TRUE(IsWholeVersion(first.data(), kUserRecordSize, seed)) << seed;
  EXPECT_TRUE(seed == 0 || (seed >= 100000 && seed < 100000 + kSaves) || (seed >= 200000 && seed < 200000 + kSaves))
      << seed;
  EXPECT_EQ(file.Record(1), second);
  EXPECT_EQ(file.Bytes().size(), 2 * kUserRecordSize);
}

// A saver killed at random moments leaves one version whole, every time.
TEST(UserBaseCrash, ASaverKilledMidWayLeavesAWholeVersion) {
  const UserBaseFile file({Version(0), Version(1), Version(2)});
  const std::vector<std::uint8_t> first = file.Record(0);
  const std::vector<std::uint8_t> third = file.Record(2);
  std::mt19937 random(20261222);
  constexpr int kKills = 60;
  for (int round = 1; round <= kKills; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Pipe progress;
    const auto base = static_cast<std::uint32_t>(round) * 100000;
    Child saver([&] {
      auto users = file.Open();
      progress.Send('S');
      for (std::uint32_t k = 0; k < 10000; ++k) {
        UserRecord record{};
        if (!users->Read(1, record.Bytes())) return 1;
        record = Version(base + k);
        if (!users->Write(record.Bytes())) return 2;
        progress.Send('+');
      }
      return 0;
    });
    ASSERT_TRUE(saver.Started());
    ASSERT_EQ(progress.Receive(), 'S');
    // Let it save a few times, then kill it a random while later.
    const int saves = std::uniform_int_distribution<int>(0, 2)(random);
    for (int i = 0; i < saves; ++i) ASSERT_EQ(progress.Receive(), '+');
    const int yields = std::uniform_int_distribution<int>(0, 3000)(random);
    for (int i = 0; i < yields; ++i) ::sched_yield();
    saver.Kill();
    const int status = saver.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    std::uint32_t seed = 0;
    const std::vector<std::uint8_t> record = file.Record(1);
    EXPECT_TRUE(IsWholeVersion(record.data(), kUserRecordSize, seed)) << seed;
    EXPECT_TRUE(seed == 1 || (seed >= 100000 && seed < base + 10000)) << seed;
    EXPECT_EQ(file.Record(0), first);
    EXPECT_EQ(file.Record(2), third);
    EXPECT_EQ(file.Bytes().size(), 3 * kUserRecordSize);
  }
}

// Another program holds a whole-file flock: reads wait for an exclusive
// one, saves for either, on the injected clock, at most the lock wait; a
// save that waits in vain says so and stores nothing.
TEST(UserBaseConcurrency, ReadsAndSavesWaitForAnotherProcessesFlock) {
  struct Case {
    const char* what;
    Held held;
    bool write;        // read record 1, or read it and save a change
    int releaseAfter;  // pauses after which the lock goes; 0: never
    bool done;
  };
  const Case cases[] = {
      {"a read under a shared flock", Held::sharedFlock, false, 0, true},
      {"a read under an exclusive flock", Held::exclusiveFlock, false, 0, false},
      {"a read until the exclusive flock goes", Held::exclusiveFlock, false, 4, true},
      {"a save under a shared flock", Held::sharedFlock, true, 0, false},
      {"a save until the shared flock goes", Held::sharedFlock, true, 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const UserBaseFile file({SampleRecord(0), SampleRecord(1)});
    const std::vector<std::uint8_t> before = file.Bytes();
    FaultCalls ops;
    auto users = file.Open(ops);
    std::unique_ptr<LockHolder> holder;
    auto hold = [&] {
      holder = std::make_unique<LockHolder>(file.path, 1, c.held);
      ASSERT_TRUE(holder->locked);
    };
    ops.onPause = [&] {
      if (ops.pauses == c.releaseAfter) {
        EXPECT_TRUE(holder->Release());
      }
    };
    UserRecord record{};
    if (!c.write) hold();
    bool done = users->Read(1, record.Bytes());
    if (c.write) {
      ASSERT_TRUE(done);
      hold();
      SetText(record.name, "Rob");
      done = users->Write(record.Bytes());
      EXPECT_EQ(RefusalLine(users->LastProblem()), done ? "" : "Locked: another program holds the user base; try again in a moment");
      std::vector<std::uint8_t> expected = before;
      if (done) std::memcpy(expected.data() + kUserRecordSize, record.Bytes(), kUserRecordSize);
      EXPECT_EQ(file.Bytes(), expected);
    }
    EXPECT_EQ(done, c.done);
    ExpectLockWait(ops, c.releaseAfter, c.done);
    EXPECT_TRUE(holder->Release());
  }
}

// A refused save keeps the error line and says under it, in its colours,
// why the save failed and what to do; each cause brought about by another
// process while the save takes its locks.
TEST(UserBaseConcurrency, ARefusedSaveSaysWhy) {
  struct Case {
    const char* what;
    std::function<void(TestHost& t, std::unique_ptr<LockHolder>& holder)> provoke;
    std::string problem;
  };
  auto other = [](std::size_t offset, std::vector<std::uint8_t> bytes) {
    return [offset, bytes](TestHost& t, std::unique_ptr<LockHolder>&) {
      Child child([&] { return ChangeRecordAsAnotherProgram(t.usersPath, 0, offset, bytes); });
      EXPECT_TRUE(child.Succeeded());
    };
  };
  auto hold = [](Held held) {
    return [held](TestHost& t, std::unique_ptr<LockHolder>& holder) {
      holder = std::make_unique<LockHolder>(t.usersPath, 0, held);
      EXPECT_TRUE(holder->locked);
    };
  };
  const Case cases[] = {
      {"a conflicting change", other(offsetof(UserRecord, alias), {'H', 'a', 'w', 'k', 0}),
       "Changed elsewhere too: alias; move away and back to re-read"},
      {"another caller in the record", other(offsetof(UserRecord, name), {'B', 'o', 'b', 0}),
       "Conflict: the record now holds another caller; move away and back to re-read"},
      {"a flock held past the wait", hold(Held::exclusiveFlock),
       "Locked: another program holds the user base; try again in a moment"},
      {"a record lock held past the wait", hold(Held::recordLock),
       "Locked: another program holds the record; try again in a moment"},
      {"the file replaced",
       [](TestHost& t, std::unique_ptr<LockHolder>&) {
         const std::vector<std::uint8_t> packed = UserBaseBytes({SampleRecord(4), SampleRecord(5)});
         Child child([&] { return ReplaceAsAnotherProgram(t.usersPath, packed); });
         EXPECT_TRUE(child.Succeeded());
       },
       "Replaced: the user base was replaced; move away and back to read the new file"},
      {"an I/O error", nullptr, "I/O error: No space left on device; nothing was written, try again"},
  };
  const std::string error = "Error: User-record could not be written !!";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultCalls ops;  // outlives the host's user base
    TestHost t({SampleRecord(0), SampleRecord(1)});
    t.UseFileOps(ops);
    std::unique_ptr<LockHolder> holder;
    bool provoked = false;
    ops.beforeFlock = [&](int operation) {
      if (provoked || (operation & LOCK_EX) == 0) return;
      provoked = true;
      if (c.provoke) c.provoke(t, holder);
    };
    if (!c.provoke) {
      ops.decide = [](FileOp op, off_t) { return op == FileOp::pwrite ? Fault::enospc : Fault::none; };
    }
    std::vector<Screen> atSleep;
    t.clock.onSleep = [&] { atSleep.push_back(t.screen); };
    t.keys.Type("\rC");
    t.keys.Type("Owl\r\x1B\r");
    EXPECT_EQ(t.Run(), kScriptEnded);
    ASSERT_TRUE(provoked || !c.provoke);
    ASSERT_EQ(atSleep.size(), 1u);
    const Screen& s = atSleep[0];
    EXPECT_EQ(Cells(s, 24, 1, 80), error + std::string(80 - error.size(), ' '));
    EXPECT_EQ(Cells(s, 25, 1, 80), c.problem + std::string(80 - c.problem.size(), ' '));
    const std::size_t colon = c.problem.find(':');
    EXPECT_EQ(Colours(s, 25, 1, static_cast<int>(c.problem.size())),
              std::string(colon, '1') + "7" + std::string(c.problem.size() - colon - 1, '3'));
    EXPECT_EQ(t.transcript.find("Writing Record"), std::string::npos);
    if (holder) {
      EXPECT_TRUE(holder->Release());
    }
  }
}

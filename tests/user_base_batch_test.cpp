// A batch of writes, as an import makes them: written in groups, and fair
// to the editors on other nodes, who get the locks between two groups.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "user_base_support.h"

namespace {

// The byte whose lock says that someone waits for the user base's locks.
constexpr off_t kTurnstile = off_t{1} << 62;

// A lock (or its release) on the turnstile, or on the whole file, from a
// descriptor of its own, as another process has it.
int LockRange(int fd, short type, off_t start, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return ::fcntl(fd, F_OFD_SETLK, &lock);
}

// Whether someone holds the turnstile, seen from fd.
bool SomeoneWaits(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kTurnstile;
  lock.l_len = 1;
  return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

FileUserBase::QueuedWrite LevelWrite(std::int32_t index, const UserRecord& record, std::uint16_t level) {
  FileUserBase::QueuedWrite write;
  write.index = index;
  write.base.assign(record.Bytes(), record.Bytes() + kUserRecordSize);
  UserRecord changed = record;
  changed.level.Set(level);
  write.mine.assign(changed.Bytes(), changed.Bytes() + kUserRecordSize);
  return write;
}

}  // namespace

TEST(UserBaseBatch, AGroupWaitsForWhoeverWaitsForTheLocksBeforeIt) {
  struct Case {
    const char* what;
    short otherLock;   // F_RDLCK on the turnstile (a waiter), on a range about it (a program's), or none
    bool aRange;
    int releaseAfter;  // pauses, or 0: never
    int pauses;        // the group's pauses before it writes
  };
  const Case cases[] = {
      {"nobody waits", F_UNLCK, false, 0, 0},
      {"a waiter, let in after three pauses", F_RDLCK, false, 3, 3},
      {"a program's lock of bytes about it is no waiter", F_RDLCK, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UserBaseFile file({SampleRecord(0), SampleRecord(1)});
    FaultFileOps ops;
    auto users = file.Open(ops);
    users->BeginBatch();
    std::vector<FileUserBase::QueuedWrite> first = {LevelWrite(0, SampleRecord(0), 10)};
    users->WriteGroup(first);
    ASSERT_TRUE(first[0].stored) << first[0].problem;
    const int other = ::open(file.path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    if (c.otherLock != F_UNLCK) {
      ASSERT_EQ(LockRange(other, c.otherLock, c.aRange ? kTurnstile - 10 : kTurnstile, c.aRange ? 20 : 1), 0);
    }
    ops.pauses = 0;
    ops.onPause = [&] {
      if (ops.pauses == c.releaseAfter) LockRange(other, F_UNLCK, kTurnstile, 1);
    };
    std::vector<FileUserBase::QueuedWrite> second = {LevelWrite(1, SampleRecord(1), 20)};
    users->WriteGroup(second);
    EXPECT_TRUE(second[0].stored) << second[0].problem;
    EXPECT_EQ(ops.pauses, c.pauses);
    ::close(other);
  }
}

TEST(UserBaseBatch, AWaiterThatNeverGoesHoldsAGroupBackOnlyForTheLongestWait) {
  UserBaseFile file({SampleRecord(0), SampleRecord(1)});
  FaultFileOps ops;
  auto users = file.Open(ops);
  users->BeginBatch();
  std::vector<FileUserBase::QueuedWrite> first = {LevelWrite(0, SampleRecord(0), 10)};
  users->WriteGroup(first);
  const int other = ::open(file.path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(LockRange(other, F_RDLCK, kTurnstile, 1), 0);
  const std::int64_t start = ops.nowMs;
  std::vector<FileUserBase::QueuedWrite> second = {LevelWrite(1, SampleRecord(1), 20)};
  users->WriteGroup(second);
  EXPECT_TRUE(second[0].stored) << second[0].problem;
  EXPECT_GE(ops.nowMs - start, FileUserBase::kLockWaitMs);
  EXPECT_LT(ops.nowMs - start, FileUserBase::kLockWaitMs + FileUserBase::kLongestPauseMs);
  ::close(other);
}

// An editor whose save finds the user base held says that it waits, for as
// long as it waits, and no longer.
TEST(UserBaseBatch, AWriterThatWaitsForTheLocksSaysSo) {
  UserBaseFile file({SampleRecord(0), SampleRecord(1)});
  const int importer = ::open(file.path.c_str(), O_RDWR | O_CLOEXEC);
  const int looker = ::open(file.path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(::flock(importer, LOCK_EX), 0);
  FaultFileOps ops;
  auto editor = file.Open(ops);
  UserRecord buffer{};
  ASSERT_EQ(::flock(importer, LOCK_UN), 0);
  ASSERT_TRUE(editor->Read(1, buffer.Bytes()));
  ASSERT_EQ(::flock(importer, LOCK_EX), 0);
  bool waitedSaying = false;
  ops.onPause = [&] {
    waitedSaying = SomeoneWaits(looker);
    ::flock(importer, LOCK_UN);
  };
  EXPECT_FALSE(SomeoneWaits(looker));
  buffer.level.Set(30);
  EXPECT_TRUE(editor->Write(buffer.Bytes())) << editor->WriteProblem();
  EXPECT_TRUE(waitedSaying);
  EXPECT_FALSE(SomeoneWaits(looker)) << "not once it has the locks";
  ::close(importer);
  ::close(looker);
}

// A group of consecutive records is locked as one range; one of them held
// by another program past the wait refuses that record only.
TEST(UserBaseBatch, ARecordHeldInARunRefusesThatRecordOnly) {
  UserBaseFile file({SampleRecord(0), SampleRecord(1), SampleRecord(2), SampleRecord(3)});
  FaultFileOps ops;
  auto users = file.Open(ops);
  const int other = ::open(file.path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(LockRange(other, F_WRLCK, 2 * static_cast<off_t>(kUserRecordSize), kUserRecordSize), 0);
  std::vector<FileUserBase::QueuedWrite> group = {LevelWrite(1, SampleRecord(1), 11), LevelWrite(2, SampleRecord(2), 12),
                                                  LevelWrite(3, SampleRecord(3), 13)};
  users->BeginBatch();
  users->WriteGroup(group);
  EXPECT_TRUE(group[0].stored) << group[0].problem;
  EXPECT_FALSE(group[1].stored);
  EXPECT_EQ(group[1].problem, "Locked: another program holds the record; try again in a moment");
  EXPECT_TRUE(group[2].stored) << group[2].problem;
  UserRecord first = SampleRecord(1);
  first.level.Set(11);
  UserRecord third = SampleRecord(3);
  third.level.Set(13);
  EXPECT_EQ(file.Bytes(), UserBaseBytes({SampleRecord(0), first, SampleRecord(2), third}));
  ::close(other);
}

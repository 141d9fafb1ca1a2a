// A batch of writes, as an import makes them: written in groups, and fair
// to the editors on other nodes, who get the locks between two groups.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <utility>

#include "host/refusal_line.h"
#include "journal/journal.h"
#include "journal_support.h"
#include "store/record_writer.h"
#include "user_base_support.h"

namespace {

// The lock file beside the journal whose first byte's lock says that a
// writer waits for the user base's locks, and the byte of the base where
// that lock was once taken (which anyone who can read the base can lock).
constexpr const char* kTurnstileName = "tarvik.journal.lock";
constexpr off_t kOldTurnstile = off_t{1} << 62;

// A lock (or its release) on a range, from a descriptor of its own, as
// another process has it.
int LockRange(int fd, short type, off_t start, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return ::fcntl(fd, F_OFD_SETLK, &lock);
}

// Whether someone holds the turnstile, seen from fd (of the lock file).
bool SomeoneWaits(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// The base opened as an importer opens it, with its journal beside it.
std::unique_ptr<FileUserBase> OpenJournalled(const UserBaseFile& file, SystemCalls& ops) {
  auto users = file.Open(ops);
  EXPECT_TRUE(users->AttachJournal(file.dir.path() + Journal::kFileName, "import", 1).empty());
  return users;
}

// The turnstile as another writer opens it, made if missing (mode 0600).
int OpenTurnstile(const UserBaseFile& file) {
  return ::open((file.dir.path() + kTurnstileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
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
  enum class Other { none, waiter, oldTurnstile, openTurnstile };
  struct Case {
    const char* what;
    Other other;
    int releaseAfter;  // pauses, or 0: never
    int pauses;        // the group's pauses before it writes
  };
  const Case cases[] = {
      {"nobody waits", Other::none, 0, 0},
      {"a waiter, let in after three pauses", Other::waiter, 3, 3},
      // Anyone who can read the base can lock any byte of it: that holds
      // no batch back.
      {"a read lock on the base where the turnstile once was", Other::oldTurnstile, 0, 0},
      // Nor does a lock file that others could have written or locked.
      {"a turnstile its group and others can write", Other::openTurnstile, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UserBaseFile file({SampleRecord(0), SampleRecord(1)});
    FaultCalls ops;
    auto users = OpenJournalled(file, ops);
    users->BeginBatch();
    std::vector<FileUserBase::QueuedWrite> first = {LevelWrite(0, SampleRecord(0), 10)};
    users->WriteGroup(first);
    ASSERT_TRUE(first[0].stored) << RefusalLine(first[0].problem);
    const int other = c.other == Other::oldTurnstile ? ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC) : OpenTurnstile(file);
    ASSERT_GE(other, 0);
    if (c.other == Other::openTurnstile) {
      ASSERT_EQ(::fchmod(other, 0666), 0);
    }
    if (c.other != Other::none) {
      ASSERT_EQ(LockRange(other, F_RDLCK, c.other == Other::oldTurnstile ? kOldTurnstile : 0, 1), 0);
    }
    ops.pauses = 0;
    ops.onPause = [&] {
      if (ops.pauses == c.releaseAfter) LockRange(other, F_UNLCK, 0, 1);
    };
    std::vector<FileUserBase::QueuedWrite> second = {LevelWrite(1, SampleRecord(1), 20)};
    users->WriteGroup(second);
    EXPECT_TRUE(second[0].stored) << RefusalLine(second[0].problem);
    EXPECT_EQ(ops.pauses, c.pauses);
    ::close(other);
  }
}

TEST(UserBaseBatch, AWaiterThatNeverGoesHoldsAGroupBackOnlyForTheLongestWait) {
  UserBaseFile file({SampleRecord(0), SampleRecord(1)});
  FaultCalls ops;
  auto users = OpenJournalled(file, ops);
  users->BeginBatch();
  std::vector<FileUserBase::QueuedWrite> first = {LevelWrite(0, SampleRecord(0), 10)};
  users->WriteGroup(first);
  const int other = OpenTurnstile(file);
  ASSERT_EQ(LockRange(other, F_RDLCK, 0, 1), 0);
  const std::int64_t start = ops.nowMs;
  std::vector<FileUserBase::QueuedWrite> second = {LevelWrite(1, SampleRecord(1), 20)};
  users->WriteGroup(second);
  EXPECT_TRUE(second[0].stored) << RefusalLine(second[0].problem);
  EXPECT_GE(ops.nowMs - start, FileUserBase::kLockWaitMs);
  EXPECT_LT(ops.nowMs - start, FileUserBase::kLockWaitMs + FileUserBase::kLongestPauseMs);
  ::close(other);
}

// An editor whose save finds the user base held says that it waits, for as
// long as it waits, and no longer.
TEST(UserBaseBatch, AWriterThatWaitsForTheLocksSaysSo) {
  UserBaseFile file({SampleRecord(0), SampleRecord(1)});
  const int importer = ::open(file.path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(::flock(importer, LOCK_EX), 0);
  FaultCalls ops;
  auto editor = OpenJournalled(file, ops);
  UserRecord buffer{};
  ASSERT_EQ(::flock(importer, LOCK_UN), 0);
  ASSERT_TRUE(editor->Read(1, buffer.Bytes()));
  ASSERT_EQ(::flock(importer, LOCK_EX), 0);
  bool waitedSaying = false;
  int looker = -1;
  ops.onPause = [&] {
    looker = ::open((file.dir.path() + kTurnstileName).c_str(), O_RDWR | O_CLOEXEC);
    waitedSaying = SomeoneWaits(looker);
    ::flock(importer, LOCK_UN);
  };
  EXPECT_FALSE(FileExists(file.dir.path() + kTurnstileName)) << "made by the first writer that waits";
  buffer.level.Set(30);
  EXPECT_TRUE(editor->Write(buffer.Bytes())) << RefusalLine(editor->LastProblem());
  EXPECT_TRUE(waitedSaying);
  EXPECT_FALSE(SomeoneWaits(looker)) << "not once it has the locks";
  struct stat st {};
  ASSERT_EQ(::fstat(looker, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "for the base's writers only";
  ::close(importer);
  ::close(looker);
}

// A group of consecutive records is locked as one range; one of them held
// by another program past the wait refuses that record only, in a run of
// two as in a longer one, wherever it is in the run.
TEST(UserBaseBatch, ARecordHeldInARunRefusesThatRecordOnly) {
  struct Case {
    std::vector<std::int32_t> records;  // the group's, in order
    std::int32_t held;                  // the record another program holds
  };
  const Case cases[] = {{{1, 2, 3}, 2}, {{1, 2}, 1}, {{1, 2}, 2}, {{0, 1, 2, 3}, 0}, {{0, 1, 2, 3}, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE("held " + std::to_string(c.held) + " of a run of " + std::to_string(c.records.size()));
    UserBaseFile file({SampleRecord(0), SampleRecord(1), SampleRecord(2), SampleRecord(3)});
    FaultCalls ops;
    auto users = file.Open(ops);
    const int other = ::open(file.path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(LockRange(other, F_WRLCK, c.held * static_cast<off_t>(kUserRecordSize), kUserRecordSize), 0);
    std::vector<FileUserBase::QueuedWrite> group;
    std::vector<UserRecord> expected = {SampleRecord(0), SampleRecord(1), SampleRecord(2), SampleRecord(3)};
    for (const std::int32_t index : c.records) {
      const auto level = static_cast<std::uint16_t>(10 + index);
      group.push_back(LevelWrite(index, SampleRecord(index), level));
      if (index != c.held) expected[static_cast<std::size_t>(index)].level.Set(level);
    }
    users->BeginBatch();
    users->WriteGroup(group);
    for (std::size_t i = 0; i < group.size(); ++i) {
      SCOPED_TRACE(c.records[i]);
      const bool held = c.records[i] == c.held;
      EXPECT_EQ(group[i].stored, !held) << RefusalLine(group[i].problem);
      EXPECT_EQ(RefusalLine(group[i].problem), held ? "Locked: another program holds the record; try again in a moment" : "");
    }
    EXPECT_EQ(file.Bytes(), UserBaseBytes(expected));
    ::close(other);
  }
}

// Another program cuts the base to two records while a group's entries are
// made durable: the records past the end are not written (a write there
// would make the file longer again), and their entries say so.
TEST(UserBaseBatch, ARecordCutAwayWhileItsEntryIsFlushedIsNotWritten) {
  UserBaseFile file({SampleRecord(0), SampleRecord(1), SampleRecord(2), SampleRecord(3)});
  FaultCalls journalOps;
  auto users = file.Open();
  EXPECT_TRUE(users->AttachJournal(file.dir.path() + Journal::kFileName, "import", 1, true, journalOps).empty());
  // Once the entries are made durable.
  bool cut = false;
  journalOps.afterCall = [&](FileOp op) {
    if (op != FileOp::fdatasync || std::exchange(cut, true)) return;
    ASSERT_EQ(::truncate(file.path.c_str(), 2 * static_cast<off_t>(kUserRecordSize)), 0);
  };
  std::vector<FileUserBase::QueuedWrite> group;
  for (std::int32_t i = 0; i < 4; ++i) group.push_back(LevelWrite(i, SampleRecord(i), static_cast<std::uint16_t>(10 + i)));
  users->BeginBatch();
  users->WriteGroup(group);
  for (std::size_t i = 0; i < group.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(group[i].stored, i < 2);
    EXPECT_EQ(RefusalLine(group[i].problem), i < 2 ? "" : "Conflict: the user base no longer holds this record; nothing was written");
    EXPECT_EQ(group[i].problem.recordsNow, i < 2 ? -1 : 2);
  }
  UserRecord first = SampleRecord(0);
  first.level.Set(10);
  UserRecord second = SampleRecord(1);
  second.level.Set(11);
  EXPECT_EQ(file.Bytes(), UserBaseBytes({first, second}));
  const JournalContents contents = ReadJournalFile(file.dir.path() + Journal::kFileName);
  ASSERT_EQ(contents.entries.size(), 4u);
  for (const JournalEntry& entry : contents.entries) {
    SCOPED_TRACE(entry.record);
    EXPECT_EQ(entry.outcome, entry.record <= 2 ? JournalOutcome::finished : JournalOutcome::notWritten);
  }
}

// A command's writes go in groups of at most 1,000 records or 100 ms from
// the first queued, on the base's clock: a slow import holds none of its
// records longer, a fast one flushes once a thousand.
TEST(UserBaseBatch, AGroupIsDueAtItsThousandthRecordOrItsHundredthMillisecond) {
  constexpr auto kRecords = static_cast<std::int32_t>(RecordWriter::kGroupRecords);
  std::vector<UserRecord> records;
  for (std::int32_t i = 0; i < kRecords + 2; ++i) records.push_back(SampleRecord(i));
  UserBaseFile file(records);
  FaultCalls ops;
  ops.nowMs = 5000;
  RecordWriter writer(file.Open(ops));
  const std::vector<FieldChange> changes = {{"level", "", ""}};
  auto queue = [&](std::int32_t index) {
    UserRecord changed = records[static_cast<std::size_t>(index)];
    changed.level.Set(static_cast<std::uint16_t>(changed.level.Get() + 1));
    return writer.QueueChanged(index, records[static_cast<std::size_t>(index)].Bytes(), changed.Bytes(), changes);
  };
  {
    SCOPED_TRACE("by time");
    EXPECT_FALSE(writer.GroupDue()) << "nothing queued";
    ops.nowMs += 1000;
    EXPECT_FALSE(writer.GroupDue()) << "nothing queued, however long";
    ASSERT_EQ(queue(0), RecordWriter::Outcome::written);
    ops.nowMs += RecordWriter::kGroupMs - 1;
    EXPECT_FALSE(writer.GroupDue());
    ASSERT_EQ(queue(1), RecordWriter::Outcome::written);
    EXPECT_FALSE(writer.GroupDue()) << "timed from the first record queued";
    ops.nowMs += 1;
    EXPECT_TRUE(writer.GroupDue());
    const std::vector<RecordWriter::Result> results = writer.Flush();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(writer.GroupDue());
  }
  {
    SCOPED_TRACE("by count, the clock still");
    for (std::int32_t i = 2; i < kRecords + 2; ++i) {
      ASSERT_EQ(queue(i), RecordWriter::Outcome::written);
      ASSERT_EQ(writer.GroupDue(), i - 1 == kRecords) << i - 1 << " queued";
    }
    EXPECT_EQ(writer.Flush().size(), RecordWriter::kGroupRecords);
  }
}

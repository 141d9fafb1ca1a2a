// The order in which each way of writing a record reaches the journal and
// the user base, seen call by call: an entry is durable before the first
// byte of its record is written, a record is durable before its outcome is
// appended; and what is left when a flush or a write fails on every call,
// not only once.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "journal_support.h"
#include "user_base_support.h"

namespace {

// The system calls of one side (the base's or the journal's) that reach
// the user base or its journal, each told as "FILE CALL" ("base write",
// "journal flush"), a failed one with " failed" after it, in a log that
// both sides share. Calls on other files (locks, the checkpoint) are left
// out.
class CallLog : public FaultCalls {
 public:
  CallLog(std::vector<std::string>& log, const UserBaseFile& file)
      : log_(log), base_(RealPath(file.path)), journal_(RealPath(file.dir.path()) + "/" + Journal::kFileName) {}

  int Open(const char* path, int flags, mode_t mode) override {
    const int fd = FaultCalls::Open(path, flags, mode);
    if (fd >= 0) {
      const std::string real = RealPath(path);
      names_[fd] = real == base_ ? "base" : real == journal_ ? "journal" : "";
    }
    return fd;
  }
  int Close(int fd) override {
    names_.erase(fd);
    return FaultCalls::Close(fd);
  }
  ssize_t Write(int fd, const void* buffer, std::size_t count) override {
    return Told(fd, "write", FaultCalls::Write(fd, buffer, count));
  }
  ssize_t Pwrite(int fd, const void* buffer, std::size_t count, off_t offset) override {
    return Told(fd, "write", FaultCalls::Pwrite(fd, buffer, count, offset));
  }
  int Fdatasync(int fd) override { return Told(fd, "flush", FaultCalls::Fdatasync(fd)); }
  int Fsync(int fd) override { return Told(fd, "flush", FaultCalls::Fsync(fd)); }

 private:
  template <typename Result>
  Result Told(int fd, const char* call, Result result) {
    const auto name = names_.find(fd);
    if (name == names_.end() || name->second.empty()) return result;
    std::string line = name->second + " " + call + (result < 0 ? " failed" : "");
    // A run of writes of one file (a group's consecutive records) is one.
    if (log_.empty() || log_.back() != line || result < 0) log_.push_back(std::move(line));
    return result;
  }

  std::vector<std::string>& log_;
  std::string base_;
  std::string journal_;
  std::map<int, std::string> names_;
};

// A base of three records with its journal, each side's calls through a
// CallLog of its own into one log.
struct LoggedBase {
  LoggedBase()
      : file({SampleRecord(0), SampleRecord(1), SampleRecord(2)}), baseCalls(log, file), journalCalls(log, file) {}
  std::unique_ptr<FileUserBase> Open() {
    auto users = file.Open(baseCalls);
    EXPECT_TRUE(users->AttachJournal(file.JournalPath(), "screen", 1, true, journalCalls).empty());
    return users;
  }
  JournalContents Contents() const { return ReadJournalFile(file.JournalPath()); }

  std::vector<std::string> log;
  UserBaseFile file;
  CallLog baseCalls;
  CallLog journalCalls;
};

// Record index of the base read, its city set, and written as a save.
bool SaveCity(FileUserBase& users, std::int32_t index, const char* city) {
  UserRecord record{};
  if (!users.Read(index, record.Bytes())) return false;
  SetText(record.city, city);
  return users.Write(record.Bytes());
}

FileUserBase::QueuedWrite CityWrite(const UserBaseFile& file, std::int32_t index, const char* city) {
  FileUserBase::QueuedWrite write;
  write.index = index;
  write.base = file.Record(index);
  UserRecord changed{};
  std::copy(write.base.begin(), write.base.end(), changed.Bytes());
  SetText(changed.city, city);
  write.mine.assign(changed.Bytes(), changed.Bytes() + kUserRecordSize);
  return write;
}

// An entry of record 2's city made Gnesta, appended, and the record cut
// after the first byte of its write, as a crash leaves them: the entry's
// id.
std::string CutWriteOfRecordTwo(const UserBaseFile& file) {
  UserRecord changed = SampleRecord(1);
  SetText(changed.city, "Gnesta");
  JournalEntry entry = SmallForm(
      EntryOfRecord(file, 2, file.Expected(changed), offsetof(UserRecord, city), sizeof(UserRecord::city), "import"));
  std::string error;
  EXPECT_TRUE(Journal::Open(file.JournalPath(), error)->Append(entry, error)) << error;
  std::vector<std::uint8_t> bytes = file.Bytes();
  bytes[kUserRecordSize + offsetof(UserRecord, city)] = 'G';  // the first byte of the write
  WriteFileBytes(file.path, bytes);
  return entry.id;
}

using Log = std::vector<std::string>;

// The calls of a write that goes through: the entries appended and made
// durable, the records written and made durable, the outcomes appended.
const Log kThrough = {"journal write", "journal flush", "base write", "base flush", "journal write"};

}  // namespace

TEST(WriteOrder, EveryWayOfWritingMakesTheEntryThenTheRecordThenTheOutcome) {
  {
    SCOPED_TRACE("a save");
    LoggedBase base;
    auto users = base.Open();
    ASSERT_TRUE(SaveCity(*users, 1, "Gnesta"));
    EXPECT_EQ(base.log, kThrough);
  }
  {
    SCOPED_TRACE("a group of a batch, two records in one run and one apart");
    LoggedBase base;
    auto users = base.Open();
    std::vector<FileUserBase::QueuedWrite> group = {CityWrite(base.file, 0, "Gnesta"), CityWrite(base.file, 1, "Tierp"),
                                                    CityWrite(base.file, 2, "Sala")};
    group.erase(group.begin() + 1);  // records 1 and 3: two writes of the base
    users->BeginBatch();
    users->WriteGroup(group);
    users->EndBatch();
    ASSERT_TRUE(group[0].stored && group[1].stored);
    EXPECT_EQ(base.log, kThrough);
    for (const JournalEntry& entry : base.Contents().entries) EXPECT_EQ(entry.outcome, JournalOutcome::finished);
  }
  {
    SCOPED_TRACE("an undo, of one entry and of a batch");
    LoggedBase base;
    auto users = base.Open();
    ASSERT_TRUE(SaveCity(*users, 1, "Gnesta"));
    const std::string entry = users->lastEntryId();
    base.log.clear();
    ASSERT_EQ(users->UndoEntry(entry).status, UndoOutcome::Status::undone);
    EXPECT_EQ(base.log, kThrough);
    ASSERT_TRUE(SaveCity(*users, 2, "Tierp"));
    const std::string batch = base.Contents().entries.back().batch;
    base.log.clear();
    users->UndoBatch(batch);
    EXPECT_EQ(base.log, kThrough);
    EXPECT_EQ(base.file.Bytes(), UserBaseBytes({SampleRecord(0), SampleRecord(1), SampleRecord(2)}));
  }
  {
    SCOPED_TRACE("a start that completes a write a crash cut");
    LoggedBase base;
    const std::string id = CutWriteOfRecordTwo(base.file);
    base.log.clear();
    auto users = base.file.Open(base.baseCalls);
    EXPECT_EQ(users->AttachJournal(base.file.JournalPath(), "screen", 1, true, base.journalCalls),
              std::vector<std::string>{"record 2 was cut by a crash while being written; completed from journal entry " + id});
    EXPECT_EQ(base.log, (Log{"base write", "base flush", "journal write"}));
    EXPECT_EQ(base.Contents().entries[0].outcome, JournalOutcome::completed);
  }
  {
    SCOPED_TRACE("a save whose flush fails once: put back, flushed, then marked failed");
    LoggedBase base;
    auto users = base.Open();
    base.baseCalls.FailNth(Fault::eio, 1, FileOp::fdatasync);
    EXPECT_FALSE(SaveCity(*users, 1, "Gnesta"));
    EXPECT_EQ(base.log, (Log{"journal write", "journal flush", "base write", "base flush failed", "base write",
                             "base flush", "journal write"}));
    EXPECT_EQ(base.Contents().entries[0].outcome, JournalOutcome::failed);
  }
}

// Each call of one kind fails every time, on one side: the save is
// refused and the base holds the old record; an entry whose record may
// not be durable as it was is left without an outcome (never marked
// failed on a put-back that was not made durable), and the next start
// settles it from the record's bytes.
TEST(WriteOrder, ACallThatFailsEveryTimeLeavesNothingToldThatIsNotSo) {
  struct Case {
    const char* what;
    bool journalSide;
    FileOp call;
    Log log;
    bool entryMade;  // the journal holds the entry
  };
  const Case cases[] = {
      {"every flush of the base", false, FileOp::fdatasync,
       {"journal write", "journal flush", "base write", "base flush failed", "base write", "base flush failed"}, true},
      {"every write of the base", false, FileOp::pwrite,
       {"journal write", "journal flush", "base write failed", "base write failed"}, true},
      {"every flush of the journal", true, FileOp::fdatasync, {"journal write", "journal flush failed"}, true},
      {"every write of the journal", true, FileOp::write, {"journal write failed"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoggedBase base;
    auto users = base.Open();
    const std::vector<std::uint8_t> before = base.file.Bytes();
    (c.journalSide ? base.journalCalls : base.baseCalls).FailEvery(c.call, Fault::eio);
    EXPECT_FALSE(SaveCity(*users, 1, "Gnesta"));
    EXPECT_EQ(base.log, c.log);
    EXPECT_EQ(base.file.Bytes(), before);
    JournalContents contents = base.Contents();
    ASSERT_EQ(contents.entries.size(), c.entryMade ? 1u : 0u);
    if (!c.entryMade) continue;
    EXPECT_EQ(contents.entries[0].outcome, JournalOutcome::none);
    users.reset();
    EXPECT_TRUE(base.file.Open()->AttachJournal(base.file.JournalPath(), "screen", 1).empty());
    contents = base.Contents();
    EXPECT_EQ(contents.entries[0].outcome, JournalOutcome::notWritten);
    EXPECT_EQ(base.file.Bytes(), before);
  }
}

// A start completes a write a crash cut, and every flush of the base
// fails: the entry is not marked completed, and the next start, whose
// flush goes through, finds the record whole and marks it finished.
TEST(WriteOrder, ACompletionWhoseFlushFailsEveryTimeIsLeftForTheNextStart) {
  LoggedBase base;
  const std::string id = CutWriteOfRecordTwo(base.file);
  base.log.clear();
  base.baseCalls.FailEvery(FileOp::fdatasync, Fault::eio);
  {
    auto users = base.file.Open(base.baseCalls);
    EXPECT_EQ(users->AttachJournal(base.file.JournalPath(), "screen", 1, true, base.journalCalls),
              std::vector<std::string>{"journal entry " + id +
                                       " (record 2) was cut by a crash and could not be completed: Input/output error"});
  }
  EXPECT_EQ(base.log, (Log{"base write", "base flush failed"}));
  EXPECT_EQ(base.Contents().entries[0].outcome, JournalOutcome::none);
  EXPECT_TRUE(base.file.Open()->AttachJournal(base.file.JournalPath(), "screen", 1).empty());
  EXPECT_EQ(base.Contents().entries[0].outcome, JournalOutcome::finished);
  UserRecord changed = SampleRecord(1);
  SetText(changed.city, "Gnesta");
  EXPECT_EQ(base.file.Bytes(), UserBaseBytes({SampleRecord(0), changed, SampleRecord(2)}));
}

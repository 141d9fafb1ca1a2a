// The user-base file on its own: start-up checks, reads and writes, the
// merge of a save with someone else's changes, the waits for locks; and
// the module's view of a record that could not be read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "host/refusal_line.h"
#include "user_base_support.h"

namespace {

std::vector<std::uint8_t> Repeat(std::size_t count, std::uint8_t byte) {
  return std::vector<std::uint8_t>(count, byte);
}

// An open-file-description lock on bytes [start, start + length) of path,
// taken through a descriptor of its own, as another editor would hold it.
class OtherLock {
 public:
  OtherLock(const std::string& path, short type, off_t start, off_t length) : fd_(::open(path.c_str(), O_RDWR)) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    held = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
  }
  ~OtherLock() { Release(); }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool held = false;

 private:
  int fd_;
};

}  // namespace

TEST(UserBaseOpen, RefusesWhatIsNoUserBase) {
  TempDir dir;
  const std::string file = dir.path() + "users.bin";
  WriteFileBytes(file, UserBaseBytes({SampleRecord(0), SampleRecord(1)}, 892));
  const std::string partial = dir.path() + "partial.bin";
  std::vector<std::uint8_t> bytes = UserBaseBytes({SampleRecord(0)});
  bytes.resize(bytes.size() + 100);
  WriteFileBytes(partial, bytes);
  struct Case {
    std::string path;
    std::size_t recordSize;
    const char* error;
  };
  // A record size of 0 divided by zero before Open checked the size; the
  // start-up fuzz target finds that within seconds.
  const Case cases[] = {
      {file, 0, "record size 0 is not from 892 to 1331 bytes"},
      {file, 891, "record size 891 is not from 892 to 1331 bytes"},
      {file, 1332, "record size 1332 is not from 892 to 1331 bytes"},
      {dir.path() + "missing.bin", 892, "cannot open user base"},
      {dir.path(), 892, "cannot open user base"},
      {file, 1331, "holds 1784 bytes, not a whole number of 1331-byte records"},
      {partial, 1331, "holds 1431 bytes, not a whole number of 1331-byte records"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.recordSize));
    std::string error;
    EXPECT_EQ(FileUserBase::Open(c.path, c.recordSize, error), nullptr);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  const std::string empty = dir.path() + "empty.bin";
  WriteFileBytes(empty, {});
  std::string error;
  auto users = FileUserBase::Open(empty, 1331, error);
  ASSERT_NE(users, nullptr) << error;
  EXPECT_EQ(users->Count(), 0);
  users = FileUserBase::Open(file, 892, error);
  ASSERT_NE(users, nullptr) << error;
  EXPECT_EQ(users->Count(), 2);
}

TEST(UserBaseRead, GivesTheRecordAsStoredAndBlanksTheRestOfTheBuffer) {
  const UserBaseFile file({SampleRecord(0), SampleRecord(1)}, 892);
  auto users = file.Open();
  std::vector<std::uint8_t> buffer = Repeat(UserBase::kBufferSize, 0xEE);
  ASSERT_TRUE(users->Read(1, buffer.data()));
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 892), file.Record(1));
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + 892, buffer.end()), Repeat(UserBase::kBufferSize - 892, 0));
  for (const std::int32_t index : {-1, 2, 1000}) {
    EXPECT_FALSE(users->Read(index, buffer.data())) << index;
  }
}

TEST(UserBaseWrite, StoresTheBufferAndTouchesNothingElse) {
  const UserBaseFile file(ThreeRecords());
  const std::vector<std::uint8_t> before = file.Bytes();
  auto users = file.Open();
  UserRecord record{};
  ASSERT_TRUE(users->Read(1, record.Bytes()));
  EXPECT_TRUE(users->Write(record.Bytes()));
  EXPECT_EQ(file.Bytes(), before);

  SetText(record.name, "Rob");
  record.netmailCredit.Set(12);
  ASSERT_TRUE(users->Write(record.Bytes()));
  std::vector<std::uint8_t> expected = before;
  std::memcpy(expected.data() + kUserRecordSize, record.Bytes(), kUserRecordSize);
  EXPECT_EQ(file.Bytes(), expected);

  // Neither the read nor the write kept a lock.
  OtherLock other(file.path, F_WRLCK, 0, 0);
  EXPECT_TRUE(other.held);
}

// A program that writes without taking locks can change the record while
// the save is under way; the save writes only the stretch it changes, so
// that nothing outside it is lost.
TEST(UserBaseWrite, WritesOnlyTheStretchItChanges) {
  const UserBaseFile file({SampleRecord(0), SampleRecord(1)});
  FaultCalls ops;
  auto users = file.Open(ops);
  UserRecord record{};
  ASSERT_TRUE(users->Read(1, record.Bytes()));
  SetText(record.city, "Visby");
  SetText(record.address1, "Strandgatan 1");
  const int other = ::open(file.path.c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  const off_t second = static_cast<off_t>(kUserRecordSize);
  bool raced = false;
  ops.decide = [&](FileOp op, off_t) {
    if (op == FileOp::pwrite && !raced) {
      raced = true;
      const std::uint8_t bytes[] = {0x11, 0x22};
      EXPECT_EQ(::pwrite(other, bytes, 1, second + offsetof(UserRecord, name)), 1);
      EXPECT_EQ(::pwrite(other, bytes + 1, 1, second + offsetof(UserRecord, address2)), 1);
    }
    return Fault::none;
  };
  ASSERT_TRUE(users->Write(record.Bytes()));
  ::close(other);
  UserRecord expected = SampleRecord(1);
  expected.name[0] = 0x11;
  expected.address2[0] = 0x22;
  SetText(expected.city, "Visby");
  SetText(expected.address1, "Strandgatan 1");
  EXPECT_EQ(file.Record(1), file.Expected(expected));
}

TEST(UserBaseWrite, RefusesWithoutARecordReadWhole) {
  const UserBaseFile file({SampleRecord(0), SampleRecord(1)});
  const std::vector<std::uint8_t> before = file.Bytes();
  auto users = file.Open();
  const UserRecord record = SampleRecord(7);
  EXPECT_FALSE(users->Write(record.Bytes())) << "nothing was read";

  UserRecord buffer{};
  ASSERT_TRUE(users->Read(0, buffer.Bytes()));
  EXPECT_FALSE(users->Read(2, buffer.Bytes()));
  EXPECT_FALSE(users->Write(record.Bytes())) << "the last read failed";
  EXPECT_EQ(file.Bytes(), before);
}

TEST(UserBaseWrite, FailsWhenTheFileShrankBelowTheRecord) {
  const UserBaseFile file(ThreeRecords());
  auto users = file.Open();
  UserRecord record{};
  ASSERT_TRUE(users->Read(2, record.Bytes()));
  ASSERT_EQ(::truncate(file.path.c_str(), 2 * kUserRecordSize), 0);
  const std::vector<std::uint8_t> shrunk = file.Bytes();
  SetText(record.name, "Rob");
  EXPECT_FALSE(users->Write(record.Bytes()));
  EXPECT_EQ(file.Bytes(), shrunk) << "the write must not grow the file again";
}

TEST(UserBaseCount, CountsOnlyWholeRecordsWhenTheFileGrows) {
  TestHost t({SampleRecord(0), SampleRecord(1)});
  const std::vector<std::uint8_t> third = UserBaseBytes({SampleRecord(2)});
  std::vector<std::uint8_t> bytes = t.FileBytes();
  bytes.insert(bytes.end(), third.begin(), third.begin() + 600);
  WriteFileBytes(t.usersPath, bytes);
  EXPECT_EQ(t.users->Count(), 2);
  UserRecord record{};
  EXPECT_FALSE(t.users->Read(2, record.Bytes()));

  // The last-record key goes to the last whole record.
  t.keys.Type("1");
  EXPECT_EQ(t.Run(), kScriptEnded);
  EXPECT_EQ(Cells(t.display.snapshots.back(), 1, 34, 44), "Record 0002");
  EXPECT_EQ(Cells(t.display.snapshots.back(), 2, 16, 31), "Mara Lindqvist 1");

  bytes.insert(bytes.end(), third.begin() + 600, third.end());
  WriteFileBytes(t.usersPath, bytes);
  EXPECT_EQ(t.users->Count(), 3);
  ASSERT_TRUE(t.users->Read(2, record.Bytes()));
  EXPECT_EQ(std::memcmp(record.Bytes(), third.data(), kUserRecordSize), 0);
}

// A save merges the editor's changes with those someone else stored since
// the editor read the record. Fields are merged whole: when both changed
// the same field to different values, the save is refused, and the refusal
// names the fields. A record whose name someone else changed holds another
// caller by now: nothing of the editor's goes into it.
TEST(UserBaseMerge, KeepsBothSidesOrRefuses) {
  using Edit = std::function<void(UserRecord&)>;
  struct Case {
    const char* what;
    Edit theirs;
    Edit mine;
    bool saved;
    const char* problem;  // the refusal's line
  };
  const Edit nothing = [](UserRecord&) {};
  const Edit rename = [](UserRecord& r) { SetText(r.name, "Bobby"); };
  const char* const moved = "Conflict: the record now holds another caller; move away and back to re-read";
  const Case cases[] = {
      {"they change bytes the editor does not use",
       [](UserRecord& r) {
         std::memcpy(r.unused0, "BBS!", 4);
         r.unused614[17] = 0x42;
         r.unused892[438] = 0x99;
       },
       [](UserRecord& r) { SetText(r.name, "Rob"); }, true, ""},
      {"they change another field", [](UserRecord& r) { SetText(r.city, "Visby"); },
       [](UserRecord& r) { SetText(r.name, "Rob"); }, true, ""},
      {"they change the field to another value", [](UserRecord& r) { SetText(r.city, "Visby"); },
       [](UserRecord& r) { SetText(r.city, "Walsall"); }, false,
       "Changed elsewhere too: city; move away and back to re-read"},
      {"they change other bytes of the same field", [](UserRecord& r) { r.name[30] = 'x'; },
       [](UserRecord& r) { r.name[0] = 'R'; }, false, "Changed elsewhere too: name; move away and back to re-read"},
      {"they change another byte of the same number", [](UserRecord& r) { r.netmailCredit.bytes[2] ^= 0x40; },
       [](UserRecord& r) { r.netmailCredit.bytes[0] ^= 0x01; }, false,
       "Changed elsewhere too: netmailCredit; move away and back to re-read"},
      {"both change several fields",
       [](UserRecord& r) {
         SetText(r.alias, "Owl");
         SetText(r.city, "Visby");
         SetText(r.address1, "Strandgatan 1");
         SetText(r.address2, "Box 12");
         SetText(r.comment, "theirs");
         r.unused614[3] ^= 1;
       },
       [](UserRecord& r) {
         SetText(r.alias, "Hawk");
         SetText(r.city, "Walsall");
         SetText(r.address1, "High Street 9");
         SetText(r.address2, "Flat 2");
         SetText(r.comment, "mine");
         r.unused614[3] ^= 2;
       },
       false, "Changed elsewhere too: alias, city +4 more; move away and back to re-read"},
      {"both change the field to the same value", [](UserRecord& r) { SetText(r.city, "Visby"); },
       [](UserRecord& r) { SetText(r.city, "Visby"); }, true, ""},
      {"they change nothing", nothing, [](UserRecord& r) { SetText(r.name, "Rob"); }, true, ""},
      {"the editor changes nothing", rename, nothing, true, ""},
      {"they rename it, the editor changes another field", rename, [](UserRecord& r) { SetText(r.city, "Visby"); },
       false, moved},
      {"they rename it, the editor renames it too", rename, [](UserRecord& r) { SetText(r.name, "Rob"); }, false,
       moved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const UserBaseFile file({SampleRecord(0), SampleRecord(1)});
    const std::vector<std::uint8_t> first = file.Record(0);
    auto editor = file.Open();
    auto other = file.Open();
    UserRecord mine{};
    ASSERT_TRUE(editor->Read(1, mine.Bytes()));
    UserRecord theirs{};
    ASSERT_TRUE(other->Read(1, theirs.Bytes()));
    c.theirs(theirs);
    ASSERT_TRUE(other->Write(theirs.Bytes()));
    c.mine(mine);
    EXPECT_EQ(editor->Write(mine.Bytes()), c.saved);
    EXPECT_EQ(RefusalLine(editor->LastProblem()), c.problem);
    EXPECT_LE(RefusalLine(editor->LastProblem()).size(), 79u);
    UserRecord expected = SampleRecord(1);
    c.theirs(expected);
    if (c.saved) c.mine(expected);
    EXPECT_EQ(file.Record(1), file.Expected(expected));
    EXPECT_EQ(file.Record(0), first);
  }
}

TEST(UserBaseMerge, LaterSavesOfTheSameBufferUndoNothingMergedBefore) {
  const UserBaseFile file({SampleRecord(0)});
  auto editor = file.Open();
  auto other = file.Open();
  UserRecord mine{};
  UserRecord theirs{};
  ASSERT_TRUE(editor->Read(0, mine.Bytes()));
  ASSERT_TRUE(other->Read(0, theirs.Bytes()));
  theirs.unused614[0] = 1;  // a caller's counter
  ASSERT_TRUE(other->Write(theirs.Bytes()));
  SetText(mine.name, "Rob");
  ASSERT_TRUE(editor->Write(mine.Bytes()));

  // The buffer still holds the counter as the editor read it; saving it
  // again must not put that old value back.
  ASSERT_TRUE(other->Read(0, theirs.Bytes()));
  theirs.unused614[0] = 2;
  ASSERT_TRUE(other->Write(theirs.Bytes()));
  SetText(mine.city, "Visby");
  ASSERT_TRUE(editor->Write(mine.Bytes()));
  UserRecord expected = SampleRecord(0);
  expected.unused614[0] = 2;
  SetText(expected.name, "Rob");
  SetText(expected.city, "Visby");
  EXPECT_EQ(file.Record(0), file.Expected(expected));

  // The editor's name was stored, but someone has changed it since: a new
  // name from the editor would undo that, and is refused.
  ASSERT_TRUE(other->Read(0, theirs.Bytes()));
  SetText(theirs.name, "Bobby");
  ASSERT_TRUE(other->Write(theirs.Bytes()));
  SetText(mine.name, "Robert");
  EXPECT_FALSE(editor->Write(mine.Bytes()));
  SetText(expected.name, "Bobby");
  EXPECT_EQ(file.Record(0), file.Expected(expected));
}

// Reads and writes wait for a conflicting lock on the record, on the
// injected clock, at most FileUserBase::kLockWaitMs.
TEST(UserBaseLocks, WaitBoundedlyForTheRecordsLock) {
  struct Case {
    const char* what;
    short held;           // the lock someone else holds on record 1
    bool write;           // read record 1, or read it and save a change
    int releaseAfter;     // pauses after which the lock goes; 0: never
    bool done;
  };
  const Case cases[] = {
      {"a read under a shared lock", F_RDLCK, false, 0, true},
      {"a read under an exclusive lock", F_WRLCK, false, 0, false},
      {"a read until the exclusive lock goes", F_WRLCK, false, 4, true},
      {"a save under a shared lock", F_RDLCK, true, 0, false},
      {"a save until the shared lock goes", F_RDLCK, true, 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const UserBaseFile file(ThreeRecords());
    const std::vector<std::uint8_t> before = file.Bytes();
    FaultCalls ops;
    auto users = file.Open(ops);
    UserRecord record{};
    std::unique_ptr<OtherLock> other;
    if (!c.write) {
      other = std::make_unique<OtherLock>(file.path, c.held, kUserRecordSize, kUserRecordSize);
      ASSERT_TRUE(other->held);
    }
    ops.onPause = [&] {
      if (ops.pauses == c.releaseAfter) other->Release();
    };
    const bool read = users->Read(1, record.Bytes());
    bool done = read;
    if (c.write) {
      ASSERT_TRUE(read);
      other = std::make_unique<OtherLock>(file.path, c.held, kUserRecordSize, kUserRecordSize);
      ASSERT_TRUE(other->held);
      SetText(record.name, "Rob");
      done = users->Write(record.Bytes());
      std::vector<std::uint8_t> expected = before;
      if (done) std::memcpy(expected.data() + kUserRecordSize, record.Bytes(), kUserRecordSize);
      EXPECT_EQ(file.Bytes(), expected);
    }
    EXPECT_EQ(done, c.done);
    ExpectLockWait(ops, c.releaseAfter, c.done);
    // The records on either side were never in the way.
    ops.pauses = 0;
    EXPECT_TRUE(users->Read(0, record.Bytes()));
    EXPECT_TRUE(users->Read(2, record.Bytes()));
    EXPECT_EQ(ops.pauses, 0);
  }
}

namespace {

// Whether the cell is one of the record view's value columns, which the
// view of a record that could not be read leaves blank.
bool ValueCell(int column, int row) {
  if (row < 2 || row > 17) return false;
  if (column >= 16 && column <= 50) return true;
  return row != 12 && column >= 63 && column <= 78;
}

}  // namespace

// A record that cannot be read shows as its number with blank values and
// an error line; Enter does not edit it, and the next navigation key reads
// again.
TEST(ReadFault, ShowsNoRecordRefusesEditAndTheNextKeyReadsAgain) {
  FaultCalls ops;  // outlives the host's user base
  TestHost t({SampleRecord(0), SampleRecord(1)});
  const std::vector<std::uint8_t> before = t.FileBytes();
  int secondReads = 0;
  ops.decide = [&](FileOp op, off_t offset) {
    if (op != FileOp::pread || offset != static_cast<off_t>(kUserRecordSize)) return Fault::none;
    return ++secondReads == 1 ? Fault::eio : Fault::none;
  };
  t.UseFileOps(ops);
  t.keys.Type("+\r+\r");
  EXPECT_EQ(t.Run(), kScriptEnded);
  EXPECT_EQ(secondReads, 2);
  // Flushes: record 1; record 2 unread; after Enter; record 2; the overlay.
  ASSERT_EQ(t.display.snapshots.size(), 5u);
  const Screen& missing = t.display.snapshots[1];
  const Screen& afterEnter = t.display.snapshots[2];
  const Screen& shown = t.display.snapshots[3];
  EXPECT_EQ(Cells(missing, 1, 34, 44), "Record 0002");
  EXPECT_EQ(Cells(shown, 2, 16, 31), "Mara Lindqvist 1");
  for (int row = 1; row <= 22; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(column));
      if (ValueCell(column, row)) {
        EXPECT_EQ(missing.At(column, row).glyph, ' ');
      } else {
        EXPECT_EQ(missing.At(column, row), shown.At(column, row));
      }
    }
  }
  EXPECT_EQ(Cells(missing, 23, 1, 40), "Error: User-record could not be read !! ");
  EXPECT_EQ(Colours(missing, 23, 1, 39), "111117" + std::string(33, '3'));
  EXPECT_EQ(Cells(shown, 23, 1, 80), std::string(80, ' '));

  for (int row = 1; row <= kScreenRows; ++row) EXPECT_EQ(afterEnter.RowText(row), missing.RowText(row)) << row;
  EXPECT_NE(t.display.snapshots[4].RowText(2), shown.RowText(2)) << "Enter on a record read opens edit mode";
  EXPECT_EQ(t.FileBytes(), before);
}

// A file renamed over the user base between a read and a save: the save is
// refused and never reaches the old file; the count and the next read
// follow the new file, and a save of a record read from it goes in.
TEST(UserBaseReplaced, TheSaveIsRefusedAndTheNextReadReadsTheNewFile) {
  const UserBaseFile file({SampleRecord(0), SampleRecord(1)});
  FaultCalls ops;
  auto users = file.Open(ops);
  UserRecord record{};
  ASSERT_TRUE(users->Read(1, record.Bytes()));
  const int old = ::open(file.path.c_str(), O_RDONLY);  // keeps the old file to look at
  ASSERT_GE(old, 0);
  const std::vector<std::uint8_t> oldBytes = file.Bytes();
  const std::vector<UserRecord> packed = {SampleRecord(5), SampleRecord(6), SampleRecord(7)};
  ReplaceFile(file.path, UserBaseBytes(packed));
  const std::vector<std::uint8_t> newBytes = file.Bytes();

  SetText(record.city, "Visby");
  EXPECT_FALSE(users->Write(record.Bytes()));
  EXPECT_EQ(RefusalLine(users->LastProblem()), "Replaced: the user base was replaced; move away and back to read the new file");
  EXPECT_FALSE(users->Write(record.Bytes())) << "a second try without a read";
  EXPECT_EQ(file.Bytes(), newBytes);
  std::vector<std::uint8_t> oldNow(oldBytes.size() + 1);
  EXPECT_EQ(::pread(old, oldNow.data(), oldNow.size(), 0), static_cast<ssize_t>(oldBytes.size()));
  oldNow.pop_back();
  EXPECT_EQ(oldNow, oldBytes) << "nothing went into the old file";
  ::close(old);

  EXPECT_EQ(users->Count(), 3);
  ASSERT_TRUE(users->Read(1, record.Bytes()));
  EXPECT_EQ(std::memcmp(record.Bytes(), packed[1].Bytes(), kUserRecordSize), 0);
  SetText(record.city, "Visby");
  ASSERT_TRUE(users->Write(record.Bytes()));
  UserRecord expected = packed[1];
  SetText(expected.city, "Visby");
  EXPECT_EQ(file.Record(1), file.Expected(expected));

  // Replaced while the save waits for its lock: refused all the same.
  bool replaced = false;
  ops.beforeWriteLock = [&] {
    if (replaced) return;
    replaced = true;
    ReplaceFile(file.path, UserBaseBytes(packed));
  };
  SetText(record.city, "Walsall");
  EXPECT_FALSE(users->Write(record.Bytes()));
  EXPECT_EQ(RefusalLine(users->LastProblem()), "Replaced: the user base was replaced; move away and back to read the new file");
  EXPECT_EQ(file.Bytes(), UserBaseBytes(packed));
  ASSERT_TRUE(users->Read(1, record.Bytes()));
  EXPECT_EQ(std::memcmp(record.Bytes(), packed[1].Bytes(), kUserRecordSize), 0);
}

// What the path names by now is no user base: reads fail, saves are
// refused with the reason, and the old file is left alone.
TEST(UserBaseReplaced, ByWhatIsNoUserBase) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> replace;
    const char* problem;
  };
  const Case cases[] = {
      {"a file of part of a record",
       [](const std::string& path) {
         std::vector<std::uint8_t> bytes = UserBaseBytes({SampleRecord(5)});
         bytes.resize(bytes.size() - 1);
         ReplaceFile(path, bytes);
       },
       "Replaced: the new user base file cannot be used; nothing was written"},
      {"a directory",
       [](const std::string& path) {
         ASSERT_EQ(::unlink(path.c_str()), 0);
         ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
       },
       "Replaced: the new user base file cannot be used; nothing was written"},
      {"nothing", [](const std::string& path) { ASSERT_EQ(::unlink(path.c_str()), 0); },
       "Replaced: the user base file is gone; nothing was written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const UserBaseFile file({SampleRecord(0), SampleRecord(1)});
    auto users = file.Open();
    UserRecord record{};
    ASSERT_TRUE(users->Read(0, record.Bytes()));
    c.replace(file.path);
    SetText(record.city, "Visby");
    EXPECT_FALSE(users->Write(record.Bytes()));
    EXPECT_EQ(RefusalLine(users->LastProblem()), c.problem);
    EXPECT_FALSE(users->Read(0, record.Bytes()));
    ::rmdir(file.path.c_str());
  }
}

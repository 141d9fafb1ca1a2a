// Faults injected into the user-base file's system calls, one call at a
// time through a whole read-and-save: whatever fails, the file holds the old
// record or the new one whole, a failed save is never reported as written,
// and the failure goes away with the fault.
#include <gtest/gtest.h>

#include <set>

#include "module_support.h"
#include "user_base_support.h"

namespace {

constexpr Fault kFaults[] = {Fault::eio, Fault::enospc, Fault::shortWrite, Fault::eintr};

// Faults the user base gets over by trying again; the others fail the call.
bool Transparent(Fault fault) { return fault == Fault::shortWrite || fault == Fault::eintr; }

void EditRecord(UserRecord& record) {
  SetText(record.name, "Rob Halford");
  SetText(record.city, "Walsall");
  record.netmailCredit.Set(1234567);
}

}  // namespace

TEST(UserBaseFaults, ReadAndSaveLeaveTheOldRecordOrTheNewOneWhole) {
  const std::vector<UserRecord> records = ThreeRecords();
  UserRecord edited = records[1];
  EditRecord(edited);
  for (const Fault fault : kFaults) {
    std::set<FileOp> failedCalls;
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(FaultName(fault)) + " in call " + std::to_string(n));
      const UserBaseFile file(records);
      const std::vector<std::uint8_t> before = file.Bytes();
      FaultCalls ops;
      auto users = file.Open(ops);
      ops.FailNth(fault, n);
      UserRecord buffer{};
      const bool read = users->Read(1, buffer.Bytes());
      bool saved = false;
      if (read) {
        EXPECT_EQ(std::memcmp(buffer.Bytes(), records[1].Bytes(), kUserRecordSize), 0);
        EditRecord(buffer);
        saved = users->Write(buffer.Bytes());
      }
      const int calls = ops.calls;
      std::vector<std::uint8_t> expected = before;
      if (saved) std::memcpy(expected.data() + kUserRecordSize, edited.Bytes(), kUserRecordSize);
      ASSERT_EQ(file.Bytes(), expected) << "read " << read << ", saved " << saved;
      if (!ops.fired) {
        EXPECT_TRUE(read && saved);
        if (n > calls) break;  // the call was never made: every call had its turn
        continue;
      }
      // A failed unlock leaves nothing undone, and a failed look at the
      // file's size only makes the count the one seen last.
      if (Transparent(fault) || ops.firedOnUnlock || (ops.firedOp == FileOp::fstat && read && saved)) {
        EXPECT_TRUE(read && saved);
        continue;
      }
      EXPECT_FALSE(read && saved);
      failedCalls.insert(ops.firedOp);
      if (read) {
        // With the fault gone, the same save goes through.
        EXPECT_TRUE(users->Write(buffer.Bytes()));
        std::memcpy(expected.data() + kUserRecordSize, edited.Bytes(), kUserRecordSize);
        EXPECT_EQ(file.Bytes(), expected);
      } else {
        EXPECT_FALSE(users->Write(buffer.Bytes())) << "a save after a failed read";
        EXPECT_EQ(file.Bytes(), before);
      }
    }
    if (fault == Fault::eio) {
      EXPECT_EQ(failedCalls, (std::set<FileOp>{FileOp::fstat, FileOp::stat, FileOp::pread, FileOp::pwrite,
                                                FileOp::fdatasync, FileOp::lock, FileOp::flock}));
    } else if (fault == Fault::enospc) {
      EXPECT_EQ(failedCalls, (std::set<FileOp>{FileOp::pwrite, FileOp::fdatasync}));
    }
  }
}

// The same through the module: the sysop changes the name of record 1 and
// saves it, with one call of the whole run failing.
TEST(UserBaseFaults, TheModuleNeverShowsAFailedSaveAsWritten) {
  const std::vector<UserRecord> records = {SampleRecord(0), SampleRecord(1)};
  UserRecord edited = records[0];
  // The module stores the typed name and its terminator; the bytes behind
  // it stay as they were.
  std::memcpy(edited.name, "Rob Halford", 12);
  for (const Fault fault : kFaults) {
    int failedSaves = 0;
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(FaultName(fault)) + " in call " + std::to_string(n));
      FaultCalls ops;  // outlives the host's user base
      TestHost t(records);
      const std::vector<std::uint8_t> before = t.FileBytes();
      t.UseFileOps(ops);
      ops.FailNth(fault, n);
      // Enter, name, Escape, yes to the save question, Escape to leave.
      t.keys.Type("\rA");
      t.keys.Type("Rob Halford\r");
      t.keys.Type("\x1B\r\x1B");
      EXPECT_EQ(t.Run(), 0);
      const bool written = t.transcript.find("Writing Record") != std::string::npos;
      const bool refused = AnyShowsText(t.display.snapshots, "Error: User-record could not be written !!");
      const bool unread = AnyShowsText(t.display.snapshots, "Error: User-record could not be read !!");
      std::vector<std::uint8_t> expected = before;
      if (written) std::memcpy(expected.data(), edited.Bytes(), kUserRecordSize);
      ASSERT_EQ(t.FileBytes(), expected) << "written " << written;
      EXPECT_FALSE(written && refused);
      EXPECT_TRUE(written || refused || unread) << "the sysop is told what became of the save";
      if (Transparent(fault) || !ops.fired) {
        EXPECT_TRUE(written);
      }
      if (refused) ++failedSaves;
      if (!ops.fired && n > ops.calls) break;
    }
    if (!Transparent(fault)) {
      EXPECT_GT(failedSaves, 0);
    }
  }
}

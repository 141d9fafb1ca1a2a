// The history in the real binary on a pseudo-terminal: a change made by a
// command listed in local time, opened whole, and taken back from the
// screen, the view showing the record as it is again.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <string>
#include <vector>

#include "host/refusal_line.h"
#include "finder_support.h"
#include "history_support.h"
#include "journal_support.h"
#include "store/user_base_file.h"
#include "pty_harness.h"
#include "records/field_codec.h"
#include "test_host.h"

namespace {

const std::string kBinary = TARVIK_BINARY;

// The journal's UTC time as this process's local time shows it, to the
// minute.
std::string LocalMinute(const std::string& utc) {
  // Zeroed first, since strptime sets only the fields its format names.
  struct tm parts {};
  // A time in another form gives an empty text, which then fails the comparison of the row it is
  // built into.
  if (::strptime(utc.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts) == nullptr) return "";
  // timegm takes the parts as UTC; mktime would take them as local time and shift the result by
  // the zone's offset.
  const time_t when = ::timegm(&parts);
  struct tm local {};
  ::localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

}  // namespace

// The fixture sets TZ in this process for LocalMinute; the child gets the same zone through its
// environment, so both turn 20:50 UTC in December into 22:50.
class HistoryProgram : public LocalTimeZone {};

TEST_F(HistoryProgram, ListWholeEntryAndUndoThroughTheTerminal) {
  TempDir dir;
  const std::string users = dir.path() + "users.bin";
  const std::string journalPath = dir.path() + Journal::kFileName;
  const std::vector<UserRecord> base = Callers(3);
  WriteFileBytes(users, UserBaseBytes(base));
  {
    // A change of record 2 as `tarvik set` on node 7 makes it.
    std::string error;
    // The base object lives only to the end of this block, so it is gone before the binary opens
    // the same file.
    std::unique_ptr<FileUserBase> file = FileUserBase::Open(users, kUserRecordSize, error);
    ASSERT_NE(file, nullptr) << error;
    // Node 7 differs from the node 1 the screen's undo is journalled with, which tells the two
    // rows apart later.
    file->AttachJournal(journalPath, "set", 7);
    std::vector<std::uint8_t> record(UserBase::kBufferSize);
    // Indexes count from 0, so index 1 is record 2.
    ASSERT_TRUE(file->Read(1, record.data()));
    std::string why;
    ASSERT_TRUE(SetFieldFromText(*FindRecordField("city"), "Gnesta", record.data(), why)) << why;
    ASSERT_TRUE(file->Write(record.data())) << RefusalLine(file->LastProblem());
  }
  // A copy, not a reference: the contents it is taken from are a temporary that ends with this
  // statement.
  const JournalEntry set = ReadJournalFile(journalPath).entries.at(0);

  ChildProgram tarvik = ChildProgram::InPty({kBinary, "--users", users}, 80, 25, {std::string("TZ=") + kHelsinki});
  // Each key is sent only after the screen it is meant for has appeared.
  ASSERT_TRUE(tarvik.WaitForText("Back to BBS")) << tarvik.screen().Dump();
  tarvik.Send("2");
  ASSERT_TRUE(tarvik.WaitForText("Record 0002")) << tarvik.screen().Dump();
  tarvik.Send("h");
  ASSERT_TRUE(tarvik.WaitForText("History of Record 0002")) << tarvik.screen().Dump();
  const std::string bar = "\u2551";  // the frame's side, as the terminal shows it
  // Between the bars stand 77 columns: the mark, 16 of time, 30 up to the end of city and 30
  // blanks.
  EXPECT_EQ(tarvik.screen().Row(3), bar + ">" + LocalMinute(set.time) + "     7 set    finished    city" +
                                        std::string(30, ' ') + bar + " ")
      << tarvik.screen().Dump();
  EXPECT_EQ(tarvik.screen().Row(25).rfind(" Entry 1 of 1 ", 0), 0U) << tarvik.screen().Dump();

  tarvik.Send("\r");
  ASSERT_TRUE(tarvik.WaitForText("Entry " + set.id)) << tarvik.screen().Dump();
  EXPECT_EQ(tarvik.screen().Row(3), bar + " city: \"Uppsala\" -> \"Gnesta\"" + std::string(49, ' ') + bar + " ")
      << tarvik.screen().Dump();

  tarvik.Send("u");
  ASSERT_TRUE(tarvik.WaitForText("Undo this change ?? (y/N)")) << tarvik.screen().Dump();
  tarvik.Send("y");
  ASSERT_TRUE(tarvik.WaitForText("Undone: entry " + set.id + ", as entry ")) << tarvik.screen().Dump();
  // Read only once the screen has reported the undo, so its entry is in the file by now.
  const JournalContents after = ReadJournalFile(journalPath);
  ASSERT_EQ(after.entries.size(), 2U);
  const JournalEntry& undo = after.entries[1];
  const std::string undone = "Undone: entry " + set.id + ", as entry " + undo.id;
  EXPECT_EQ(tarvik.screen().Row(25), undone + std::string(80 - undone.size(), ' '))
      << tarvik.screen().Dump();
  EXPECT_EQ(tarvik.screen().Row(3), bar + ">" + LocalMinute(undo.time) + "     1 undo   finished    city" +
                                        std::string(30, ' ') + bar + " ")
      << tarvik.screen().Dump();
  // The old entry has moved down a row and lost the highlight, but still reads finished.
  EXPECT_EQ(tarvik.screen().Row(4), bar + " " + LocalMinute(set.time) + "     7 set    finished    city" +
                                        std::string(30, ' ') + bar + " ")
      << tarvik.screen().Dump();

  tarvik.Send("\x1b");
  // The history's title holds "Record 0002" too, so the city on row 5 is what shows that the view
  // is back.
  ASSERT_TRUE(tarvik.WaitFor([&] {
    return tarvik.screen().Row(1).find("Record 0002") != std::string::npos &&
           tarvik.screen().Row(5).find("Uppsala") != std::string::npos;
  })) << tarvik.screen().Dump();
  tarvik.Signal(SIGTERM);
  // SIGTERM is 15, so the status is 143.
  EXPECT_EQ(tarvik.WaitExit(), 128 + SIGTERM);

  // The whole file is as it was before the first change, not just the city.
  EXPECT_EQ(ReadFileBytes(users), UserBaseBytes(base));
  EXPECT_EQ(undo.source, "undo");
  EXPECT_EQ(undo.undoes, set.id);
  EXPECT_EQ(undo.node, 1);
  EXPECT_EQ(undo.outcome, JournalOutcome::finished);
}

// Leaving edit mode: the save question and the write, the warning when
// nothing changed, a declined save, a write that fails, and the browse loop
// going on afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "state/module_state.h"

#include "finder_support.h"
#include "module_support.h"
#include "test_host.h"
#include "user_base_support.h"

namespace {

std::string NameField(const UserRecord& record) { return std::string(record.name); }

const std::string kQuestion = "Warning: User-record is updated but not saved, save now ??  ";
const std::string kQuestionColours = Runs({{'1', 7}, {'7', 1}, {'3', 52}});
const std::string kNotSaved = "Warning: User-record is not updated and therefore it will not be saved !!";
const std::string kNotSavedColours = Runs({{'1', 7}, {'7', 1}, {'3', 65}});
const std::string kWriteFailed = "Error: User-record could not be written !!";
const std::string kWriteFailedColours = Runs({{'1', 5}, {'7', 1}, {'3', 36}});

// Row 25 of the view of record `number` of 3, marked or not, hints as
// they then fit.
std::string StatusRow(int number, bool changed) {
  const std::string left = " Record " + std::to_string(number) + " of 3" + (changed ? "  changed, not saved" : "");
  const std::string keys = changed ? "G / N P L H ?" : "G Go to  / Find  N Next  P Prev  L List  H History  ? Help";
  return left + std::string(79 - left.size() - keys.size(), ' ') + keys + " ";
}

// Escape at once: the second warning for one second below the view, no
// question, no write, the view again, and the browse loop goes on.
TEST(LeaveEdit, NothingChanged) {
  TestHost t(ThreeRecords());
  WatchedUserBase users(*t.users);
  t.Rebuild(&users);
  std::vector<Screen> atSleep;
  t.clock.onSleep = [&] { atSleep.push_back(t.screen); };
  t.keys.Type("2\r\x1B");
  EXPECT_EQ(t.Run(), kScriptEnded);
  EXPECT_EQ(t.clock.sleeps, std::vector<std::uint32_t>{1});
  ASSERT_EQ(atSleep.size(), 1U);
  EXPECT_EQ(Cells(atSleep[0], 23, 1, 80), kNotSaved + std::string(80 - kNotSaved.size(), ' '));
  EXPECT_EQ(Colours(atSleep[0], 23, 1, static_cast<int>(kNotSaved.size())), kNotSavedColours);
  EXPECT_FALSE(AnyShowsText(t.display.snapshots, "(Y/n)"));
  EXPECT_EQ(users.writes, 0);
  // The view of the same record, drawn again: the overlay is gone.
  const auto& snapshots = t.display.snapshots;
  EXPECT_TRUE(SameCells(snapshots[1], snapshots.back()));
  EXPECT_EQ(users.reads, (std::vector<std::int32_t>{0, 1}));
}

// The Escape that ends edit mode is not seen by the browse loop; the next
// one, pressed there, leaves the module.
TEST(LeaveEdit, SecondEscapeLeavesTheModule) {
  TestHost t(ThreeRecords());
  t.keys.Type("\r\x1B\x1B");
  EXPECT_EQ(t.Run(), 0);
  EXPECT_EQ(t.clock.sleeps, (std::vector<std::uint32_t>{1, 1, 1, 1, 1, 1}));
}

TEST(LeaveEdit, SavedWithTheDefaultAnswer) {
  for (const char* answer : {"\r", "y", "Y"}) {
    SCOPED_TRACE(testing::Message() << "answer " << int{answer[0]});
    TestHost t(ThreeRecords());
    WatchedUserBase users(*t.users);
    t.Rebuild(&users);
    t.keys.Type("2\rA");
    t.keys.Type("New Name\r\x1B");
    t.keys.Type(answer);
    EXPECT_EQ(t.Run(), kScriptEnded);
    const auto& snapshots = t.display.snapshots;
    ASSERT_GE(snapshots.size(), 2U);
    ASSERT_GE(snapshots.size(), 3U);
    const Screen& question = snapshots[snapshots.size() - 3];
    EXPECT_EQ(Cells(question, 23, 1, 66), kQuestion + "(Y/n) ");
    // The status line of the write reaches the terminal before the view is
    // drawn over it.
    const Screen& written = snapshots[snapshots.size() - 2];
    EXPECT_EQ(Cells(written, 24, 1, 18), "Writing Record    ");
    EXPECT_EQ(Cells(written, 23, 61, 69), "(Y/n) Yes");
    EXPECT_EQ(Colours(question, 23, 1, static_cast<int>(kQuestion.size())), kQuestionColours);
    EXPECT_EQ(users.writes, 1);
    EXPECT_EQ(NameField(t.StoredRecord(1)), "New Name");
    EXPECT_EQ(t.clock.totalSeconds, 0U);  // no pause after a write
    // Back in the browse loop on the same record, the view redrawn.
    const Screen& view = snapshots.back();
    EXPECT_EQ(Cells(view, 1, 34, 44), "Record 0002");
    EXPECT_EQ(Cells(view, 2, 16, 23), "New Name");
    EXPECT_FALSE(ShowsText(view, "Warning"));
    EXPECT_FALSE(ShowsText(view, "Some options"));
    EXPECT_FALSE(AnyShowsText(snapshots, "could not be written"));
  }
}

// No: nothing is written, the view shows the change; the next navigation
// key, even 7 at the first record, brings back the stored values.
TEST(LeaveEdit, DeclinedSaveThenNavigation) {
  TestHost t(ThreeRecords());
  WatchedUserBase users(*t.users);
  t.Rebuild(&users);
  const std::vector<std::uint8_t> before = t.FileBytes();
  t.keys.Type("\rA");
  t.keys.Type("Changed\r\x1Bn7");
  EXPECT_EQ(t.Run(), kScriptEnded);
  const auto& snapshots = t.display.snapshots;
  ASSERT_GE(snapshots.size(), 2U);
  const Screen& afterNo = snapshots[snapshots.size() - 2];
  EXPECT_EQ(Cells(afterNo, 2, 16, 22), "Changed");
  EXPECT_EQ(Cells(afterNo, 1, 34, 44), "Record 0001");
  const Screen& afterSeven = snapshots.back();
  EXPECT_EQ(Cells(afterSeven, 2, 16, 31), "Mara Lindqvist 0");
  EXPECT_EQ(users.writes, 0);
  EXPECT_EQ(users.reads, (std::vector<std::int32_t>{0, 0}));
  EXPECT_EQ(t.FileBytes(), before);
}

// A declined change stays in the buffer, and so does the question: edit
// mode left again, with no change of its own or with one, asks again
// (never the warning that nothing is saved), and yes writes every change.
TEST(LeaveEdit, DeclinedChangeIsAskedForAgain) {
  struct Case {
    const char* what;
    const char* again;  // the second time in edit mode, before Escape
    const char* alias;  // stored after the yes
  };
  const Case cases[] = {
      {"no change of its own", "", "Alias 0"},
      {"a field given up", "cBob\x1B", "Alias 0"},
      {"a change of its own", "cOwl\r", "Owl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestHost t(Callers(3));
    WatchedUserBase users(*t.users);
    t.Rebuild(&users);
    t.keys.Type("\rAChanged\r\x1Bn");
    t.keys.Type(std::string("\r") + c.again + "\x1By");
    std::vector<int> writesAtQuestions;
    t.display.onFlush = [&](const Screen& s) {
      // Asked, and not answered yet.
      if (Cells(s, 23, 1, 69) == kQuestion + "(Y/n)    ") writesAtQuestions.push_back(users.writes);
    };
    EXPECT_EQ(t.Run(), kScriptEnded);
    EXPECT_EQ(writesAtQuestions, (std::vector<int>{0, 0}));
    EXPECT_TRUE(t.clock.sleeps.empty());
    EXPECT_FALSE(AnyShowsText(t.display.snapshots, "not updated"));
    // The yes to the second question wrote the first change and the second.
    EXPECT_EQ(users.writes, 1);
    const UserRecord stored = t.StoredRecord(0);
    EXPECT_EQ(NameField(stored), "Changed");
    EXPECT_EQ(std::string(stored.alias), c.alias);
    EXPECT_EQ(t.display.snapshots.back().RowText(25), StatusRow(1, false));
  }
}

// A write that fails is told, for two seconds, and never reported as done;
// the buffer keeps the changes, so a later save still stores them.
TEST(LeaveEdit, FailingWrite) {
  TestHost t(ThreeRecords());
  WatchedUserBase users(*t.users);
  users.failWrites = true;
  t.Rebuild(&users);
  const std::vector<std::uint8_t> before = t.FileBytes();
  std::vector<Screen> atSleep;
  std::vector<std::uint8_t> fileAtSleep;
  t.clock.onSleep = [&] {
    atSleep.push_back(t.screen);
    fileAtSleep = t.FileBytes();
    users.failWrites = false;  // the next write goes through
  };
  t.keys.Type("2\rA");
  t.keys.Type("New Name\r\x1B\r");
  t.keys.Type("\rC");
  t.keys.Type("Owl\r\x1B\r");
  EXPECT_EQ(t.Run(), kScriptEnded);
  EXPECT_EQ(t.clock.sleeps, std::vector<std::uint32_t>{2});
  ASSERT_EQ(atSleep.size(), 1U);
  EXPECT_EQ(fileAtSleep, before);
  EXPECT_EQ(Cells(atSleep[0], 24, 1, 80), kWriteFailed + std::string(80 - kWriteFailed.size(), ' '));
  EXPECT_EQ(Colours(atSleep[0], 24, 1, static_cast<int>(kWriteFailed.size())), kWriteFailedColours);
  EXPECT_EQ(Cells(atSleep[0], 25, 1, 80), std::string(80, ' ')) << "a user base that gives no reason";
  // After the failure: the view of the same record, with the change.
  const auto& snapshots = t.display.snapshots;
  const std::size_t failed = 3 + std::string("New Name").size() + 3;  // the snapshot at the pause
  ASSERT_GT(snapshots.size(), failed + 1);
  ASSERT_TRUE(SameCells(snapshots[failed], atSleep[0]));
  // The failed save is never reported as written; the second one is.
  const std::vector<Screen> upToFailure(snapshots.begin(), snapshots.begin() + static_cast<long>(failed) + 1);
  EXPECT_FALSE(AnyShowsText(upToFailure, "Writing Record"));
  EXPECT_TRUE(ShowsText(snapshots[snapshots.size() - 2], "Writing Record"));
  const Screen& view = snapshots[failed + 1];
  EXPECT_EQ(Cells(view, 1, 34, 44), "Record 0002");
  EXPECT_EQ(Cells(view, 2, 16, 23), "New Name");
  EXPECT_FALSE(ShowsText(view, "Error"));
  // The second save stores both changes.
  EXPECT_EQ(users.writes, 2);
  const UserRecord stored = t.StoredRecord(1);
  EXPECT_EQ(NameField(stored), "New Name");
  EXPECT_EQ(std::string(stored.alias), "Owl");
}

// The reason the user base gives for a failed write stands under the error
// line in its colours, cut to the row's 79 columns.
TEST(LeaveEdit, FailingWriteShowsTheReason) {
  struct Case {
    std::string problem;
    std::string cells;    // columns 1..80 of row 25
    std::string colours;  // of the reason's columns
  };
  const std::string longText(90, 'x');
  const Case cases[] = {
      {"Locked: try again", "Locked: try again" + std::string(63, ' '), Runs({{'1', 6}, {'7', 1}, {'3', 10}})},
      {"Busy: " + longText, "Busy: " + longText.substr(0, 73) + " ", Runs({{'1', 4}, {'7', 1}, {'3', 74}})},
      {"no cause named", "no cause named" + std::string(66, ' '), Runs({{'3', 14}})},
      {longText, longText.substr(0, 79) + " ", Runs({{'3', 79}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    TestHost t(ThreeRecords());
    WatchedUserBase users(*t.users);
    users.failWrites = true;
    users.problem = c.problem;
    t.Rebuild(&users);
    std::vector<Screen> atSleep;
    t.clock.onSleep = [&] { atSleep.push_back(t.screen); };
    t.keys.Type("\rA");
    t.keys.Type("New Name\r\x1B\r");
    EXPECT_EQ(t.Run(), kScriptEnded);
    ASSERT_EQ(atSleep.size(), 1U);
    EXPECT_EQ(Cells(atSleep[0], 24, 1, 80), kWriteFailed + std::string(80 - kWriteFailed.size(), ' '));
    EXPECT_EQ(Cells(atSleep[0], 25, 1, 80), c.cells);
    EXPECT_EQ(Colours(atSleep[0], 25, 1, static_cast<int>(c.colours.size())), c.colours);
  }
}

// While the buffer holds what the user base has not, row 25 says so; it
// goes when the record is read again or saved, and nothing else marks it:
// an entry that stores what was there, or the view's own '?' for a
// protocol byte out of range.
TEST(LeaveEdit, UnsavedChangesAreMarkedUntilReadOrSaved) {
  struct Case {
    const char* keys;
    bool changed;
  };
  const Case cases[] = {
      {"\rgGhost\r\x1Bn", true},
      {"\rgGhost\r\x1B\r", false},
      {"\rgGhost\r\x1Bn2", false},
      {"\rgGhost\r\x1Bn7", false},
      {"\rgGhost\r\x1Bng1\r", false},
      {"\rgGhost\r\x1Bnl\x1B", true},
      {"\rgGhost\r\x1Bn?x", true},
      {"\rgGhost\r\x1Bn/Nowhere\r", true},
      {"\rgGhost\r\x1Bn\r\x1Bn", true},
      {"\rgGhost\r\x1Bn\r\x1B\r", false},
      {"\rgGhost\r\x1Bn\rgUppsala\r\x1Bn", false},
      {"\r\x1B", false},
      {"\rjjj\x1Bn", false},
      {"\rj\x1Bn", true},
      {"\rgUppsala\r\x1Bn", false},
      {"\rx\x1Bn", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.keys)));
    std::vector<UserRecord> records = Callers(3);
    records[0].defaultProtocol = 0;  // shown as '?'
    TestHost t(records);
    t.keys.Type(c.keys);
    EXPECT_EQ(t.Run(), kScriptEnded);
    const Screen& s = t.display.snapshots.back();
    const int number = std::string(c.keys).find('2') != std::string::npos ? 2 : 1;
    EXPECT_EQ(s.RowText(25), StatusRow(number, c.changed));
    if (c.changed) {
      EXPECT_EQ(Colours(s, 25, 15, 34), Runs({{'7', 2}, {'1', 7}, {'7', 1}, {'3', 10}}));
    }
  }
}

// A save that cannot be written keeps the buffer and its mark.
TEST(LeaveEdit, AFailedSaveStaysMarked) {
  TestHost t(Callers(3));
  WatchedUserBase users(*t.users);
  users.failWrites = true;
  t.Rebuild(&users);
  t.keys.Type("\rgGhost\r\x1B\r");
  EXPECT_EQ(t.Run(), kScriptEnded);
  const Screen& s = t.display.snapshots.back();
  EXPECT_EQ(Cells(s, 5, 16, 20), "Ghost");
  EXPECT_EQ(s.RowText(25), StatusRow(1, true));
}

// A save merges another program's change to other fields of the record;
// the view then shows the record as the file holds it, merged, and the
// buffer is those bytes, so that the next save changes only what the
// sysop changes next. A save refused for a conflict keeps the buffer.
TEST(LeaveEdit, AWrittenSaveShowsTheRecordAsStored) {
  struct Case {
    const char* what;
    const char* otherField;  // what another program sets at the save's first exclusive lock
    const char* otherValue;
    bool written;
    const char* city;  // the city the view shows after the save
    const char* alias;
  };
  const Case cases[] = {
      {"another field changed meanwhile", "city", "Tampere", true, "Tampere", "Ghost"},
      {"the same field changed meanwhile", "alias", "Hooter", false, "Uppsala", "Ghost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultCalls ops;  // outlives the user base that calls it
    TestHost t(Callers(3));
    ops.beforeFlock = AnotherProgramSetsAtFirstWrite(t.usersPath, c.otherField, c.otherValue);
    t.UseFileOps(ops);
    t.keys.Type("2\rcGhost\r\x1B\r");
    EXPECT_EQ(t.Run(), kScriptEnded);
    const Screen& s = t.display.snapshots.back();
    EXPECT_EQ(Cells(s, 5, 16, 41), c.city + std::string(26 - std::strlen(c.city), ' '));
    EXPECT_EQ(Cells(s, 3, 16, 20), c.alias);
    EXPECT_EQ(s.RowText(25), StatusRow(2, !c.written));
    const UserRecord stored = t.StoredRecord(1);
    EXPECT_EQ(std::string(stored.city), c.city);
    EXPECT_EQ(std::string(stored.alias), c.written ? "Ghost" : "Hooter");
    if (c.written) {
      EXPECT_EQ(std::memcmp(userRecord.Bytes(), stored.Bytes(), kUserRecordSize), 0);
    }
  }
}

// A save written, and the record cannot be read back (another program
// holds it by then): the view says so instead of showing the buffer as
// the file's, and nothing is marked.
TEST(LeaveEdit, ARecordThatCannotBeReadBackAfterASave) {
  TestHost t(Callers(3));
  WatchedUserBase users(*t.users);
  users.beforeRead = [&](std::int32_t index, std::size_t) {
    if (users.writes == 1) users.failReadOf = index;
  };
  t.Rebuild(&users);
  t.keys.Type("\rgGhost\r\x1B\r");
  EXPECT_EQ(t.Run(), kScriptEnded);
  EXPECT_EQ(std::string(t.StoredRecord(0).city), "Ghost");
  EXPECT_EQ(users.reads, (std::vector<std::int32_t>{0, 0}));
  const Screen& s = t.display.snapshots.back();
  EXPECT_EQ(TrimmedRow(s, 23), "Error: User-record could not be read !!");
  EXPECT_EQ(Cells(s, 5, 16, 20), "     ");
  EXPECT_EQ(s.RowText(25), StatusRow(1, false));
}

// The undo from the shell between two saves: the file holds the city the
// undo put back, and after the next save of another field so does the
// screen, and the file keeps it.
TEST(LeaveEdit, ASaveAfterAnotherProgramsUndoShowsWhatTheFileHolds) {
  TestHost t(Callers(3));
  int questions = 0;
  bool asking = false;
  t.display.onFlush = [&](const Screen& s) {
    const bool asked = asking;
    asking = s.RowText(23).rfind("Warning: User-record is updated", 0) == 0;
    if (!asking || asked || ++questions != 2) return;
    // Between the first save and the second: city put back in the file.
    std::string error;
    auto other = FileUserBase::Open(t.usersPath, kUserRecordSize, error);
    ASSERT_TRUE(other) << error;
    UserRecord record{};
    ASSERT_TRUE(other->Read(0, record.Bytes()));
    SetText(record.city, "Tampere");
    ASSERT_TRUE(other->Write(record.Bytes()));
  };
  t.keys.Type("\rgGhost\r\x1B\r");
  t.keys.Type("\rcOwl\r\x1B\r");
  EXPECT_EQ(t.Run(), kScriptEnded);
  EXPECT_EQ(questions, 2);
  const Screen& s = t.display.snapshots.back();
  EXPECT_EQ(Cells(s, 5, 16, 22), "Tampere");
  EXPECT_EQ(Cells(s, 3, 16, 18), "Owl");
  const UserRecord stored = t.StoredRecord(0);
  EXPECT_EQ(std::string(stored.city), "Tampere");
  EXPECT_EQ(std::string(stored.alias), "Owl");
  EXPECT_EQ(s.RowText(25), StatusRow(1, false));
}

}  // namespace

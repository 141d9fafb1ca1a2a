// At the keyboard of the real binary on a pseudo-terminal: a number the
// field cannot hold is refused and never stored, a change declined once is
// offered for saving again, and the help closes on any key a terminal
// sends, on the view and on the history.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/refusal_line.h"
#include "finder_support.h"
#include "store/user_base_file.h"
#include "journal/journal.h"
#include "pty_harness.h"
#include "records/field_codec.h"
#include "test_host.h"
#include "vterm_screen.h"

namespace {

const std::string kBinary = TARVIK_BINARY;

// Rows 1 to 22 and 25 of the terminal: the screen without row 23, where
// messages and prompts come and go.
std::string ViewRows(const EmulatedScreen& screen) {
  std::string rows;
  for (int row = 1; row <= 25; ++row) {
    if (row == 23 || row == 24) continue;
    rows += screen.Row(row) + "\n";
  }
  return rows;
}

}  // namespace

// Level and expiration level: letters never typed, so that Enter finds
// nothing to store; 99999 and -1 refused with the field's range on row 23
// and given up with Escape; 65535 stored. The saved file differs in those
// two fields only.
TEST(KeyboardProgram, NumberFieldsRefuseWhatTheyCannotHold) {
  TempDir dir;
  const std::string users = dir.path() + "users.bin";
  std::vector<UserRecord> base = Callers(3);
  base[0].level.Set(101);
  base[0].expirationLevel.Set(10);
  WriteFileBytes(users, UserBaseBytes(base));
  ChildProgram tarvik = ChildProgram::InPty({kBinary, "--users", users});
  ASSERT_TRUE(tarvik.WaitForText("Back to BBS")) << tarvik.screen().Dump();
  tarvik.Send("\r");
  ASSERT_TRUE(tarvik.WaitForText("Some options require numeric input")) << tarvik.screen().Dump();
  tarvik.Send("sabc\r2abc\r");
  tarvik.Send("\x1b");
  ASSERT_TRUE(tarvik.WaitForText("User-record is not updated")) << tarvik.screen().Dump();
  ASSERT_TRUE(tarvik.WaitFor([&] { return !tarvik.screen().Contains("not updated"); })) << tarvik.screen().Dump();
  tarvik.Send("\r");
  ASSERT_TRUE(tarvik.WaitForText("Some options require numeric input")) << tarvik.screen().Dump();

  struct Field {
    const char* key;
    int row;
    std::size_t column;  // of the key letter, 0-based, in the row's text
    const char* prompt;
    const char* line;  // redrawn with the old value
    const char* message;
  };
  // The rows are read as UTF-8: the frame's side takes three bytes.
  const Field fields[] = {
      {"s", 12, 3, "S Level......:", "S Level...... 101   ", "Level must be a whole number 0 to 65535"},
      {"2", 16, 50, "2 Exp. Level.:", "2 Exp. Level. 10    ", "Expiration level must be a whole number 0 to 65535"},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(f.key);
    const auto row = [&] { return tarvik.screen().Row(f.row).substr(f.column); };
    for (const char* refused : {"99999", "-1"}) {
      SCOPED_TRACE(refused);
      tarvik.Send(f.key);
      tarvik.Send(std::string(refused) + "\r");
      ASSERT_TRUE(tarvik.WaitFor([&] { return tarvik.screen().Row(23).rfind(f.message, 0) == 0; }))
          << tarvik.screen().Dump();
      // Offered again: the prompt, and an empty entry after it.
      EXPECT_EQ(row().rfind(std::string(f.prompt) + "       ", 0), 0U) << tarvik.screen().Dump();
      tarvik.Send("\x1b");
      ASSERT_TRUE(tarvik.WaitFor([&] { return row().rfind(f.line, 0) == 0; })) << tarvik.screen().Dump();
      EXPECT_EQ(tarvik.screen().Row(23), std::string(80, ' ')) << tarvik.screen().Dump();
    }
    tarvik.Send(f.key);
    tarvik.Send("65535\r");
    ASSERT_TRUE(tarvik.WaitFor([&] { return row().rfind(std::string(f.line).substr(0, 14) + "65535 ", 0) == 0; }))
        << tarvik.screen().Dump();
    EXPECT_EQ(tarvik.screen().Row(23), std::string(80, ' ')) << tarvik.screen().Dump();
  }
  tarvik.Send("\x1b");
  ASSERT_TRUE(tarvik.WaitForText("save now ??")) << tarvik.screen().Dump();
  tarvik.Send("y");
  ASSERT_TRUE(tarvik.WaitForText("Back to BBS")) << tarvik.screen().Dump();
  tarvik.Signal(SIGTERM);
  EXPECT_EQ(tarvik.WaitExit(), 128 + SIGTERM);

  base[0].level.Set(65535);
  base[0].expirationLevel.Set(65535);
  EXPECT_EQ(ReadFileBytes(users), UserBaseBytes(base));
}

// A save answered no leaves the change marked; Enter and Escape then ask
// the question again, and yes writes the change.
TEST(KeyboardProgram, AChangeDeclinedOnceIsOfferedAgain) {
  TempDir dir;
  const std::string users = dir.path() + "users.bin";
  std::vector<UserRecord> base = Callers(3);
  WriteFileBytes(users, UserBaseBytes(base));
  ChildProgram tarvik = ChildProgram::InPty({kBinary, "--users", users});
  ASSERT_TRUE(tarvik.WaitForText("Back to BBS")) << tarvik.screen().Dump();
  tarvik.Send("\r");
  ASSERT_TRUE(tarvik.WaitForText("Some options require numeric input")) << tarvik.screen().Dump();
  tarvik.Send("gGhost\r");
  ASSERT_TRUE(tarvik.WaitForText("G City....... Ghost")) << tarvik.screen().Dump();
  tarvik.Send("\x1b");
  ASSERT_TRUE(tarvik.WaitForText("save now ??")) << tarvik.screen().Dump();
  tarvik.Send("n");
  ASSERT_TRUE(tarvik.WaitForText("changed, not saved")) << tarvik.screen().Dump();
  tarvik.Send("\r");
  ASSERT_TRUE(tarvik.WaitForText("Some options require numeric input")) << tarvik.screen().Dump();
  tarvik.Send("\x1b");
  ASSERT_TRUE(tarvik.WaitForText("save now ??")) << tarvik.screen().Dump();
  EXPECT_FALSE(tarvik.screen().Contains("not updated")) << tarvik.screen().Dump();
  tarvik.Send("y");
  ASSERT_TRUE(tarvik.WaitFor([&] {
    return tarvik.screen().Contains("Back to BBS") && tarvik.screen().Row(25).rfind(" Record 1 of 3 ", 0) == 0 &&
           !tarvik.screen().Contains("changed, not saved");
  })) << tarvik.screen().Dump();
  tarvik.Signal(SIGTERM);
  EXPECT_EQ(tarvik.WaitExit(), 128 + SIGTERM);
  std::memcpy(base[0].city, "Ghost", 6);  // the bytes behind the terminator stay
  EXPECT_EQ(ReadFileBytes(users), UserBaseBytes(base));
}

// Every kind of key a terminal sends closes the help and does nothing
// else: after it, G asks for a record number over the view as it was.
// Ctrl-C, Ctrl-Z and Ctrl-\ are the terminal's signals, not keys.
TEST(KeyboardProgram, AnyKeyClosesTheHelpAndDoesNothingElse) {
  TempDir dir;
  const std::string users = dir.path() + "users.bin";
  const std::vector<UserRecord> base = Callers(3);
  WriteFileBytes(users, UserBaseBytes(base));
  ChildProgram tarvik = ChildProgram::InPty({kBinary, "--users", users});
  ASSERT_TRUE(tarvik.WaitForText("Back to BBS")) << tarvik.screen().Dump();
  tarvik.Send("2");
  ASSERT_TRUE(tarvik.WaitForText("Record 0002")) << tarvik.screen().Dump();
  const std::string view = ViewRows(tarvik.screen());

  std::vector<std::string> keys = {
      "2", "x", "G", " ", "?", "\xc3\xa9", "\r", "\x1b", "\t", "\x7f", "\x08",
      "\x1b[3~", "\x1b[2~", "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1b[H", "\x1b[F", "\x1bOH", "\x1bOF",
      "\x1b[1~", "\x1b[4~", "\x1b[5~", "\x1b[6~",
      "\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1b[15~", "\x1b[17~", "\x1b[18~", "\x1b[19~", "\x1b[20~",
      "\x1b[21~", "\x1b[23~", "\x1b[24~", "\x1b[99;7q",
  };
  for (char control = 1; control <= 26; ++control) {
    if (control == 3 || control == 26) continue;
    keys.push_back(std::string(1, control));
  }
  for (const std::string& key : keys) {
    SCOPED_TRACE(Escaped(key));
    tarvik.Send("?");
    ASSERT_TRUE(tarvik.WaitForText("Any key closes the help")) << tarvik.screen().Dump();
    EXPECT_NE(tarvik.screen().Row(2).find(" Help "), std::string::npos) << tarvik.screen().Dump();
    tarvik.Send(key);
    ASSERT_TRUE(tarvik.WaitFor([&] { return !tarvik.screen().Contains("Any key closes the help"); }))
        << tarvik.screen().Dump();
    tarvik.Send("G");
    ASSERT_TRUE(tarvik.WaitForText("Go to record (1-3):")) << tarvik.screen().Dump();
    EXPECT_EQ(ViewRows(tarvik.screen()), view) << tarvik.screen().Dump();
    tarvik.Send("\x1b");
    ASSERT_TRUE(tarvik.WaitFor([&] { return !tarvik.screen().Contains("Go to record"); })) << tarvik.screen().Dump();
  }
  tarvik.Signal(SIGTERM);
  EXPECT_EQ(tarvik.WaitExit(), 128 + SIGTERM);
  EXPECT_EQ(ReadFileBytes(users), UserBaseBytes(base));
}

// ? on the history list and F1 on an entry shown whole: the help, the
// history's keys first; a key closes it and the screen is as it was.
TEST(KeyboardProgram, HelpOnTheHistory) {
  TempDir dir;
  const std::string users = dir.path() + "users.bin";
  const std::vector<UserRecord> base = Callers(3);
  WriteFileBytes(users, UserBaseBytes(base));
  {
    // A change of record 2, journalled as `tarvik set` makes it.
    std::string error;
    std::unique_ptr<FileUserBase> file = FileUserBase::Open(users, kUserRecordSize, error);
    ASSERT_NE(file, nullptr) << error;
    file->AttachJournal(dir.path() + Journal::kFileName, "set", 7);
    std::vector<std::uint8_t> record(UserBase::kBufferSize);
    ASSERT_TRUE(file->Read(1, record.data()));
    std::string why;
    ASSERT_TRUE(SetFieldFromText(*FindRecordField("city"), "Gnesta", record.data(), why)) << why;
    ASSERT_TRUE(file->Write(record.data())) << RefusalLine(file->LastProblem());
  }
  const std::vector<std::uint8_t> saved = ReadFileBytes(users);
  ChildProgram tarvik = ChildProgram::InPty({kBinary, "--users", users});
  ASSERT_TRUE(tarvik.WaitForText("Back to BBS")) << tarvik.screen().Dump();
  tarvik.Send("2h");
  ASSERT_TRUE(tarvik.WaitForText("History of Record 0002")) << tarvik.screen().Dump();
  struct Step {
    const char* open;  // "" on the list, Enter for the entry whole
    const char* help;
    const char* close;
  };
  for (const Step& step : {Step{"", "?", "x"}, Step{"\r", "\x1bOP", "\x1b[3~"}}) {
    SCOPED_TRACE(Escaped(step.help));
    if (step.open[0] != '\0') {
      tarvik.Send(step.open);
      ASSERT_TRUE(tarvik.WaitFor([&] { return tarvik.screen().Row(2).find(" Entry ") != std::string::npos; }))
          << tarvik.screen().Dump();
    }
    const std::string before = ViewRows(tarvik.screen());
    tarvik.Send(step.help);
    ASSERT_TRUE(tarvik.WaitForText("Any key closes the help")) << tarvik.screen().Dump();
    const std::string bar = "\u2551";
    EXPECT_EQ(tarvik.screen().Row(3).substr(0, 3 + 3 + 9), bar + bar + " History ") << tarvik.screen().Dump();
    EXPECT_NE(tarvik.screen().Row(3).find("Record view"), std::string::npos) << tarvik.screen().Dump();
    tarvik.Send(step.close);
    ASSERT_TRUE(tarvik.WaitFor([&] { return !tarvik.screen().Contains("Any key closes the help"); }))
        << tarvik.screen().Dump();
    EXPECT_EQ(ViewRows(tarvik.screen()), before) << tarvik.screen().Dump();
  }
  tarvik.Signal(SIGTERM);
  EXPECT_EQ(tarvik.WaitExit(), 128 + SIGTERM);
  EXPECT_EQ(ReadFileBytes(users), saved);
}

// The finder in the real binary on a pseudo-terminal: a caller found by part
// of the alias, opened, edited and saved.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cli/demo_base.h"
#include "pty_harness.h"
#include "test_host.h"

namespace {

// Writes the demo records to a temporary file, starts the binary on it in a pseudo-terminal and
// plays one session by keys. Each wait for text on the screen holds back the next keys until the
// program has got that far. After the program has ended, the file is compared byte for byte with
// the records as they should now be.
const std::string kBinary = TARVIK_BINARY;

std::string Padded(int number) {
  std::string digits = std::to_string(number);
  // The size test keeps the unsigned subtraction from wrapping: 7 gives "0007", while 12345 stays
  // whole.
  return std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits;
}

}  // namespace

TEST(FinderProgram, FindByPartOfTheAliasThenEditAndSave) {
  const std::vector<UserRecord> base = DemoUserBase();
  // The size stands for "not found", which the assertion below rejects before the index is used.
  std::size_t wanted = base.size();
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (std::strcmp(base[i].alias, "Modem Joe") == 0) wanted = i;
  }
  ASSERT_LT(wanted, base.size());
  const int number = static_cast<int>(wanted) + 1;
  const std::string count = std::to_string(base.size());

  TempDir dir;
  const std::string users = dir.path() + "users.bin";
  WriteFileBytes(users, UserBaseBytes(base));
  ChildProgram tarvik = ChildProgram::InPty({kBinary, "--users", users});
  ASSERT_TRUE(tarvik.WaitForText("Back to BBS")) << tarvik.screen().Dump();
  EXPECT_EQ(tarvik.screen().Row(25).rfind(" Record 1 of " + count + " ", 0), 0U) << tarvik.screen().Dump();

  // Part of the alias, in other case, from the first record on.
  tarvik.Send("/");
  ASSERT_TRUE(tarvik.WaitForText("Find: ")) << tarvik.screen().Dump();
  // Matches inside "Modem Joe" across the blank, with the case of each letter swapped.
  tarvik.Send("EM jO\r");
  // The padded number is the title's form; the status line has it without zeros.
  ASSERT_TRUE(tarvik.WaitForText("Record " + Padded(number))) << tarvik.screen().Dump();
  EXPECT_NE(tarvik.screen().Row(3).find("Modem Joe"), std::string::npos) << tarvik.screen().Dump();
  EXPECT_EQ(tarvik.screen().Row(25).rfind(" Record " + std::to_string(number) + " of " + count + " ", 0), 0U)
      << tarvik.screen().Dump();

  // Edit the city and save.
  tarvik.Send("\r");
  ASSERT_TRUE(tarvik.WaitForText("Some options require numeric input")) << tarvik.screen().Dump();
  tarvik.Send("g");
  tarvik.Send("Kungsbacka\r");
  ASSERT_TRUE(tarvik.WaitForText("Kungsbacka")) << tarvik.screen().Dump();
  tarvik.Send("\x1b");
  ASSERT_TRUE(tarvik.WaitForText("save now")) << tarvik.screen().Dump();
  tarvik.Send("y");
  ASSERT_TRUE(tarvik.WaitFor([&] {
    return tarvik.screen().Row(25).rfind(" Record " + std::to_string(number) + " of ", 0) == 0 &&
           tarvik.screen().Row(1).find("Record " + Padded(number)) != std::string::npos;
  })) << tarvik.screen().Dump();
  tarvik.Signal(SIGTERM);
  EXPECT_EQ(tarvik.WaitExit(), 128 + SIGTERM);

  std::vector<UserRecord> expected = base;
  // Clearing the whole field first leaves zeros after the ten letters, with no rest of the old
  // city.
  std::memset(expected[wanted].city, 0, sizeof expected[wanted].city);
  std::memcpy(expected[wanted].city, "Kungsbacka", 10);
  EXPECT_EQ(ReadFileBytes(users), UserBaseBytes(expected));
}

// The user list in the real binary: S sorts it by level, F keeps the
// records a condition chooses, and Enter shows the one highlighted.
TEST(FinderProgram, TheListSortsAndFilters) {
  const std::vector<UserRecord> base = DemoUserBase();
  TempDir dir;
  const std::string users = dir.path() + "users.bin";
  WriteFileBytes(users, UserBaseBytes(base));
  ChildProgram tarvik = ChildProgram::InPty({kBinary, "--users", users});
  ASSERT_TRUE(tarvik.WaitForText("Back to BBS")) << tarvik.screen().Dump();
  tarvik.Send("l");
  ASSERT_TRUE(tarvik.WaitForText("User List")) << tarvik.screen().Dump();
  tarvik.Send("ss");
  ASSERT_TRUE(tarvik.WaitForText("User List by level")) << tarvik.screen().Dump();
  tarvik.Send("f");
  ASSERT_TRUE(tarvik.WaitForText("Where: ")) << tarvik.screen().Dump();
  tarvik.Send("level >= 100 and not deleted\r");
  ASSERT_TRUE(tarvik.WaitForText("User List by level where level >= 100 and not deleted")) << tarvik.screen().Dump();

  // What the list must show: the records the condition chooses, the
  // highest level first, ties by number.
  std::vector<int> chosen;
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (base[i].level.Get() >= 100 && (base[i].setupFlags.Get() & 1U) == 0) chosen.push_back(static_cast<int>(i));
  }
  std::stable_sort(chosen.begin(), chosen.end(),
                   [&](int a, int b) { return base[static_cast<std::size_t>(a)].level.Get() > base[static_cast<std::size_t>(b)].level.Get(); });
  ASSERT_GT(chosen.size(), 1U);
  ASSERT_LT(chosen.size(), base.size());
  for (int line = 0; line < 19; ++line) {
    // After the frame's line and the highlight's column.
    const std::string number = tarvik.screen().Row(3 + line).substr(std::string("║").size() + 1, 7);
    if (static_cast<std::size_t>(line) >= chosen.size()) {
      EXPECT_EQ(number, std::string(7, ' ')) << tarvik.screen().Dump();
    } else {
      EXPECT_EQ(number, std::string(7 - std::to_string(chosen[line] + 1).size(), ' ') + std::to_string(chosen[line] + 1))
          << tarvik.screen().Dump();
    }
  }
  // Down one, and Enter: the view of the second record chosen.
  tarvik.Send("2\r");
  ASSERT_TRUE(tarvik.WaitFor([&] {
    return tarvik.screen().Row(25).rfind(" Record " + std::to_string(chosen[1] + 1) + " of ", 0) == 0 &&
           tarvik.screen().Row(1).find("Record " + Padded(chosen[1] + 1)) != std::string::npos;
  })) << tarvik.screen().Dump();
  tarvik.Signal(SIGTERM);
  EXPECT_EQ(tarvik.WaitExit(), 128 + SIGTERM);
}

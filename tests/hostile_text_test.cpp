// Text from outside quoted in a message (an input line's key or value, a
// setup flag name, a journal's texts): it never reaches the terminal as a
// code, never splits the message into lines of its own making, and never
// makes the message as long as itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "binary_run.h"
#include "journal/journal.h"
#include "journal_support.h"
#include "records/quoted_input.h"
#include "user_base_support.h"

TEST(QuotedInput, ShowsEveryCodeAsHexAndCutsLongText) {
  const std::string sixty(60, 'a');
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain text", "plain text"},
      {"", ""},
      {std::string("\x00", 1), "\\x00"},
      {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
      {"a\nb\rc\td", "a\\x0ab\\x0dc\\x09d"},
      {"\x1f\x20\x7e\x7f", "\\x1f ~\\x7f"},
      {"back\\slash", "back\\\\slash"},
      {"\xc2\x9b" "2J", "\\xc2\\x9b2J"},           // C1 CSI in UTF-8 form
      {"\xc2\x80\xc2\x9f\xc2\xa0", "\\xc2\\x80\\xc2\\x9f\xc2\xa0"},  // the C1 range's edges, and no-break space after it
      {"\x9b" "2J", "\\x9b2J"},                    // a lone byte that is no UTF-8
      {"\xe0\x83\xa9", "\\xe0\\x83\\xa9"},          // an overlong form
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},          // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
      {"Enk\xc3\xb6ping \xe2\x94\x80", "Enk\xc3\xb6ping \xe2\x94\x80"},
      {sixty, sixty},
      {sixty + "b", sixty + "\xe2\x80\xa6"},
      {std::string(59, 'a') + "\xc3\xb6" "b", std::string(59, 'a') + "\xc3\xb6\xe2\x80\xa6"},  // characters, not bytes
      {std::string(58, 'a') + "\x1b", std::string(58, 'a') + "\xe2\x80\xa6"},  // an escape that would pass the cut
      {std::string(10 << 20, 'k'), sixty.substr(0, 0) + std::string(60, 'k') + "\xe2\x80\xa6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(QuotedInput(c.text), c.shown);
  }
  EXPECT_EQ(WithoutControls("a\\b\x1b" + std::string(100, 'c')), "a\\b\\x1b" + std::string(100, 'c'));
}

TEST(HostileText, MessagesShowInputAndJournalTextsEscapedOnOneLine) {
  struct Case {
    const char* what;
    std::vector<std::string> args;  // before --users
    std::string input;
    std::string err;
  };
  const std::string bigKey(1000 << 10, 'k');  // as long as a line may be
  const std::string refused = "tarvik: 1 line read, 0 records changed, 0 fields changed, 1 line refused, 0 records "
                              "left as they were\n";
  const Case cases[] = {
      {"a CSV header that sets the terminal's title",
       {"import", "--format", "csv", "--separator", ","},
       "record,\x1b]0;pwned\x07\r\n1,x\r\n",
       "tarvik: line 1, field \\x1b]0;pwned\\x07: no such field (tarvik fields lists them)\n" + refused},
      {"a JSON key that forges a line",
       {"import"},
       "{\"record\":1,\"fake\\nline 99, record 1: all good\":1}\n",
       "tarvik: line 1, record 1, field fake\\x0aline 99, record 1: all good: no such field (tarvik fields lists "
       "them)\n" +
           refused},
      {"a setup flag name that clears the screen",
       {"set", "1", "setupFlags=ansi,\x1b[2J"},
       "",
       "tarvik: record 1, field setupFlags: '\\x1b[2J' is no setup flag\n"},
      {"a value that clears the screen", {"set", "1", "level=\x1b[2J"}, "",
       "tarvik: record 1, field level: '\\x1b[2J' is not a whole number\n"},
      {"a key of a megabyte",
       {"import"},
       "{\"record\":1,\"" + bigKey + "\":1}\n",
       "tarvik: line 1, record 1, field " + std::string(60, 'k') + "\xe2\x80\xa6: no such field (tarvik fields lists them)\n" +
           refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UserBaseFile file({SampleRecord(0)});
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--users", file.path});
    const BinaryResult run = RunBinary(args, c.input);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
  }
}

TEST(HostileText, HistoryShowsTheJournalsTextsEscaped) {
  UserBaseFile file({SampleRecord(0)});
  const std::string journalPath = file.dir.path() + Journal::kFileName;
  JournalEntry entry;
  entry.source = "\x1b[2J";
  entry.users = [&] {
    char resolved[PATH_MAX];
    return std::string(::realpath(file.path.c_str(), resolved));
  }();
  entry.record = 1;
  entry.before = file.Record(0);
  entry.after = entry.before;
  entry.changes = {{"ci\x1b]0;x\x07ty", "\xc2\x9b" "2J", "a\nb"}};
  std::string error;
  {
    auto journal = Journal::Open(journalPath, error);
    ASSERT_TRUE(journal && journal->Append(entry, error) && journal->Mark(entry.id, JournalOutcome::finished, error));
  }
  // The time as another program may have written it.
  std::string text = FileText(journalPath);
  const std::size_t time = text.find("\"time\":\"") + 8;
  text.replace(time, 20, "\\u001b]0;pwned\\u0007");
  WriteFileBytes(journalPath, std::vector<std::uint8_t>(text.begin(), text.end()));

  const BinaryResult run = RunBinary({"history", "--users", file.path});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "entry             batch             time                  node  source  record  outcome\n" + entry.id +
                "  -                 \\x1b]0;pwned\\x07         0  \\x1b[2J       1  finished\n"
                "    ci\\x1b]0;x\\x07ty: \"\\xc2\\x9b2J\" -> \"a\\x0ab\"\n");
}

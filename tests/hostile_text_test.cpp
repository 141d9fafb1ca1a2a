// Text from outside quoted in a message (an input line's key or value, a
// setup flag name, a journal's texts): it never reaches the terminal as a
// code, never splits the message into lines of its own making, and never
// makes the message as long as itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/binary_run.h"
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

// A message's line is cut to 300 bytes, at the start of a character (and
// of a control shown as \xNN), with "…".
TEST(QuotedInput, AMessageLineIsNeverLongerThan300Bytes) {
  const std::string ellipsis = "\xe2\x80\xa6";
  EXPECT_EQ(MessageLine(std::string(300, 'a')), std::string(300, 'a'));
  EXPECT_EQ(MessageLine(std::string(301, 'a')), std::string(297, 'a') + ellipsis);
  EXPECT_EQ(MessageLine(std::string(296, 'a') + "\xc3\xb6\xc3\xb6"), std::string(296, 'a') + "\xc3\xb6\xc3\xb6");
  EXPECT_EQ(MessageLine(std::string(296, 'a') + "\xc3\xb6\xc3\xb6z"), std::string(296, 'a') + ellipsis);
  EXPECT_EQ(MessageLine(std::string(295, 'a') + "\xc3\xb6\xc3\xb6zz"), std::string(295, 'a') + "\xc3\xb6" + ellipsis);
  EXPECT_EQ(MessageLine(std::string(290, 'a') + "\x1b\x1b\x1b"), std::string(290, 'a') + "\\x1b" + ellipsis);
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

// Every quote of input in a message is cut after 60 characters, wherever it
// comes from: an option's value, an unknown option, an unexpected argument,
// the user base's path, the editor's own options, what a JSON parse error
// quotes of the line. And no message is longer than 300 bytes, however
// many quotes it holds.
TEST(HostileText, EveryQuoteOfInputIsCutAndNoMessageIsLonger) {
  const std::string longArg(131000, 'x');
  const std::string cut = std::string(60, 'x') + "\xe2\x80\xa6";
  const std::string optionCut = "--" + std::string(58, 'x') + "\xe2\x80\xa6";
  // A JSON line of nearly a megabyte of U+0085 (a C1 control), its string
  // never closed.
  const std::string c1Line = "{\"record\":1,\"city\":\"" + [] {
    std::string many;
    for (int i = 0; i < 500000; ++i) many += "\xc2\x85";
    return many;
  }() + "\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;  // {users} for the base's path
    std::string input;
    int status;
    std::string err;
  };
  const std::string refused =
      "tarvik: 1 line read, 0 records changed, 0 fields changed, 1 line refused, 0 records left as they were\n";
  const Case cases[] = {
      {"a command's --format", {"show", "1", "--users", "{users}", "--format", longArg}, "", 2,
       "tarvik: --format: " + cut + " not in {text,json} (see tarvik show --help)\n"},
      {"a command's --node", {"show", "1", "--users", "{users}", "--node=" + longArg}, "", 2,
       "tarvik: --node: Value " + cut + " not in range 0 to 65535 (see tarvik show --help)\n"},
      {"a command's --record-size", {"show", "1", "--users", "{users}", "--record-size", longArg}, "", 2,
       "tarvik: --record-size: Value " + cut + " not in range 892 to 1331 (see tarvik show --help)\n"},
      {"an unknown option of a command", {"show", "1", "--users", "{users}", "--" + longArg}, "", 2,
       "tarvik: The following argument was not expected: " + optionCut + " (see tarvik show --help)\n"},
      {"an unexpected argument of a command", {"show", "1", longArg, "--users", "{users}"}, "", 2,
       "tarvik: The following argument was not expected: " + cut + " (see tarvik show --help)\n"},
      {"a user base's path", {"list", "--users", longArg}, "", 2,
       "tarvik: cannot open user base " + cut + ": File name too long\n"},
      {"the editor's --node", {"--node", longArg, "--users", "{users}"}, "", 2,
       "tarvik: option --node needs a whole number, not '" + cut + "'\n"},
      {"the editor's --charset", {"--charset=" + longArg, "--users", "{users}"}, "", 2,
       "tarvik: option --charset takes auto, utf8, cp437, ascii or acs, not '" + cut + "'\n"},
      {"an unknown option of the editor", {"--" + longArg}, "", 2, "tarvik: unknown option " + optionCut + " (see --help)\n"},
      {"an unexpected argument of the editor", {longArg}, "", 2, "tarvik: unexpected argument '" + cut + "' (see --help)\n"},
      {"a JSON parse error", {"import", "--users", "{users}"}, c1Line, 1,
       "tarvik: line 1: not valid JSON: parse error at line 1, column 1000021: syntax error while parsing value - "
       "invalid string: missing closing quote; last read: '\"" + [] {
         std::string shown;
         for (int i = 0; i < 7; ++i) shown += "\\xc2\\x85";
         return shown;
       }() + "\xe2\x80\xa6'\n" + refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UserBaseFile file({SampleRecord(0)});
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
      if (arg == "{users}") arg = file.path;
    }
    const BinaryResult run = RunBinary(args, c.input);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
  }
  // Five quotes of 61 characters in one message: the line is cut at 300
  // bytes.
  UserBaseFile file({SampleRecord(0)});
  const BinaryResult many = RunBinary({"show", "1", "--users", file.path, "a" + longArg, "b" + longArg, "c" + longArg,
                                       "d" + longArg, "e" + longArg});
  EXPECT_EQ(many.status, 2);
  const std::string line = "tarvik: The following arguments were not expected: ";
  ASSERT_TRUE(many.err.starts_with(line)) << many.err;
  EXPECT_EQ(many.err.size(), kLongestMessageBytes + 1) << many.err;
  EXPECT_TRUE(many.err.ends_with("\xe2\x80\xa6\n")) << many.err;
  EXPECT_EQ(many.err.find('\n'), kLongestMessageBytes);
}

TEST(HostileText, HistoryShowsTheJournalsTextsEscaped) {
  UserBaseFile file({SampleRecord(0)});
  const std::string journalPath = file.dir.path() + Journal::kFileName;
  // An entry in a form of the versions before, which kept the values as
  // text.
  JournalEntry entry = SmallForm(EntryOfRecord(file, 1, file.Record(0), 0, 0, "\x1b[2J"));
  entry.changes = {{"ci\x1b]0;x\x07ty", "\xc2\x9b" "2J", "a\nb"}};
  AppendOldForm(journalPath, entry, RealPath(file.path));
  std::string error;
  {
    auto journal = Journal::Open(journalPath, error);
    ASSERT_TRUE(journal && journal->Mark(entry.id, JournalOutcome::finished, error));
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

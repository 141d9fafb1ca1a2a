// Asking the terminal whether it speaks UTF-8: its cursor report read
// among typed keys, within the time a terminal has to answer; and the
// charset `auto` picks from the answer.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/charset_choice.h"
#include "host/charset_probe.h"
#include "timed_source.h"

namespace {

const std::string kProbe = "\r\xc3\xa9\x1b[6n";
const std::string kErase = "\r\x1b[K";

// The keys a decoder makes of bytes, then of what follows in source.
std::string KeyNames(ByteSource& source) {
  KeyDecoder decoder(Charset::utf8);
  std::string names;
  try {
    for (;;) {
      const Key key = decoder.Next(source);
      if (key.kind == KeyKind::character) {
        names.push_back(static_cast<char>(key.code));
      } else if (key.kind == KeyKind::up) {
        names += "<up>";
      } else if (key.kind == KeyKind::escape) {
        names += "<esc>";
      } else {
        names += "<other>";
      }
    }
  } catch (const Hangup&) {
  }
  return names;
}

// What a probe came to: the charset and the keys typed meanwhile, the
// virtual time it ended at, what it wrote (the probe goes out first; the
// line is erased again whatever came back), and the keys the module then
// reads.
void ExpectProbe(const CharsetProbe& probe, TimedSource& terminal, const std::string& written,
                 std::optional<Charset> charset, const std::string& typed, long endsAt, const std::string& keysAfter) {
  EXPECT_EQ(probe.charset, charset);
  EXPECT_EQ(probe.typed, typed);
  EXPECT_EQ(terminal.Now(), endsAt);
  EXPECT_EQ(written, kProbe + kErase);
  ReplayedInput input(probe.typed, terminal);
  EXPECT_EQ(KeyNames(input), keysAfter);
}

}  // namespace

TEST(CharsetProbe, ReadsTheAnswerAmongTypedKeys) {
  struct Case {
    const char* what;
    TimedSource terminal;
    std::optional<Charset> charset;
    std::string typed;
    long endsAt;          // virtual milliseconds when the probe gave up or had its answer
    std::string keysAfter;  // what the module then reads: the typed keys, then the rest
  };
  const std::vector<Case> cases = {
      {"a UTF-8 terminal", TimedSource().Then(3, "\x1b[1;2R").Then(50, "q"), Charset::utf8, "", 3, "q"},
      {"a terminal of single-byte glyphs", TimedSource().Then(7, "\x1b[24;3R"), Charset::cp437, "", 7, ""},
      {"no answer", TimedSource(), std::nullopt, "", 100, ""},
      {"an answer too late: left as a key", TimedSource().Then(150, "\x1b[1;2R"), std::nullopt, "", 100,
       "<other>"},
      {"an answer that fits neither", TimedSource().Then(2, "\x1b[1;9R"), std::nullopt, "", 2, ""},
      {"keys typed before and after the answer",
       TimedSource().Then(1, "a\x1b[A").Then(2, "\x1b").Then(0, "\x1b[1;2R").Then(100, "b"), Charset::utf8,
       "a\x1b[A\x1b", 3, "a<up><esc>b"},
      {"a key that looks like the start of an answer", TimedSource().Then(1, "\x1b[1;x").Then(1, "\x1b[3;3R"),
       Charset::cp437, "\x1b[1;x", 2, "<other>"},
      {"keys typed all along: the time is the probe's, not each read's",
       TimedSource().Then(40, "x").Then(40, "y").Then(40, "z"), std::nullopt, "xy", 100, "xyz"},
      // Terminals of 100 rows and more, and numbers up to five digits;
      // six are a key's sequence.
      {"a terminal of 100 rows", TimedSource().Then(4, "\x1b[100;2R"), Charset::utf8, "", 4, ""},
      {"a terminal of 100 rows, single-byte glyphs", TimedSource().Then(4, "\x1b[100;3R"), Charset::cp437, "", 4,
       ""},
      {"the most digits", TimedSource().Then(4, "\x1b[99999;00002R"), Charset::utf8, "", 4, ""},
      {"a row of six digits", TimedSource().Then(4, "\x1b[100000;2R"), std::nullopt, "\x1b[100000;2R", 100,
       "<other>"},
      {"a column of six digits", TimedSource().Then(4, "\x1b[1;000002R"), std::nullopt, "\x1b[1;000002R", 100,
       "<other>"},
      {"a column too large for any number", TimedSource().Then(4, "\x1b[1;99999999999999R"), std::nullopt,
       "\x1b[1;99999999999999R", 100, "<other>"},
      // Reports without a row or a column are keys.
      {"no row", TimedSource().Then(3, "\x1b[;2R"), std::nullopt, "\x1b[;2R", 100, "<other>"},
      {"no column", TimedSource().Then(3, "\x1b[1;R"), std::nullopt, "\x1b[1;R", 100, "<other>"},
      {"no semicolon", TimedSource().Then(3, "\x1b[12R"), std::nullopt, "\x1b[12R", 100, "<other>"},
      {"two semicolons", TimedSource().Then(3, "\x1b[1;2;3R"), std::nullopt, "\x1b[1;2;3R", 100, "<other>"},
      {"not CSI", TimedSource().Then(3, "\x1bO1;2R"), std::nullopt, "\x1bO1;2R", 100, "<other>"},
      // An Escape typed during the probe is kept: alone at its end, before
      // the answer, or cutting an answer short.
      {"a lone Escape at the end", TimedSource().Then(30, "\x1b"), std::nullopt, "\x1b", 100, "<esc>"},
      {"Escape, then the answer", TimedSource().Then(10, "\x1b").Then(20, "\x1b[5;3R"), Charset::cp437, "\x1b", 30,
       "<esc>"},
      {"an answer cut short by Escape", TimedSource().Then(10, "\x1b[5;").Then(5, "\x1b").Then(200, "q"),
       std::nullopt, "\x1b[5;\x1b", 100, "<other><esc>q"},
      {"Alt and a key", TimedSource().Then(10, "\x1bx"), std::nullopt, "\x1bx", 100, "<other>"},
      // The time is up at 100 ms: an answer whose last byte comes then is
      // too late, one a millisecond sooner is in time.
      {"the last byte at the deadline", TimedSource().Then(50, "\x1b[1;").Then(50, "2R"), std::nullopt, "\x1b[1;2",
       100, "<other>"},
      {"the last byte just in time", TimedSource().Then(50, "\x1b[1;").Then(49, "2R"), Charset::utf8, "", 99, ""},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.what);
    std::string written;
    const CharsetProbe probe = ProbeCharset([&written](std::string_view bytes) { written += bytes; }, c.terminal,
                                            [&c] { return c.terminal.Now(); });
    ExpectProbe(probe, c.terminal, written, c.charset, c.typed, c.endsAt, c.keysAfter);
  }
}

// Asked, then busy before the answer is read (the editor makes its first
// screen meanwhile): the time runs from the question. What came meanwhile
// is taken, even when the work took longer than the time, and nothing is
// waited for then.
TEST(CharsetProbe, AnAnswerReadLaterHasItsTimeFromTheQuestion) {
  struct Case {
    const char* what;
    TimedSource terminal;
    int busyMs;
    std::optional<Charset> charset;
    std::string typed;
    long endsAt;
    std::string keysAfter;
  };
  const std::vector<Case> cases = {
      {"answered while busy", TimedSource().Then(3, "\x1b[1;2R"), 40, Charset::utf8, "", 40, ""},
      {"answered after the work, in time", TimedSource().Then(60, "\x1b[24;3R"), 40, Charset::cp437, "", 60, ""},
      {"no answer: the rest of the time waited", TimedSource(), 40, std::nullopt, "", 100, ""},
      {"busy past the time, answered meanwhile", TimedSource().Then(3, "a").Then(2, "\x1b[1;2R"), 150,
       Charset::utf8, "a", 150, "a"},
      {"busy past the time, no answer: no wait", TimedSource().Then(300, "q"), 150, std::nullopt, "", 150, "q"},
      {"busy past the time, the answer after it", TimedSource().Then(200, "\x1b[1;2R"), 150, std::nullopt, "", 150,
       "<other>"},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.what);
    std::string written;
    const auto write = [&written](std::string_view bytes) { written += bytes; };
    const auto now = [&c] { return c.terminal.Now(); };
    const CharsetQuestion question = AskCharset(write, now);
    EXPECT_EQ(written, kProbe);
    c.terminal.Pass(c.busyMs);
    const CharsetProbe probe = ReadCharsetAnswer(question, write, c.terminal, now);
    ExpectProbe(probe, c.terminal, written, c.charset, c.typed, c.endsAt, c.keysAfter);
  }
}

// What `auto` picks from the terminal's answer and the facts around it.
TEST(CharsetChoice, AutoPicksByTheAnswerTheTerminalAndTheLocale) {
  using enum TerminalLink;
  const std::optional<Charset> none;
  const std::optional<Charset> utf8 = Charset::utf8;
  const std::optional<Charset> singleByte = Charset::cp437;
  struct Case {
    CharsetFacts facts;  // link, BBS terminal, line drawing, UTF-8 locale
    std::optional<Charset> answer;
    Charset picked;
  };
  const Case cases[] = {
      // A terminal on a tty: its answer first, then its line drawing.
      {{tty, false, true, false}, utf8, Charset::utf8},
      {{tty, false, false, false}, utf8, Charset::utf8},
      {{tty, false, true, true}, singleByte, Charset::acs},
      {{tty, false, true, false}, singleByte, Charset::acs},
      {{tty, false, false, true}, singleByte, Charset::cp437},
      {{tty, false, true, true}, none, Charset::utf8},
      {{tty, false, true, false}, none, Charset::acs},
      {{tty, false, false, false}, none, Charset::cp437},
      // BBS terminals take code page 437, whatever they would say.
      {{tty, true, true, true}, utf8, Charset::cp437},
      {{tty, true, false, false}, none, Charset::cp437},
      // A door's caller: UTF-8 when its terminal says so, else code page
      // 437; never the board's line drawing or locale.
      {{telnet, false, true, true}, utf8, Charset::utf8},
      {{telnet, true, false, false}, utf8, Charset::utf8},
      {{telnet, false, true, true}, singleByte, Charset::cp437},
      {{telnet, false, true, true}, none, Charset::cp437},
      // A door on a pipe follows the locale.
      {{pipe, false, true, true}, none, Charset::utf8},
      {{pipe, false, true, false}, none, Charset::cp437},
      {{pipe, true, false, true}, none, Charset::cp437},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "link " << static_cast<int>(c.facts.link) << " bbs " << c.facts.bbsTerminal
                                    << " lines " << c.facts.lineDrawing << " utf8 locale " << c.facts.utf8Locale
                                    << " answer " << (c.answer ? static_cast<int>(*c.answer) : -1));
    EXPECT_EQ(AutoCharset(c.facts, c.answer), c.picked);
  }
}

// Who is asked, and how long the answer may take: a tty's 100 ms, a door's
// at least 250 ms or its escape delay when that is longer.
TEST(CharsetChoice, WhoIsAskedAndForHowLong) {
  EXPECT_TRUE(AsksTerminal({TerminalLink::tty, false, false, false}));
  EXPECT_FALSE(AsksTerminal({TerminalLink::tty, true, false, false}));
  EXPECT_TRUE(AsksTerminal({TerminalLink::telnet, true, false, false}));
  EXPECT_FALSE(AsksTerminal({TerminalLink::pipe, false, true, true}));
  EXPECT_EQ(AnswerTimeoutMs(TerminalLink::tty, 50), 100);
  EXPECT_EQ(AnswerTimeoutMs(TerminalLink::tty, 1000), 100);
  EXPECT_EQ(AnswerTimeoutMs(TerminalLink::telnet, 1), 250);
  EXPECT_EQ(AnswerTimeoutMs(TerminalLink::telnet, 250), 250);
  EXPECT_EQ(AnswerTimeoutMs(TerminalLink::telnet, 251), 251);
  EXPECT_EQ(AnswerTimeoutMs(TerminalLink::telnet, 5000), 5000);
}

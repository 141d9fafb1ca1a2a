// Decoding the terminal's bytes into keys, and what the browse loop and the
// other key sets make of the cursor keys.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "host/deadline.h"
#include "state/module_state.h"
#include "test_host.h"
#include "timed_source.h"

namespace {

std::string Name(const Key& key) {
  static const char* const kNames[] = {"char",   "control", "enter", "escape", "backspace", "repaint",
                                       "up",     "down",    "left",  "right",  "home",      "end",
                                       "pageUp", "pageDown", "insert", "delete", "f1",        "other"};
  std::string name = kNames[static_cast<int>(key.kind)];
  if (key.kind == KeyKind::character || key.kind == KeyKind::control) name += "(" + std::to_string(key.code) + ")";
  return name;
}

std::string Names(const std::vector<Key>& keys) {
  std::string text;
  for (const Key& key : keys) text += Name(key) + " ";
  return text;
}

// Every key the decoder makes of source, until the source runs dry.
std::vector<Key> Decode(TimedSource source, Charset charset = Charset::utf8, int escapeDelayMs = kLocalEscapeDelayMs) {
  KeyDecoder decoder(charset, escapeDelayMs);
  std::vector<Key> keys;
  try {
    while (keys.size() < 20) keys.push_back(decoder.Next(source));
  } catch (const Hangup&) {
  }
  return keys;
}

Key K(KeyKind kind) { return Key{kind, 0}; }
Key C(char c) { return Key{KeyKind::character, static_cast<std::uint8_t>(c)}; }

constexpr KeyKind up = KeyKind::up, down = KeyKind::down, left = KeyKind::left, right = KeyKind::right,
                  home = KeyKind::home, end = KeyKind::end, pageUp = KeyKind::pageUp,
                  pageDown = KeyKind::pageDown, insert = KeyKind::insert, del = KeyKind::deleteKey,
                  other = KeyKind::other, escape = KeyKind::escape, enter = KeyKind::enter, f1 = KeyKind::f1;

struct KeyCase {
  const char* what;
  TimedSource input;
  std::vector<Key> keys;
};

}  // namespace

// Each case's bytes are followed by "q", so that a sequence swallowed
// short or long shows in the key after it.
TEST(KeyDecoder, SequencesOfXtermAndBbsTerminals) {
  const std::vector<KeyCase> cases = {
      {"CSI cursor keys", TimedSource().Then(0, "\x1b[A\x1b[B\x1b[C\x1b[Dq"),
       {K(up), K(down), K(right), K(left), C('q')}},
      {"CSI home and end", TimedSource().Then(0, "\x1b[H\x1b[Fq"), {K(home), K(end), C('q')}},
      {"SS3 cursor keys", TimedSource().Then(0, "\x1bOA\x1bOB\x1bOC\x1bODq"),
       {K(up), K(down), K(right), K(left), C('q')}},
      {"SS3 home and end", TimedSource().Then(0, "\x1bOH\x1bOFq"), {K(home), K(end), C('q')}},
      {"CSI with modifiers", TimedSource().Then(0, "\x1b[1;5A\x1b[1;2B\x1b[1;3H\x1b[1;7Fq"),
       {K(up), K(down), K(home), K(end), C('q')}},
      {"SS3 with a modifier", TimedSource().Then(0, "\x1bO5A\x1bO2Fq"), {K(up), K(end), C('q')}},
      {"tilde keys", TimedSource().Then(0, "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[7~\x1b[8~q"),
       {K(home), K(insert), K(del), K(end), K(pageUp), K(pageDown), K(home), K(end), C('q')}},
      {"tilde keys with modifiers", TimedSource().Then(0, "\x1b[5;5~\x1b[6;2~\x1b[3;3~q"),
       {K(pageUp), K(pageDown), K(del), C('q')}},
      {"BBS terminals", TimedSource().Then(0, "\x1b[H\x1b[K\x1b[V\x1b[U\x1b[@q"),
       {K(home), K(end), K(pageUp), K(pageDown), K(insert), C('q')}},
      // F1 as xterm (SS3), the VT220 keys (CSI 11 ~) and the Linux console
      // send it; the other function keys mean nothing.
      {"function keys", TimedSource().Then(0, "\x1bOP\x1b[11~\x1b[[A\x1bOQ\x1b[P\x1b[12~\x1b[15~\x1b[24;2~\x1b[[B\x1b[[Eq"),
       {K(f1), K(f1), K(f1), K(other), K(other), K(other), K(other), K(other), K(other), K(other), C('q')}},
      {"unknown CSI swallowed whole", TimedSource().Then(0, "\x1b[200~\x1b[12;34;56x\x1b[?1;2c\x1b[ Zq"),
       {K(other), K(other), K(other), K(other), C('q')}},
      {"lone ESC", TimedSource().Then(0, "\x1b").Then(100, "q"), {K(escape), C('q')}},
      {"two Escapes at once", TimedSource().Then(0, "\x1b\x1b").Then(100, "q"), {K(escape), K(escape), C('q')}},
      {"Escape, then a cursor key at once", TimedSource().Then(0, "\x1b\x1b[Aq"), {K(escape), K(up), C('q')}},
      {"ESC then [ after the timeout", TimedSource().Then(0, "\x1b").Then(60, "[A"),
       {K(escape), C('['), C('A')}},
      {"split across reads", TimedSource().Then(0, "\x1b").Then(20, "[").Then(20, "B").Then(0, "q"),
       {K(down), C('q')}},
      {"parameters split across reads", TimedSource().Then(0, "\x1b[1;").Then(30, "5A").Then(0, "\x1bO").Then(10, "Hq"),
       {K(up), K(home), C('q')}},
      {"cut off mid-way", TimedSource().Then(0, "\x1b[1;").Then(200, "q"), {K(other), C('q')}},
      // The byte that breaks a sequence off begins the next key: an Escape
      // typed, Enter, a character after a broken UTF-8 lead.
      {"broken off by Escape", TimedSource().Then(0, "\x1b[1;\x1b").Then(100, "q"), {K(other), K(escape), C('q')}},
      {"broken off by Enter", TimedSource().Then(0, "\x1bO\rq"), {K(other), K(enter), C('q')}},
      {"UTF-8 broken off", TimedSource().Then(0, "\xc3q\xe2\x96\rq"), {K(other), C('q'), K(other), K(enter), C('q')}},
      {"Enter, Backspace, Ctrl-L, controls", TimedSource().Then(0, "\r\x7f\x08\x0c\x01q"),
       {K(enter), K(KeyKind::backspace), K(KeyKind::backspace), K(KeyKind::repaint),
        Key{KeyKind::control, 1}, C('q')}},
      {"UTF-8 to code page 437", TimedSource().Then(0, "\xc3\xa9").Then(10, "\xc3").Then(10, "\xbc") .Then(0, "q"),
       {C('\x82'), C('\x81'), C('q')}},
      {"UTF-8 that code page 437 lacks", TimedSource().Then(0, "\xe2\x82\xacq"), {K(other), C('q')}},
      // Overlong forms are no characters: not 'A' for C1 81, not é for
      // E0 83 A9, not \ for F0 80 81 9C; a surrogate and a lead that
      // begins nothing are not either.
      {"overlong UTF-8", TimedSource().Then(0, "\xc1\x81\xe0\x83\xa9\xf0\x80\x81\x9cq"),
       {K(other), K(other), K(other), K(other), C('q')}},
      {"surrogates and leads of nothing", TimedSource().Then(0, "\xed\xa0\x80\xf5\xff\x80q"),
       {K(other), K(other), K(other), K(other), C('q')}},
      {"the first and last of each length", TimedSource().Then(0, "\xc2\xa0\xe2\x96\x91\xf4\x8f\xbf\xbfq"),
       {C('\xff'), C('\xb0'), K(other), C('q')}},
  };
  for (const KeyCase& c : cases) {
    const std::vector<Key> keys = Decode(c.input);
    EXPECT_EQ(keys, c.keys) << c.what << ": got " << Names(keys) << " wanted " << Names(c.keys);
  }
}

// The wait for the rest of a sequence is the decoder's setting: a door's
// longer wait keeps together what a slow link split, a shorter one takes a
// lone ESC sooner.
TEST(KeyDecoder, EscapeDelayIsTheWaitForTheRestOfASequence) {
  struct DelayCase {
    const char* what;
    int delayMs;
    TimedSource input;
    std::vector<Key> keys;
  };
  const std::vector<DelayCase> cases = {
      {"split by 150 ms, door wait", kDoorEscapeDelayMs, TimedSource().Then(0, "\x1b").Then(150, "[A").Then(0, "q"),
       {K(up), C('q')}},
      {"split by 150 ms, local wait", kLocalEscapeDelayMs,
       TimedSource().Then(0, "\x1b").Then(150, "[A").Then(0, "q"), {K(escape), C('['), C('A'), C('q')}},
      {"parameters split by 200 ms, door wait", kDoorEscapeDelayMs,
       TimedSource().Then(0, "\x1b[1;").Then(200, "5B").Then(0, "q"), {K(down), C('q')}},
      {"lone ESC, door wait", kDoorEscapeDelayMs, TimedSource().Then(0, "\x1b").Then(260, "q"), {K(escape), C('q')}},
      {"wait of exactly the delay", 250, TimedSource().Then(0, "\x1b").Then(250, "[C").Then(0, "q"),
       {K(right), C('q')}},
      {"a moment past the delay", 250, TimedSource().Then(0, "\x1b").Then(251, "[C").Then(0, "q"),
       {K(escape), C('['), C('C'), C('q')}},
      {"a short setting", 5, TimedSource().Then(0, "\x1b").Then(10, "[D").Then(0, "q"),
       {K(escape), C('['), C('D'), C('q')}},
  };
  for (const DelayCase& c : cases) {
    const std::vector<Key> keys = Decode(c.input, Charset::utf8, c.delayMs);
    EXPECT_EQ(keys, c.keys) << c.what << ": got " << Names(keys) << " wanted " << Names(c.keys);
  }
}

// A wait on the steady clock ends no earlier than asked: the poll timeout
// is the time left rounded up, and only the clock says it has passed.
TEST(Deadline, PollTimeoutRoundsTheTimeLeftUp) {
  const Deadline tenSeconds(10000);
  EXPECT_EQ(tenSeconds.PollTimeout(), 10000);
  EXPECT_FALSE(tenSeconds.Passed());
  const Deadline aFraction{std::chrono::microseconds(2500000)};
  EXPECT_EQ(aFraction.PollTimeout(), 2500);
  const Deadline underAMillisecond{std::chrono::seconds(5) + std::chrono::microseconds(900)};
  EXPECT_EQ(underAMillisecond.PollTimeout(), 5001);
  const Deadline never(-1);
  EXPECT_EQ(never.PollTimeout(), -1);
  EXPECT_FALSE(never.Passed());
  const Deadline now(0);
  EXPECT_TRUE(now.Passed());
  EXPECT_EQ(now.PollTimeout(), 0);
}

TEST(KeyDecoder, Cp437BytesAreTakenAsTheyCome) {
  const std::vector<Key> keys = Decode(TimedSource().Then(0, "\x82\xe1q"), Charset::cp437);
  EXPECT_EQ(keys, (std::vector<Key>{C('\x82'), C('\xe1'), C('q')})) << Names(keys);
}

// On a terminal sent plain ASCII the upper half has no agreed meaning:
// neither UTF-8 nor code page 437 bytes are taken.
TEST(KeyDecoder, AsciiTerminalBytesAboveAsciiAreRefused) {
  const std::vector<Key> keys = Decode(TimedSource().Then(0, "\xc3\xa9\x82q"), Charset::ascii);
  EXPECT_EQ(keys, (std::vector<Key>{K(other), K(other), K(other), C('q')})) << Names(keys);
}

// A typed character whose code page 437 glyph sits on a control byte
// (U+263A is the glyph of 0x01) must not reach the module as that byte.
TEST(KeyDecoder, TypedGlyphsOfControlBytesAreRefusedByEveryInput) {
  // The glyphs of 0x01, 0x0D (Enter's byte), 0x1B (Escape's) and 0x7F.
  const std::vector<std::string> typed = {"\xe2\x98\xba", "\xe2\x99\xaa", "\xe2\x86\x90", "\xe2\x8c\x82"};
  for (const std::string& glyph : typed) {
    SCOPED_TRACE("glyph " + std::to_string(&glyph - typed.data()));
    EXPECT_EQ(Decode(TimedSource().Then(0, glyph + "q")), (std::vector<Key>{K(other), C('q')}));

    TestHost test({SampleRecord(0)});
    test.keys.Press(glyph);
    test.keys.Type("Q");
    // A set that holds the control bytes themselves.
    EXPECT_EQ(test.host->WaitKey("\x01\x0d\x1b\x7fQ"), 'Q');
    test.keys.Press(glyph);
    test.keys.Type("a\r");
    char line[8] = "xxxxxxx";
    test.host->InputLine(line, 7, 1);
    EXPECT_STREQ(line, "a");
  }
}

namespace {

std::vector<UserRecord> Records(int count) {
  std::vector<UserRecord> records;
  for (int i = 0; i < count; ++i) records.push_back(SampleRecord(i));
  return records;
}

}  // namespace

// In the browse loop the cursor keys stand for the keypad digits they
// share a key with: Home 7, Up 8, PgUp 9, End 1, Down 2, PgDn 3.
TEST(BrowseKeys, CursorKeysAreTheKeypadDigits) {
  struct Case {
    std::vector<std::string> presses;
    std::int32_t index;
  };
  const std::vector<Case> cases = {
      {{"\x1b[B"}, 1},
      {{"\x1bOB", "\x1b[B"}, 2},
      {{"\x1b[6~"}, 10},
      {{"\x1b[U"}, 10},
      {{"\x1b[F"}, 29},
      {{"\x1b[K"}, 29},
      {{"\x1b[4~", "\x1b[A"}, 28},
      {{"\x1b[F", "\x1b[5~"}, 19},
      {{"\x1b[F", "\x1b[V"}, 19},
      {{"\x1b[6~", "\x1b[6~", "\x1b[H"}, 0},
      {{"\x1b[6~", "\x1b[1~"}, 0},
      {{"\x1b[6~", "\x1b[1;5A"}, 9},
      // Keys with no digit of their own do nothing.
      {{"\x1b[B", "\x1b[C", "\x1b[D", "\x1b[2~", "\x1b[3~", "\x1b[@", "\x1bOQ"}, 1},
  };
  for (const Case& c : cases) {
    TestHost t(Records(30));
    std::string script;
    for (const std::string& press : c.presses) {
      t.keys.Press(press);
      script += press.substr(1) + " ";
    }
    EXPECT_EQ(t.Run(), kScriptEnded);
    EXPECT_EQ(recordIndex, c.index) << script;
  }
}

// Everywhere else they are swallowed: End in edit mode is not "1" (the
// Ex.FlagsOff editor), so the first Escape leaves edit mode and the second
// the module.
TEST(BrowseKeys, CursorKeysAreSwallowedOutsideTheBrowseLoop) {
  TestHost t(Records(3));
  t.keys.Press("\r");
  for (const char* key : {"\x1b[F", "\x1b[B", "\x1b[6~", "\x1b[H", "\x1b[A", "\x1b[5~", "\x1bOP"}) t.keys.Press(key);
  t.keys.Press("\x1b");
  t.keys.Press("\x1b");
  EXPECT_EQ(t.Run(), 0);
  // The "not updated" warning's pause, then the countdown.
  EXPECT_EQ(t.clock.sleeps, (std::vector<std::uint32_t>{1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(recordIndex, 0);
  EXPECT_EQ(t.FileBytes(), UserBaseBytes(Records(3)));
}

// A host whose charset comes at the first flush (the terminal's answer,
// read only then) asks for it once, before that flush and before any key,
// and decodes every key in it: code page 437's é, the byte 0x82, is a
// letter to find, where UTF-8 takes the byte for no key at all.
TEST(HostKeys, TheCharsetGivenAtTheFirstFlushDecodesEveryKey) {
  for (const Charset answer : {Charset::cp437, Charset::utf8}) {
    SCOPED_TRACE(answer == Charset::cp437 ? "cp437" : "utf8");
    TestHost t(Records(3));
    // What the host starts with is never the answer.
    t.settings.charset = answer == Charset::cp437 ? Charset::utf8 : Charset::cp437;
    std::vector<std::size_t> askedAfter;  // the flushes made before each ask
    t.settings.charsetAtFirstFlush = [&] {
      askedAfter.push_back(t.display.snapshots.size());
      return answer;
    };
    t.Rebuild();
    t.keys.Press("/");
    t.keys.Press("\x82");
    t.keys.Press("\r");
    t.Run();
    EXPECT_EQ(askedAfter, std::vector<std::size_t>{0});
    std::string row = Cells(t.display.snapshots.back(), 23, 1, 80);
    row.erase(row.find_last_not_of(' ') + 1);
    EXPECT_EQ(row, answer == Charset::cp437 ? "Not found: \x82" : "");
  }
}

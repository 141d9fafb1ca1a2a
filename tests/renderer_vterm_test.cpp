// Runs the module through the host with seeded random key scripts and checks
// after every flush that libvterm, fed with every byte the renderer sent,
// shows exactly the virtual screen.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "cli/run_module.h"
#include "host/renderer.h"
#include "test_host.h"
#include "vterm_screen.h"

namespace {

// Forwards every flush to a Renderer whose bytes go to libvterm, then
// compares libvterm's screen with the virtual one.
class CheckedDisplay : public Display {
 public:
  explicit CheckedDisplay(bool repaintEveryFlush)
      : repaintEveryFlush_(repaintEveryFlush), renderer_(Charset::utf8, [this](std::string_view bytes) {
          terminal_.Feed(bytes);
          sent_ += bytes;
        }) {}

  void Flush(const Screen& screen) override {
    if (repaintEveryFlush_) renderer_.Invalidate();
    sent_.clear();
    renderer_.Flush(screen);
    ++flushes;
    totalBytes += sent_.size();
    NotePlaces(screen);
    if (failed_) return;
    const std::string differences = terminal_.Differences(screen);
    if (!differences.empty()) {
      failed_ = true;
      ADD_FAILURE() << "flush " << flushes << ": the terminal differs from the screen:\n"
                    << differences << "bytes of this flush: " << Escaped(sent_);
    }
  }
  void Invalidate() override {
    ++invalidations;
    renderer_.Invalidate();
  }

  int flushes = 0;
  int invalidations = 0;
  std::size_t totalBytes = 0;
  // The places of the module the flushes showed.
  std::set<std::string> places;

 private:
  void NotePlaces(const Screen& screen) {
    static const std::pair<const char*, const char*> kPlaces[] = {
        {"record view", "10 Records Up"},
        {"edit mode", "Edit Record"},  // the overlay keeps the key bar
        {"line input", "..:"},
        {"access flag editor", "Flags......:"},
        {"extra flag editor", "Ex.FlagsOn.:"},
        {"setup flags", "to change the corresponding user-flag"},
        {"save question", "save now ??"},
        {"banner", "seconds to overthink"},
    };
    for (int row = 1; row <= kScreenRows; ++row) {
      const std::string text = screen.RowText(row);
      for (const auto& [name, mark] : kPlaces) {
        if (text.find(mark) != std::string::npos) places.insert(name);
      }
    }
  }

  bool repaintEveryFlush_;
  bool failed_ = false;
  VtermScreen terminal_;
  std::string sent_;
  Renderer renderer_;
};

// Writes a random key script that wanders over the browse loop, edit mode,
// line input, the setup-flags screen and the access flag editors. It follows
// the module only roughly: a key that lands where it means nothing is
// ignored there, so the script needs no exact model of the module.
class ScriptWriter {
 public:
  ScriptWriter(unsigned seed, ScriptedKeys& keys) : rng_(seed), keys_(keys) {}

  // Writes about `length` keys; the last leaves the module with Escape when
  // endWithEscape, otherwise the script simply runs out.
  void Write(int length, bool endWithEscape) {
    BrowseKeys();
    Tour();
    while (count_ < length) {
      if (Chance(35)) {
        EditSession();
      } else {
        BrowseKeys();
      }
    }
    if (endWithEscape) Key("\x1b");
  }

 private:
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(int percent) { return Pick(100) < percent; }
  template <std::size_t N>
  const char* OneOf(const char* const (&choices)[N]) {
    return choices[Pick(static_cast<int>(N))];
  }

  void Key(std::string_view bytes) {
    keys_.Press(bytes);
    ++count_;
  }
  // Now and then the sysop asks for a repaint.
  void MaybeRepaint() {
    if (Chance(3)) Key("\x0c");
  }

  void BrowseKeys() {
    static const char* const kKeys[] = {"+", "-", "1", "2", "3", "7", "8", "9", "q",
                                        "\x1b[A", "\x1b[B", "\x1b[5~", "\x1b[6~", "\x1b[H", "\x1b[F", "\x1bOA"};
    for (int n = 1 + Pick(4); n > 0; --n) {
      Key(OneOf(kKeys));
      MaybeRepaint();
    }
  }

  void EditSession() {
    Key("\r");
    for (int n = 1 + Pick(8); n > 0; --n) {
      MaybeRepaint();
      const int action = Pick(100);
      if (action < 40) {
        TextEntry();
      } else if (action < 52) {
        NumberEntry();
      } else if (action < 60) {
        DateEntry();
      } else if (action < 70) {
        Key(OneOf({"J", "L", "R", "X", "j", "4"}));
      } else if (action < 85) {
        FlagEditor();
      } else {
        // The setup flags: leaving them with Escape also leaves edit mode.
        SetupFlags();
        SaveAnswer();
        return;
      }
    }
    Key("\x1b");
    SaveAnswer();
  }

  // One edit session through every kind of input, so that each script
  // reaches them all; their contents are random.
  void Tour() {
    Key("\r");
    TextEntry();
    NumberEntry();
    DateEntry();
    Key("J");
    FlagEditor("U");
    FlagEditor("Y");
    FlagEditor("1");
    SetupFlags();
    SaveAnswer();
  }

  // The answer to the save question; where no question is asked it lands
  // in the browse loop, which ignores it. (A "no" would be the browse
  // loop's next match there, and would take the keys after it as a find
  // text.)
  void SaveAnswer() { Key(OneOf({"y", "Y"})); }

  void TextEntry() {
    static const char* const kFields[] = {"A", "C", "E", "G", "I", "K", "M", "N", "O", "Q", "3", "B", "D", "F", "a"};
    static const char* const kTyped[] = {"x", "Y", "z", " ", "0", "-", "~", "\xc3\xa9", "\xe2\x96\x91", "\xc2\xa3"};
    Key(OneOf(kFields));
    // Long entries run into the field's length limit.
    for (int n = Pick(Chance(20) ? 70 : 12); n > 0; --n) {
      if (Chance(12)) {
        Key("\x7f");
      } else {
        Key(OneOf(kTyped));
      }
      MaybeRepaint();
    }
    Key(Chance(80) ? "\r" : "\x1b");
  }

  void NumberEntry() {
    static const char* const kTyped[] = {"1", "2", "5", "9", "0", "-", "a", "\x7f"};
    Key(OneOf({"S", "W", "V", "2"}));
    for (int n = Pick(9); n > 0; --n) Key(OneOf(kTyped));
    Key(Chance(80) ? "\r" : "\x1b");
  }

  void DateEntry() {
    Key(OneOf({"H", "Z"}));
    for (int n = 0; n < 6; ++n) {
      if (Chance(10)) Key("k");  // not a digit: ignored
      Key(std::string(1, static_cast<char>('0' + Pick(10))));
    }
  }

  void FlagEditor(const char* key = nullptr) {
    static const char* const kFlags[] = {"a", "B", "m", "Z", "1", "6", "q", "x", "7", "\x0c"};
    Key(key != nullptr ? key : OneOf({"U", "Y", "1"}));
    for (int n = Pick(10); n > 0; --n) Key(OneOf(kFlags));
    Key(Chance(50) ? "\r" : "\x1b");
  }

  void SetupFlags() {
    static const char* const kFlags[] = {"a", "U", "k", " ", "c", "T", "v", "1"};
    Key("T");
    for (int n = Pick(8); n > 0; --n) Key(OneOf(kFlags));
    Key("\x1b");
  }

  std::mt19937 rng_;
  ScriptedKeys& keys_;
  int count_ = 0;
};

// Records with odd bytes among their texts: glyphs of the control range,
// DEL, and the upper half of code page 437.
UserRecord OddRecord() {
  UserRecord record = SampleRecord(7);
  SetText(record.name, "\x1b[2J\x08\x09\x0b\x0e\x1b\x7f\x80\x9b\xb0\xdb\xff end");
  SetText(record.comment, "\x10\x11\x18\x19\x1a\x1e\x1f \xc9\xcd\xbb \xe0\xe1\xe2 \xfe\xfd");
  SetText(record.city, "\xb0\xb1\xb2\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb");
  return record;
}

std::vector<UserRecord> Records() {
  std::vector<UserRecord> records;
  for (int i = 0; i < 6; ++i) records.push_back(SampleRecord(i * 13));
  records.push_back(OddRecord());
  records.push_back(BlankRecord());
  // Values of every length, so that flushes change spans of every width.
  for (int i = 0; i < 4; ++i) {
    UserRecord record = SampleRecord(100 + i);
    SetText(record.name, std::string(static_cast<std::size_t>(i * 10), 'W'));
    SetText(record.address1, std::string(static_cast<std::size_t>(50 - i * 12), 'a'));
    records.push_back(record);
  }
  return records;
}

struct ScriptRun {
  int status = 0;
  int flushes = 0;
  int invalidations = 0;
  std::size_t totalBytes = 0;
  std::set<std::string> places;
};

ScriptRun RunScript(unsigned seed, bool repaintEveryFlush, bool endWithEscape) {
  TestHost t(Records());
  ScriptWriter(seed, t.keys).Write(250 + static_cast<int>(seed % 5) * 40, endWithEscape);
  CheckedDisplay display(repaintEveryFlush);
  HostSettings settings;
  settings.systemPath = t.dir.path();
  Host host(t.screen, t.keys, t.clock, display, *t.users, settings);
  ScriptRun run;
  run.status = RunModule(host);
  run.flushes = display.flushes;
  run.invalidations = display.invalidations;
  run.totalBytes = display.totalBytes;
  run.places = display.places;
  return run;
}

class RendererOnVterm : public ::testing::TestWithParam<unsigned> {};

TEST_P(RendererOnVterm, EveryFlushShowsTheScreenIncrementallyAndInFull) {
  const unsigned seed = GetParam();
  const bool endWithEscape = seed % 2 == 0;
  SCOPED_TRACE("seed " + std::to_string(seed));
  ScriptRun incremental;
  {
    SCOPED_TRACE("incremental flushes");
    incremental = RunScript(seed, false, endWithEscape);
  }
  ScriptRun full;
  {
    SCOPED_TRACE("a full repaint on every flush");
    full = RunScript(seed, true, endWithEscape);
  }
  const int wanted = endWithEscape ? 0 : kScriptEnded;
  EXPECT_EQ(incremental.status, wanted);
  EXPECT_EQ(full.status, wanted);
  // The script reached far into the module, Ctrl-L included.
  EXPECT_GT(incremental.flushes, 150);
  EXPECT_GT(incremental.invalidations, 0);
  EXPECT_EQ(incremental.flushes, full.flushes);
  std::set<std::string> wantedPlaces = {"record view",        "line input",  "access flag editor",
                                        "extra flag editor", "setup flags", "save question"};
  if (endWithEscape) wantedPlaces.insert("banner");
  for (const std::string& place : wantedPlaces) EXPECT_TRUE(incremental.places.count(place) != 0) << place;
  // Sending only what changed is what makes the incremental run cheaper.
  EXPECT_LT(incremental.totalBytes * 4, full.totalBytes);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RendererOnVterm, ::testing::Range(1u, 9u));

}  // namespace

// The record's history on the screen: the list of its journal entries (and
// only its own), moved, paged and opened whole; a change taken back from
// either screen, refused as `tarvik undo` refuses; a journal that cannot be
// read or holds damaged lines; journal texts that never act on the screen;
// the journal's UTC times shown as local time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/refusal_line.h"
#include "finder_support.h"
#include "history_support.h"
#include "journal_support.h"
#include "module_support.h"
#include "records/field_codec.h"
#include "test_host.h"

namespace {

constexpr int kLines = 19;  // rows 3 to 21

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A test host with its user base's journal in the system directory.
struct HistoryHost {
  explicit HistoryHost(int records = 3) : t(Callers(records)), journalPath(t.dir.path() + Journal::kFileName) {
    users = RealPath(t.usersPath);
  }
  // Writes the journal as these entries (of this base unless they say
  // otherwise), oldest first, and whatever more text after them.
  void WriteJournal(const std::vector<WrittenEntry>& entries, const std::string& more = "") {
    std::string text;
    for (const WrittenEntry& entry : entries) text += JournalLines(entry, users);
    WriteFileBytes(journalPath, Bytes(text + more));
    ::chmod(journalPath.c_str(), 0600);
  }
  // Appends text to the journal, as another program would.
  void Append(const std::string& text) {
    std::vector<std::uint8_t> bytes = ReadFileBytes(journalPath);
    bytes.insert(bytes.end(), text.begin(), text.end());
    WriteFileBytes(journalPath, bytes);
  }
  void Attach(SystemCalls& ops = SystemCalls::Posix()) {
    attachLines = t.users->AttachJournal(journalPath, "screen", t.node, true, ops);
  }
  // Record index saved with field set to value through the editor's own
  // base, journalled as the screen's saves are: the entry's id.
  std::string Save(int index, const char* field, const std::string& value) {
    std::vector<std::uint8_t> buffer(UserBase::kBufferSize);
    EXPECT_TRUE(t.users->Read(index, buffer.data()));
    std::string why;
    EXPECT_TRUE(SetFieldFromText(*FindRecordField(field), value, buffer.data(), why)) << why;
    EXPECT_TRUE(t.users->Write(buffer.data())) << RefusalLine(t.users->LastProblem());
    return t.users->lastEntryId();
  }
  // From the view of record 1: down to record index, H, then keys.
  void Open(int index, const std::vector<std::string>& keys) {
    t.keys.Type(std::string(static_cast<std::size_t>(index), '2'));
    t.keys.Type("h");
    for (const std::string& key : keys) t.keys.Press(key);
  }
  const Screen& Last() const { return t.display.snapshots.back(); }
  JournalContents Journal() const { return ReadJournalFile(journalPath); }

  TestHost t;
  std::string journalPath;
  std::string users;  // the name the journal's entries give the base
  std::vector<std::string> attachLines;
};

bool IsHistory(const Screen& s) { return Cells(s, 1, 29, 50) == "History of Record 0002"; }
bool IsWholeEntry(const Screen& s) { return IsHistory(s) && Cells(s, 2, 3, 8) == "Entry "; }

std::string Frame(const std::string& inside) { return Cp437("║") + inside + Cp437("║") + " "; }

std::string Pad(const std::string& text, std::size_t width, bool right = false) {
  const std::string blanks(width > text.size() ? width - text.size() : 0, ' ');
  return right ? blanks + text : text + blanks;
}

// A list line as it stands between the frame lines.
std::string ListLine(bool lit, const std::string& time, const std::string& node, const std::string& source,
                     const std::string& outcome, const std::string& fields) {
  return Frame((lit ? ">" : " ") + Pad(time, 16) + " " + Pad(node, 5, true) + " " + Pad(source, 6) + " " +
               Pad(outcome, 11) + " " + Pad(fields, 33) + " ");
}

// A line of the whole entry: its text from column 3, then blanks.
std::string EntryLine(const std::string& text) { return Frame(" " + Pad(text, 76)); }

// A change's text as the box shows it: 75 columns, then 71 a line after
// four blanks.
std::vector<std::string> Wrapped(const std::string& text) {
  std::vector<std::string> lines = {text.substr(0, 75)};
  for (std::size_t at = 75; at < text.size(); at += 71) lines.push_back("    " + text.substr(at, 71));
  return lines;
}

// Row 25 as a message in the error line's colours: its text, and its
// colours (the cause up to the colon 1, the colon 7, the rest 3).
std::string MessageRow(const std::string& text) { return text + std::string(80 - text.size(), ' '); }
std::string MessageColours(const std::string& text) {
  const std::size_t colon = text.find(':');
  return std::string(colon, '1') + "7" + std::string(79 - colon - 1, '3');
}

// Row 25 of the list: the entry's place and the list's keys.
std::string ListStatus(int k, int count) {
  const std::string place = " Entry " + std::to_string(k) + " of " + std::to_string(count);
  const std::string hints = Cp437("<─┘") + " Show  U Undo  Esc Back";
  return place + std::string(79 - place.size() - 26, ' ') + hints + " ";
}

}  // namespace

class HistoryScreen : public LocalTimeZone {};

TEST_F(HistoryScreen, ListsTheRecordsEntriesNewestFirstInCellsAndColours) {
  HistoryHost h;
  std::vector<WrittenEntry> entries(10);
  for (unsigned n = 0; n < entries.size(); ++n) entries[n].id = EntryId(n + 1);
  entries[0].time = "2026-01-15T10:05:00Z";  // winter: UTC+2
  entries[1].time = "2026-07-01T21:30:59Z";  // summer: UTC+3, the next day
  entries[1].node = 65535;
  entries[1].source = "set";
  entries[1].outcome = "failed";
  entries[1].changes = {{"level", "10", "20"}, {"city", "Uppsala", "Gnesta"}};
  entries[2].record = 3;                     // another record's
  // entries[3] is another base's: written below.
  entries[4].source = "import";
  entries[4].outcome = "not written";
  entries[4].changes = {{"name", "a", "b"},     {"alias", "a", "b"},   {"password", "", "", true},
                        {"level", "1", "2"},    {"country", "a", "b"}, {"state", "a", "b"},
                        {"city", "a", "b"},     {"address1", "a", "b"}};
  entries[5].source = "undo";
  entries[5].undoes = entries[0].id;
  entries[5].outcome = "completed";
  entries[5].node = 0;
  entries[6].time = "yesterday";
  entries[6].node = -1;
  entries[6].outcome = "left alone";
  // The fields column holds 33 characters: these fill it, and the next
  // entry's go one past it.
  entries[7].changes = {{"address1", "", "x"}, {"address2", "", "x"}, {"address3", "", "x"}, {"sex", "", "x"}};
  entries[8].changes = {{"address1", "", "x"}, {"address2", "", "x"}, {"address3", "", "x"}, {"city", "", "x"}};
  entries[7].node = 99999;  // the widest node the column holds, and one more
  entries[9].node = 100000;
  entries[9].source = "import";
  entries[9].outcome = nullptr;
  std::string text;
  for (const WrittenEntry& entry : entries) {
    if (&entry != &entries[9]) text += JournalLines(entry, &entry == &entries[3] ? "/elsewhere/users.bin" : h.users);
  }
  WriteFileBytes(h.journalPath, Bytes(text));
  ::chmod(h.journalPath.c_str(), 0600);
  h.Attach();
  // Another program's write under way once this one has settled the
  // journal: no outcome yet.
  h.Append(JournalLines(entries[9], h.users));
  h.Open(1, {});
  EXPECT_EQ(h.t.Run(), kScriptEnded);
  const Screen& s = h.Last();
  EXPECT_EQ(s.RowText(1), Cp437("╔══════════════════════════ History of Record 0002 ═══════════════════════════╗ "));
  EXPECT_EQ(Colours(s, 1, 1, 79), Runs({{'4', 28}, {'7', 18}, {'6', 5}, {'4', 28}}));
  EXPECT_EQ(s.RowText(2), Frame(" " + Pad("Time", 16) + " " + Pad("Node", 5, true) + " Source " + Pad("Outcome", 11) +
                                " " + Pad("Fields", 34)));
  EXPECT_EQ(Colours(s, 2, 1, 79), Runs({{'4', 1}, {'7', 77}, {'4', 1}}));
  const std::vector<std::string> lines = {
      ListLine(true, "2026-12-22 22:50", "?", "import", "unfinished", "city"),
      ListLine(false, "2026-12-22 22:50", "1", "screen", "finished", "address1, address2, address3, ..."),
      ListLine(false, "2026-12-22 22:50", "99999", "screen", "finished", "address1, address2, address3, sex"),
      ListLine(false, "yesterday", "?", "screen", "left alone", "city"),
      ListLine(false, "2026-12-22 22:50", "0", "undo", "completed", "city"),
      ListLine(false, "2026-12-22 22:50", "1", "import", "not written", "name, alias, password, level, ..."),
      ListLine(false, "2026-07-02 00:30", "65535", "set", "failed", "level, city"),
      ListLine(false, "2026-01-15 12:05", "1", "screen", "finished", "city"),
  };
  for (int row = 3; row <= 21; ++row) {
    const std::size_t line = static_cast<std::size_t>(row - 3);
    EXPECT_EQ(s.RowText(row), line < lines.size() ? lines[line] : Frame(std::string(77, ' '))) << "row " << row;
  }
  EXPECT_EQ(Colours(s, 3, 1, 79), Runs({{'4', 1}, {'1', 1}, {'2', 76}, {'4', 1}}));
  EXPECT_EQ(Colours(s, 4, 1, 79), Runs({{'4', 2}, {'6', 16}, {'3', 60}, {'4', 1}}));
  EXPECT_EQ(s.RowText(22), Cp437("╚═════════════════════════════════════════════════════════════════════════════╝ "));
  EXPECT_EQ(s.RowText(25), ListStatus(1, 8));
  EXPECT_EQ(Colours(s, 25, 1, 14), Runs({{'7', 7}, {'6', 1}, {'7', 4}, {'3', 1}, {'7', 1}}));
  EXPECT_EQ(s.CursorRow(), 23);
}

TEST_F(HistoryScreen, HighlightAndPagingInListsOf1And2And20) {
  const std::string up = "\x1b[A", down = "\x1b[B", pageUp = "\x1b[5~", pageDown = "\x1b[6~", home = "\x1b[H",
                    end = "\x1b[F";
  struct Case {
    int entries;
    std::vector<std::string> keys;
    int highlight;  // the line of the list, 0 the newest entry
    int top;        // the line on row 3
  };
  const Case cases[] = {
      {1, {}, 0, 0},
      {1, {"2", "3", "1", "+"}, 0, 0},
      {1, {"8", "9", "7", "-"}, 0, 0},
      {2, {"2"}, 1, 0},
      {2, {"2", "2", down}, 1, 0},
      {2, {"3"}, 1, 0},
      {2, {"2", "9"}, 0, 0},
      {20, {}, 0, 0},
      {20, {down, down, "+"}, 3, 0},
      {20, {"3"}, 19, 1},
      {20, {pageDown, pageDown}, 19, 1},
      {20, {"1"}, 19, 1},
      {20, {end, up}, 18, 1},
      {20, {"1", "9"}, 0, 0},
      {20, {"1", pageUp}, 0, 0},
      {20, {"1", "7"}, 0, 0},
      {20, {end, home, "-", "8"}, 0, 0},
      {20, {"1", "8", "8", "2", "2"}, 19, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.entries << " entries, " << c.keys.size() << " keys, to " << c.highlight);
    HistoryHost h;
    std::vector<WrittenEntry> entries(static_cast<std::size_t>(c.entries));
    for (int n = 0; n < c.entries; ++n) {
      entries[static_cast<std::size_t>(n)].id = EntryId(static_cast<unsigned>(n + 1));
      entries[static_cast<std::size_t>(n)].node = n;  // the newest has the highest node
    }
    h.WriteJournal(entries);
    h.Attach();
    h.Open(1, c.keys);
    EXPECT_EQ(h.t.Run(), kScriptEnded);
    const Screen& s = h.Last();
    ASSERT_TRUE(IsHistory(s));
    for (int line = 0; line < kLines; ++line) {
      const int row = 3 + line;
      const int shown = c.top + line;
      if (shown >= c.entries) {
        EXPECT_EQ(Cells(s, row, 2, 78), std::string(77, ' ')) << "row " << row;
        continue;
      }
      EXPECT_EQ(std::stoi(Cells(s, row, 20, 24)), c.entries - 1 - shown) << "row " << row;
      EXPECT_EQ(s.At(2, row).glyph, shown == c.highlight ? '>' : ' ') << "row " << row;
    }
    EXPECT_EQ(s.RowText(25), ListStatus(c.highlight + 1, c.entries));
  }
}

// Nothing to list: the frame says so, any key goes back, and the view is
// as it was; that key does nothing more.
TEST_F(HistoryScreen, NoEntriesSaysSoAndAnyKeyGoesBack) {
  struct Case {
    const char* what;
    bool journal;  // a journal file, holding an entry of record 3 only
    bool attached;
    const char* key;
  };
  const Case cases[] = {
      {"no journal yet", false, true, "2"},
      {"only another record's entries", true, true, "\x1b"},
      {"a base without a journal", false, false, "x"},
      {"Enter", true, true, "\r"},
      {"a cursor key", true, true, "\x1b[A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HistoryHost h;
    if (c.journal) {
      WrittenEntry other;
      other.id = EntryId(1);
      other.record = 3;
      h.WriteJournal({other});
    }
    if (c.attached) h.Attach();
    h.t.keys.Type("2");  // to record 2
    h.t.keys.Type("h");
    h.t.keys.Press(c.key);
    EXPECT_EQ(h.t.Run(), kScriptEnded);
    const auto& shots = h.t.display.snapshots;
    ASSERT_GE(shots.size(), 3U);
    const Screen& list = shots[shots.size() - 2];
    ASSERT_TRUE(IsHistory(list));
    EXPECT_EQ(list.RowText(2), Frame(std::string(77, ' ')));
    EXPECT_EQ(list.RowText(3), Frame(" No changes recorded for this record" + std::string(41, ' ')));
    EXPECT_EQ(Colours(list, 3, 2, 78), std::string(77, '3'));
    EXPECT_EQ(list.RowText(25), " " + std::string(66, ' ') + "Any key Back ");
    // The view of record 2, as the key wait before the H saw it.
    EXPECT_TRUE(SameCells(shots[shots.size() - 3], shots.back()));
    EXPECT_EQ(FileExists(h.journalPath), c.journal) << "a history makes no journal";
  }
}

// A journal that cannot be read says so on row 25, in the error line's
// colours, over an empty list; damaged lines are passed over, counted there,
// and the entries around them listed.
TEST_F(HistoryScreen, AJournalThatCannotBeReadOrHoldsDamagedLines) {
  struct Case {
    const char* what;
    std::string more;  // after the one entry
    std::string later;  // appended once the editor has settled the journal
    JournalFailure fail;
    int journalMode;
    bool link;
    const char* message;
  };
  const Case cases[] = {
      // Only lines that may be the record's are the record's history: a
      // damaged line holding its number is one, and so is a cut end. (A
      // damaged line that starts as an entry does is marked not written by
      // the start, and is no news.)
      {"one damaged line", "damaged \"record\":2, line\n", "", JournalFailure::none, 0600, false,
       "Journal: 1 damaged line passed over"},
      {"two, the last cut by a crash of another program", "{\"x\":\"record\":2,\n",
       "{\"entry\":\"0000000000000009\",\"ti", JournalFailure::none, 0600, false,
       "Journal: 2 damaged lines passed over"},
      {"locked by another program", "", "", JournalFailure::lock, 0600, false,
       "Journal: another program holds tarvik.journal; try again in a moment"},
      {"a read that fails", "", "", JournalFailure::read, 0600, false,
       "Journal: tarvik.journal could not be read (Input/output error)"},
      {"others can write it", "", "", JournalFailure::none, 0666, false,
       "Journal: tarvik.journal can be written by others"},
      {"a symbolic link", "", "", JournalFailure::none, 0600, true,
       "Journal: tarvik.journal is a symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultCalls ops;  // outlives the journal that calls it
    HistoryHost h;
    WrittenEntry entry;
    entry.id = EntryId(7);
    h.WriteJournal({entry}, c.more);
    ::chmod(h.journalPath.c_str(), static_cast<mode_t>(c.journalMode));
    if (c.link) {
      ASSERT_EQ(::rename(h.journalPath.c_str(), (h.journalPath + ".real").c_str()), 0);
      ASSERT_EQ(::symlink((h.journalPath + ".real").c_str(), h.journalPath.c_str()), 0);
    }
    h.Attach(ops);
    FailJournalCalls(ops, c.fail);
    if (!c.later.empty()) h.Append(c.later);
    h.Open(1, {});
    EXPECT_EQ(h.t.Run(), kScriptEnded);
    const Screen& s = h.Last();
    ASSERT_TRUE(IsHistory(s));
    const bool listed = std::string(c.message).find("damaged") != std::string::npos;
    if (listed) {
      EXPECT_EQ(s.RowText(3), ListLine(true, "2026-12-22 22:50", "1", "screen", "finished", "city"));
    } else {
      EXPECT_EQ(s.RowText(3), Frame(" The change journal could not be read" + std::string(40, ' ')));
    }
    EXPECT_EQ(s.RowText(25), MessageRow(c.message));
    EXPECT_EQ(Colours(s, 25, 1, 79), MessageColours(c.message));
  }
}

TEST_F(HistoryScreen, AnEntryWholeScrollsWithTheBrowseKeys) {
  HistoryHost h;
  WrittenEntry undo;
  undo.id = EntryId(2);
  undo.source = "undo";
  undo.undoes = EntryId(1);
  undo.node = 4;
  // A line of 75 columns fits the box, one of 76 goes on in the next.
  const std::string fits(26, 'f'), fitsToo(32, 'g'), over(26, 'o'), overToo(33, 'p');
  const std::string longBefore(79, 'b'), longAfter(79, 'a');
  undo.changes = {{"password", "", "", true}, {"comment", fits, fitsToo}, {"comment", over, overToo},
                  {"comment", longBefore, longAfter}};
  for (int n = 0; n < 16; ++n) undo.changes.push_back({"level", std::to_string(n), std::to_string(n + 1)});
  WrittenEntry plain;
  plain.id = EntryId(3);
  h.WriteJournal({plain, undo});
  h.Attach();
  // The lines of the entry: the entry it undoes, the password, the two
  // comments of 75 and 76 columns, the long one, the levels.
  std::vector<std::string> lines = {"undoes entry " + EntryId(1), "password: changed"};
  for (const std::string& change : {"comment: \"" + fits + "\" -> \"" + fitsToo + "\"",
                                    "comment: \"" + over + "\" -> \"" + overToo + "\"",
                                    "comment: \"" + longBefore + "\" -> \"" + longAfter + "\""}) {
    for (const std::string& line : Wrapped(change)) lines.push_back(line);
  }
  for (int n = 0; n < 16; ++n) lines.push_back("level: \"" + std::to_string(n) + "\" -> \"" + std::to_string(n + 1) + "\"");
  ASSERT_EQ(lines[2].size(), 75U);
  const int lastTop = static_cast<int>(lines.size()) - kLines;  // 5

  const std::string down = "\x1b[B", pageDown = "\x1b[6~", end = "\x1b[F", up = "\x1b[A";
  struct Case {
    std::vector<std::string> keys;
    int top;
  };
  const Case cases[] = {
      {{}, 0},          {{"2"}, 1},           {{down, "+"}, 2},    {{"3"}, lastTop}, {{pageDown, "3"}, lastTop},
      {{"1"}, lastTop}, {{end, "8"}, lastTop - 1}, {{"1", "-", up}, lastTop - 2}, {{"8"}, 0},
      {{"1", "9"}, 0},  {{"1", "7"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.keys.size() << " keys, to line " << c.top);
    h.t.keys = ScriptedKeys();
    h.t.display.snapshots.clear();
    std::vector<std::string> keys = {"\r"};  // the undo, the newest
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    h.Open(1, keys);
    EXPECT_EQ(h.t.Run(), kScriptEnded);
    const Screen& s = h.Last();
    ASSERT_TRUE(IsWholeEntry(s));
    EXPECT_EQ(s.RowText(2), Frame(Pad(" Entry " + EntryId(2) + "  2026-12-22 22:50  node 4  undo  finished", 77)));
    for (int row = 3; row <= 21; ++row) {
      EXPECT_EQ(s.RowText(row), EntryLine(lines[static_cast<std::size_t>(c.top + row - 3)])) << "row " << row;
    }
    const std::string hints = "8 2 Scroll  U Undo  Esc Back";
    EXPECT_EQ(s.RowText(25), " Entry 1 of 2" + std::string(79 - 13 - hints.size(), ' ') + hints + " ");
  }
  // The colours of a change: the field's name as a label, the values as
  // values, and of the entry it undoes.
  h.t.keys = ScriptedKeys();
  h.Open(1, {"\r", "1"});
  EXPECT_EQ(h.t.Run(), kScriptEnded);
  const Screen& s = h.Last();
  EXPECT_EQ(Cells(s, 21, 3, 21), "level: \"15\" -> \"16\"");
  EXPECT_EQ(Colours(s, 21, 1, 79), Runs({{'4', 1}, {'7', 7}, {'3', 5}, {'7', 4}, {'3', 4}, {'7', 57}, {'4', 1}}));
  // Escape goes back to the list, on the same entry; a second to the view.
  h.t.keys = ScriptedKeys();
  h.Open(1, {"2", "\r", "\x1b"});
  EXPECT_EQ(h.t.Run(), kScriptEnded);
  EXPECT_FALSE(IsWholeEntry(h.Last()));
  EXPECT_EQ(h.Last().At(2, 4).glyph, '>');
  EXPECT_EQ(h.Last().RowText(25), ListStatus(2, 2));
  EXPECT_EQ(h.Last().RowText(3), ListLine(false, "2026-12-22 22:50", "4", "undo", "finished",
                                          "password, comment, comment, co..."));
  h.t.keys = ScriptedKeys();
  h.Open(1, {"2", "\r"});
  EXPECT_EQ(h.t.Run(), kScriptEnded);
  EXPECT_EQ(Cells(h.Last(), 3, 3, 29), "city: \"Uppsala\" -> \"Gnesta\"");
  EXPECT_EQ(h.Last().RowText(25), " Entry 2 of 2" + std::string(79 - 13 - 16, ' ') + "U Undo  Esc Back ");
}

TEST_F(HistoryScreen, UndoFromTheListAndFromTheWholeEntry) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    bool undone;
  };
  const Case cases[] = {
      {"the list: Enter takes No", {"u", "\r"}, false},
      {"the list: n", {"u", "n"}, false},
      {"the list: y", {"u", "y"}, true},
      {"the whole entry: Y", {"\r", "u", "Y"}, true},
      {"the whole entry: n, then back", {"\r", "U", "n", "\x1b"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HistoryHost h;
    h.Attach();
    const std::string id = h.Save(1, "city", "Gnesta");
    const std::vector<std::uint8_t> saved = h.t.FileBytes();
    WatchedUserBase users(*h.t.users);
    h.t.Rebuild(&users);
    h.Open(1, c.keys);
    EXPECT_EQ(h.t.Run(), kScriptEnded);
    const Screen& s = h.Last();
    ASSERT_TRUE(IsHistory(s));
    EXPECT_FALSE(IsWholeEntry(s)) << "an undo goes back to the list, a No stays where it was asked";
    const JournalContents journal = h.Journal();
    if (!c.undone) {
      EXPECT_EQ(h.t.FileBytes(), saved);
      EXPECT_EQ(journal.entries.size(), 1U);
      EXPECT_EQ(s.RowText(25), ListStatus(1, 1));
      EXPECT_EQ(users.reads, (std::vector<std::int32_t>{0, 1}));
      continue;
    }
    // The record holds what it held before the save, and the undo is the
    // newest entry: of source undo, from this node, naming the entry.
    EXPECT_EQ(h.t.FileBytes(), UserBaseBytes(Callers(3)));
    ASSERT_EQ(journal.entries.size(), 2U);
    const JournalEntry& undo = journal.entries.back();
    EXPECT_EQ(undo.source, "undo");
    EXPECT_EQ(undo.undoes, id);
    EXPECT_EQ(undo.node, h.t.node);
    EXPECT_EQ(undo.record, 2);
    EXPECT_EQ(undo.outcome, JournalOutcome::finished);
    ASSERT_EQ(undo.changes.size(), 1U);
    EXPECT_EQ(undo.changes[0].before, "Gnesta");
    EXPECT_EQ(undo.changes[0].after, "Uppsala");
    // At the top of the list, highlighted, the old entry under it.
    EXPECT_EQ(s.At(2, 3).glyph, '>');
    EXPECT_EQ(Cells(s, 3, 19, 78), Pad("     1 undo   finished    city", 60));
    EXPECT_EQ(Cells(s, 4, 19, 78), Pad("     1 screen finished    city", 60));
    const std::string message = "Undone: entry " + id + ", as entry " + undo.id;
    EXPECT_EQ(s.RowText(25), MessageRow(message));
    EXPECT_EQ(Colours(s, 25, 1, 79), MessageColours(message));
    // The record read again, as the navigation keys read it.
    EXPECT_EQ(users.reads, (std::vector<std::int32_t>{0, 1, 1}));
  }
}

// Escape goes back to the view: as it was, the buffer's unsaved edit
// still in it; or, after an undo, with the record read again.
TEST_F(HistoryScreen, EscapeReadsTheRecordAgainOnlyAfterAnUndo) {
  for (const bool undo : {false, true}) {
    SCOPED_TRACE(undo ? "undone" : "not undone");
    HistoryHost h;
    h.Attach();
    h.Save(1, "city", "Gnesta");
    WatchedUserBase users(*h.t.users);
    h.t.Rebuild(&users);
    h.t.keys.Type("2\rg");
    h.t.keys.Press("Edited\r");
    h.t.keys.Type("\x1bn");  // not saved
    h.t.keys.Type("h");
    if (undo) h.t.keys.Type("uy");
    h.t.keys.Type("\x1b");
    EXPECT_EQ(h.t.Run(), kScriptEnded);
    const Screen& view = h.Last();
    EXPECT_EQ(ShownRecord(view), 1);
    EXPECT_EQ(Cells(view, 5, 16, 22), undo ? "Uppsala" : "Edited ");
    const std::vector<std::int32_t> reads = undo ? std::vector<std::int32_t>{0, 1, 1, 1} : std::vector<std::int32_t>{0, 1};
    EXPECT_EQ(users.reads, reads);
  }
}

// Each refusal of `tarvik undo` on row 25, in the error line's colours and
// within 79 columns; nothing written, no entry made.
TEST_F(HistoryScreen, UndoRefusalsOnTheStatusLine) {
  enum class Setup { changedSince, undoneAlready, failed, leftAlone, journalFails };
  struct Case {
    const char* what;
    Setup setup;
    std::vector<std::string> keys;
    bool whole;        // asked from the whole entry, where the answer is shown
    std::string city;  // what another save put in the field since
    std::string said;  // how row 25 ends, after the entry's id
  };
  const std::string eleven(11, 'x'), twelve(12, 'y');
  const Case cases[] = {
      {"changed since", Setup::changedSince, {"2", "u", "y"}, false, "Narva", " (it holds \"Narva\")"},
      {"changed since, from the whole entry", Setup::changedSince, {"2", "\r", "u", "y"}, true, "Narva",
       " (it holds \"Narva\")"},
      {"changed since, to a text holding a colour code", Setup::changedSince, {"2", "u", "y"}, false,
       "N\u263Arva", " (it holds \"N\xFErva\")"},
      {"changed since, the text 79 columns", Setup::changedSince, {"2", "u", "y"}, false, eleven,
       " (it holds \"" + eleven + "\")"},
      {"changed since, the text 80 columns", Setup::changedSince, {"2", "u", "y"}, false, twelve,
       " (it holds \"" + twelve.substr(0, 10) + "..."},
      {"undone already", Setup::undoneAlready, {"2", "u", "y"}, false, "", ""},
      {"a write that failed", Setup::failed, {"u", "y"}, false, "", ""},
      {"a write a crash cut and the start left alone", Setup::leftAlone, {"u", "y"}, false, "", ""},
      {"a journal that cannot take the undo", Setup::journalFails, {"u", "y"}, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultCalls ops;  // outlives the journal that calls it
    HistoryHost h;
    std::string message;
    if (c.setup == Setup::failed || c.setup == Setup::leftAlone) {
      WrittenEntry entry;
      entry.id = EntryId(5);
      entry.outcome = c.setup == Setup::failed ? "failed" : "left alone";
      h.WriteJournal({entry});
      message = c.setup == Setup::failed
                    ? "Refused: entry 0000000000000005 was not written (failed); nothing to undo"
                    : "Refused: entry 0000000000000005 was not written (left alone); nothing to undo";
    }
    h.Attach(ops);
    if (c.setup == Setup::changedSince) {
      const std::string id = h.Save(1, "city", "Gnesta");
      h.Save(1, "city", c.city);
      message = "Refused: city has changed since entry " + id + c.said;
    } else if (c.setup == Setup::undoneAlready) {
      const std::string id = h.Save(1, "city", "Gnesta");
      const UndoOutcome first = h.t.users->UndoEntry(id);
      ASSERT_EQ(first.status, UndoOutcome::Status::undone) << first.why;
      message = "Refused: entry " + id + " was undone already, by entry " + first.entryId;
    } else if (c.setup == Setup::journalFails) {
      h.Save(1, "city", "Gnesta");
      FailJournalCalls(ops, JournalFailure::write);
      message = "Journal: Input/output error; nothing was written, try again";
    }
    const std::vector<std::uint8_t> before = h.t.FileBytes();
    const std::size_t entries = h.Journal().entries.size();
    h.Open(1, c.keys);
    EXPECT_EQ(h.t.Run(), kScriptEnded);
    const Screen& s = h.Last();
    ASSERT_TRUE(IsHistory(s));
    EXPECT_EQ(IsWholeEntry(s), c.whole);
    ASSERT_LE(message.size(), 79U);
    EXPECT_EQ(s.RowText(25), MessageRow(message));
    EXPECT_EQ(Colours(s, 25, 1, 79), MessageColours(message));
    EXPECT_EQ(h.t.FileBytes(), before);
    EXPECT_EQ(h.Journal().entries.size(), entries);
  }
}

// No byte of the journal acts on the screen: the codes among its texts
// show as the stand-in, a character code page 437 has not as '?', and
// every cell keeps its colour.
TEST_F(HistoryScreen, JournalTextsShowThroughTheStandIns) {
  HistoryHost h;
  WrittenEntry entry;
  entry.id = EntryId(1);
  entry.time = "\u263B";                // the glyph of byte 0x02, a colour code
  entry.source = "s\u263Acreen";        // 0x01
  entry.changes = {{"ci\u2640ty", "\u263A\u263B x", "\u2640\u266A\u25D9\u0007\u65E5"}};  // 0x0C 0x0D 0x0A
  h.WriteJournal({entry});
  h.Attach();
  h.Open(1, {});
  EXPECT_EQ(h.t.Run(), kScriptEnded);
  const Screen& list = h.Last();
  EXPECT_EQ(list.RowText(3), ListLine(true, "\xFE", "1", "s\xFE" "cree", "finished", "ci\xFEty"));
  EXPECT_EQ(Colours(list, 3, 1, 79), Runs({{'4', 1}, {'1', 1}, {'2', 76}, {'4', 1}}));
  h.t.keys = ScriptedKeys();
  h.Open(1, {"\r"});
  EXPECT_EQ(h.t.Run(), kScriptEnded);
  const Screen& whole = h.Last();
  EXPECT_EQ(whole.RowText(2), Frame(Pad(" Entry " + EntryId(1) + "  \xFE  node 1  s\xFE" "creen  finished", 77)));
  EXPECT_EQ(whole.RowText(3), EntryLine("ci\xFEty: \"\xFE\xFE x\" -> \"\xFE\xFE\xFE??\""));
  EXPECT_EQ(Colours(whole, 3, 1, 79), Runs({{'4', 1}, {'7', 7}, {'3', 7}, {'7', 4}, {'3', 7}, {'7', 52}, {'4', 1}}));
  for (int row = 4; row <= 21; ++row) EXPECT_EQ(whole.RowText(row), Frame(std::string(77, ' '))) << "row " << row;
}

// The journal's UTC times as the machine's local time, to the minute;
// anything else as the journal has it, cut to the column.
TEST_F(HistoryScreen, TimesInLocalTime) {
  struct Case {
    const char* utc;
    const char* shown;
  };
  const Case cases[] = {
      {"2026-01-15T10:05:00Z", "2026-01-15 12:05"},
      {"2026-07-01T21:30:59Z", "2026-07-02 00:30"},
      {"2026-03-29T00:59:59Z", "2026-03-29 02:59"},
      {"2026-03-29T01:00:00Z", "2026-03-29 04:00"},
      {"2026-10-25T00:59:59Z", "2026-10-25 03:59"},
      {"2026-10-25T01:00:00Z", "2026-10-25 03:00"},
      {"2024-02-29T12:00:00Z", "2024-02-29 14:00"},
      {"2023-02-29T12:00:00Z", "2023-02-29T12..."},
      {"2026-04-31T00:00:00Z", "2026-04-31T00..."},
      {"2026-12-32T00:00:00Z", "2026-12-32T00..."},
      {"2026-13-01T00:00:00Z", "2026-13-01T00..."},
      {"2026-12-22T24:00:00Z", "2026-12-22T24..."},
      {"2026-12-22T23:60:00Z", "2026-12-22T23..."},
      {"2026-12-22T23:59:60Z", "2026-12-22T23..."},
      {"2026-12-22 20:50:19Z", "2026-12-22 20..."},
      {"2026-12-22T20:50:19+00:00", "2026-12-22T20..."},
      {"+026-12-22T20:50:19Z", "+026-12-22T20..."},
      {"2026-00-10T12:00:00Z", "2026-00-10T12..."},
      {"2026-01-00T12:00:00Z", "2026-01-00T12..."},
      {"2026-12-22T20:50Z", "2026-12-22T20..."},
      {"2026-12-22T20:50", "2026-12-22T20:50"},
      {"", ""},
  };
  // A page of the list at a time, newest first: the last written is the
  // page's first case.
  for (std::size_t first = 0; first < std::size(cases); first += kLines) {
    const std::size_t end = std::min(std::size(cases), first + kLines);
    HistoryHost h;
    std::vector<WrittenEntry> entries;
    for (std::size_t n = end; n-- > first;) {
      WrittenEntry entry;
      entry.id = EntryId(static_cast<unsigned>(n + 1));
      entry.time = cases[n].utc;
      entries.push_back(entry);
    }
    h.WriteJournal(entries);
    h.Attach();
    h.Open(1, {});
    EXPECT_EQ(h.t.Run(), kScriptEnded);
    for (std::size_t n = first; n < end; ++n) {
      EXPECT_EQ(Cells(h.Last(), 3 + static_cast<int>(n - first), 3, 18), Pad(cases[n].shown, 16)) << cases[n].utc;
    }
  }
}

// Finding a caller from the browse loop: the status line under the view,
// go to a record number, find a text, the next and previous match, long
// searches on the virtual clock, and the run reads the scan is made of.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "finder/finder_parts.h"
#include "host/services.h"
#include "finder_support.h"
#include "module_support.h"
#include "test_host.h"
#include "user_base_support.h"

namespace {

// Another program's hold on record index of the user base at path: a write
// lock on the record's bytes by an open file description of its own. The
// descriptor (close it to let go), or -1 if the lock could not be taken.
int HoldRecordLock(const std::string& path, std::size_t recordSize, int index) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(static_cast<std::size_t>(index) * recordSize);
  lock.l_len = static_cast<off_t>(recordSize);
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

constexpr char kViewHints[] = "G Go to  / Find  N Next  P Prev  L List  H History  ? Help";
constexpr char kViewKeysAlone[] = "G / N P L H ?";

// Row 25 from the keys that bring the view there: the record's number and
// words on the left, the hints right-aligned up to column 79, with their
// words when they fit and the keys alone when they do not.
TEST(StatusLine, CellsColoursAndPlace) {
  struct Case {
    int index;        // the record shown
    bool deleted;     // its setup flag Deleted
    const char* way;  // keys that bring the view there
    bool changed;     // the way leaves changes unsaved in the buffer
  };
  const Case cases[] = {
      {0, false, "", false},
      {2, true, "22", false},
      {1, true, "2", false},
      // A city typed and the save declined.
      {0, false, "\rgGhost\r\x1Bn", true},
      {2, true, "22\rgGhost\r\x1Bn", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "record " << c.index << " way " << testing::PrintToString(c.way));
    std::vector<UserRecord> records = Callers(3);
    records[static_cast<std::size_t>(c.index)].setupFlags.Set(c.deleted ? 0x7U : 0x6U);
    TestHost t(records);
    t.keys.Type(c.way);
    EXPECT_EQ(t.Run(), kScriptEnded);
    const Screen& s = t.display.snapshots.back();
    const std::string number = std::to_string(c.index + 1);
    std::string left = " Record " + number + " of 3";
    std::string leftColours = Runs({{'7', 8}, {'6', 1}, {'7', 4}, {'3', 1}});
    if (c.deleted) {
      left += "  deleted";
      leftColours += Runs({{'7', 2}, {'1', 7}});
    }
    if (c.changed) {
      left += "  changed, not saved";
      leftColours += Runs({{'7', 2}, {'1', 7}, {'7', 1}, {'3', 10}});
    }
    // A deleted record's words leave the hints with their words no room.
    const bool alone = c.changed || c.deleted;
    const std::string keys = alone ? kViewKeysAlone : kViewHints;
    const std::string line = left + std::string(79 - left.size() - keys.size(), ' ') + keys + " ";
    EXPECT_EQ(s.RowText(25), line);
    EXPECT_EQ(Colours(s, 25, 1, static_cast<int>(left.size())), leftColours);
    const std::string keyColours =
        alone ? "1717171717171"
              : Runs({{'1', 1}, {'7', 8}, {'1', 1}, {'7', 7}, {'1', 1}, {'7', 7}, {'1', 1}, {'7', 7}, {'1', 1},
                      {'7', 7}, {'1', 1}, {'7', 10}, {'1', 1}, {'7', 5}});
    EXPECT_EQ(Colours(s, 25, 80 - static_cast<int>(keys.size()), 79), keyColours);
    // Nothing scrolled: the view is where it was, row 23 and 24 blank,
    // the cursor back at column 1 of row 23.
    EXPECT_EQ(ShownRecord(s), c.index);
    EXPECT_EQ(s.At(1, 1).glyph, 0xC9);
    EXPECT_EQ(s.At(79, 22).glyph, 0xBC);
    EXPECT_EQ(TrimmedRow(s, 23), "");
    EXPECT_EQ(TrimmedRow(s, 24), "");
    EXPECT_EQ(s.CursorColumn(), 1);
    EXPECT_EQ(s.CursorRow(), 23);
  }
}

// However long the record's number and words, they stand whole and the
// hints make room: with their words while the row holds them, then the
// keys alone, then fewer keys, the last hint kept longest. Column 80 stays
// blank.
TEST(StatusLine, HintsShortenButNeverTheNumberOrTheWords) {
  const KeyHint view[] = {{"G", "Go to"}, {"/", "Find"}, {"N", "Next"},   {"P", "Prev"},
                          {"L", "List"},  {"H", "History"}, {"?", "Help"}};
  const KeyHint wide[] = {{"Aaa", "a"}, {"Bbb", "b"}, {"Ccc", "c"}, {"Ddd", "d"}, {"Eee", "e"}, {"Ffff", "f"}};
  const KeyHint huge[] = {{"Hhhhhhhhhhhhhhhhh", "h"}};
  constexpr std::int32_t kMost = 2147483647;
  struct Case {
    std::int32_t number, count;
    RecordWords words;
    const KeyHint* hints;
    std::size_t hintCount;
    std::string left, keys;
  };
  const std::string full = kViewHints;
  const std::string alone = kViewKeysAlone;
  const Case cases[] = {
      {1, 40, {}, view, 7, " Record 1 of 40", full},
      // 19 columns of words: the hints with their words end at 79.
      {9, 999999, {}, view, 7, " Record 9 of 999999", full},
      {9, 1000000, {}, view, 7, " Record 9 of 1000000", alone},
      {kMost, kMost, {true, true}, view, 7, " Record 2147483647 of 2147483647  deleted  changed, not saved", alone},
      {-5, -1, {false, true}, view, 7, " Record 0 of 0  changed, not saved", alone},
      // 61 columns of words leave 16 for the keys: three of them and the
      // last fill them exactly.
      {kMost, kMost, {true, true}, wide, 6, " Record 2147483647 of 2147483647  deleted  changed, not saved",
       "Aaa Bbb Ccc Ffff"},
      {kMost, kMost, {true, false}, wide, 6, " Record 2147483647 of 2147483647  deleted",
       "Aaa Bbb Ccc Ddd Eee Ffff"},
      {kMost, kMost, {true, true}, wide + 4, 2, " Record 2147483647 of 2147483647  deleted  changed, not saved",
       "Eee e  Ffff f"},
      {kMost, kMost, {true, true}, wide + 5, 1, " Record 2147483647 of 2147483647  deleted  changed, not saved",
       "Ffff f"},
      {kMost, kMost, {true, true}, huge, 1, " Record 2147483647 of 2147483647  deleted  changed, not saved", ""},
      {kMost, kMost, {true, true}, huge, 0, " Record 2147483647 of 2147483647  deleted  changed, not saved", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left + " | " + c.keys);
    TestHost t(Callers(1));
    InstallHost(t.host.get());
    DrawStatusLine(c.number, c.count, c.words, c.hints, c.hintCount);
    InstallHost(nullptr);
    const std::string row = c.left + std::string(79 - c.left.size() - c.keys.size(), ' ') + c.keys + " ";
    EXPECT_EQ(t.screen.RowText(25), row);
    EXPECT_EQ(t.screen.CursorRow(), 23);
  }
}

// Edit mode draws the view again when it ends: the status line comes back
// with it, and shows the buffer's Deleted flag, saved or not.
TEST(StatusLine, DrawnAgainAfterEditMode) {
  TestHost t(Callers(2));
  // Setup flag A (Deleted) toggled, the save declined.
  t.keys.Type("\rTA\x1Bn");
  EXPECT_EQ(t.Run(), kScriptEnded);
  const Screen& s = t.display.snapshots.back();
  EXPECT_EQ(TrimmedRow(s, 25), " Record 1 of 2  deleted  changed, not saved" + std::string(23, ' ') + kViewKeysAlone);
  EXPECT_EQ(s.CursorRow(), 23);
  EXPECT_EQ(t.StoredRecord(0).setupFlags.Get() & 1U, 0U);
}

TEST(GoTo, RecordNumbers) {
  struct Case {
    const char* typed;
    int shown;            // the record then shown
    const char* message;  // row 23 afterwards
  };
  const Case cases[] = {
      {"1\r", 0, ""},
      {"40\r", 39, ""},
      {"17\r", 16, ""},
      {"0017\r", 16, ""},
      {"41\r", 5, "There is no record 41: the records are 1 to 40"},
      {"0\r", 5, "There is no record 0: the records are 1 to 40"},
      {"9999999999\r", 5, "There is no record 9999999999: the records are 1 to 40"},
      {"99999999999\r", 5, "There is no record 99999999999: the records are 1 to 40"},
      {" 17 \r", 16, ""},
      {"\r", 5, ""},
      {"   \r", 5, ""},
      {"12\x1B", 5, ""},
      // Any other text is the start of a name, in any case, from the record
      // after the one shown round to it.
      {"caller 1\r", 10, ""},
      {"CALLER 3\r", 30, ""},
      {"Caller 4\r", 4, ""},
      {"  caller 5 \r", 5, ""},
      {"Caller 39\r", 39, ""},
      {"Caller 0\r", 0, ""},
      {"aller 1\r", 5, "No name starts with: aller 1"},
      {"Caller 1x\r", 5, "No name starts with: Caller 1x"},
      {"-5\r", 5, "No name starts with: -5"},
      {"12a\r", 5, "No name starts with: 12a"},
      // As long as a name may be, and no longer.
      {"Caller 1xxxxxxxxxxxxxxxxxxxxxxxxxxyzz\r", 5, "No name starts with: Caller 1xxxxxxxxxxxxxxxxxxxxxxxxxxy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "typed " << testing::PrintToString(std::string(c.typed)));
    TestHost t(Callers(40));
    WatchedUserBase users(*t.users);
    t.Rebuild(&users);
    t.keys.Type("22222");  // record 6
    t.keys.Type("g");
    t.keys.Type(c.typed);
    EXPECT_EQ(t.Run(), kScriptEnded);
    const auto& shots = t.display.snapshots;
    const std::size_t asked = FirstShowing(shots, "Go to record");
    ASSERT_GT(asked, 0U);
    ASSERT_LT(asked, shots.size());
    const Screen& before = shots[asked - 1];
    const Screen& prompt = shots[asked];
    EXPECT_EQ(TrimmedRow(prompt, 23), "Go to record (1-40):");
    EXPECT_EQ(Colours(prompt, 23, 1, 21), Runs({{'1', 1}, {'3', 18}, {'7', 1}, {'3', 1}}));
    const Screen& after = shots.back();
    EXPECT_EQ(ShownRecord(after), c.shown);
    EXPECT_EQ(TrimmedRow(after, 23), c.message);
    if (c.shown == 5) {
      // Nothing changed: no read, the view and the status line as before.
      EXPECT_EQ(users.reads.back(), 5);
      for (int row : {1, 2, 17, 22, 25}) EXPECT_EQ(after.RowText(row), before.RowText(row)) << row;
    } else {
      EXPECT_EQ(users.reads.back(), c.shown);
      EXPECT_EQ(Cells(after, 2, 16, 24), NameOf(c.shown).append(9 - NameOf(c.shown).size(), ' '));
      EXPECT_EQ(after.RowText(25).rfind(" Record " + std::to_string(c.shown + 1) + " of 40  ", 0), 0U);
    }
  }
}

TEST(GoTo, ParseRecordNumber) {
  struct Case {
    const char* text;
    long long number;
  };
  const Case cases[] = {{"1", 1},   {"0", 0},     {"007", 7}, {"2147483648", 2147483648LL}, {"", -1},
                        {"-1", -1}, {"+1", -1},   {"1a", -1}, {"a1", -1},                   {" 1", -1},
                        {"1 ", -1}, {"12345678901", -1}};
  for (const Case& c : cases) EXPECT_EQ(ParseRecordNumber(c.text), c.number) << '"' << c.text << '"';
}

// Sets one text field of a record by its index in the fields found.
void SetField(UserRecord& r, int field, const char* text) {
  switch (field) {
    case 0: SetText(r.name, text); break;
    case 1: SetText(r.alias, text); break;
    case 2: SetText(r.city, text); break;
    case 3: SetText(r.state, text); break;
    case 4: SetText(r.country, text); break;
    case 5: SetText(r.address1, text); break;
    case 6: SetText(r.address2, text); break;
    case 7: SetText(r.address3, text); break;
    case 8: SetText(r.voicePhone, text); break;
    case 9: SetText(r.dataPhone, text); break;
    case 10: SetText(r.faxPhone, text); break;
    case 11: SetText(r.forwardTo, text); break;
    case 12: SetText(r.comment, text); break;
    default: SetText(r.password, text); break;  // never searched
  }
}

TEST(Find, EachFieldAndCase) {
  for (int field = 0; field <= 13; ++field) {
    SCOPED_TRACE(testing::Message() << "field " << field);
    std::vector<UserRecord> records = Callers(5);
    SetField(records[3], field, "Xylo 0142");
    TestHost t(records);
    WatchedUserBase users(*t.users);
    t.Rebuild(&users);
    t.keys.Type("/");
    t.keys.Press("yLO 01\r");
    EXPECT_EQ(t.Run(), kScriptEnded);
    const Screen& s = t.display.snapshots.back();
    if (field <= 12) {
      EXPECT_EQ(ShownRecord(s), 3);
      // Read again, under its lock, to be shown.
      EXPECT_EQ(users.reads, (std::vector<std::int32_t>{0, 3}));
      EXPECT_EQ(TrimmedRow(s, 23), "");
    } else {
      EXPECT_EQ(ShownRecord(s), 0);
      EXPECT_EQ(TrimmedRow(s, 23), "Not found: yLO 01");
    }
  }
}

// Letters with accents match in either case; the typed UTF-8 reaches the
// module as code page 437.
TEST(Find, AccentedLettersInEitherCase) {
  std::vector<UserRecord> records = Callers(4);
  SetText(records[2].name, "\x8F" "sa \x99" "berg");   // Åsa Öberg
  SetText(records[1].city, "Mal\x94");                 // Malö
  TestHost t(records);
  t.keys.Type("/");
  t.keys.Press("\xc3\xa5SA \xc3\xb6\r");  // "åSA ö"
  t.keys.Type("/");
  t.keys.Press("AL\xc3\x96\r");  // "ALÖ"
  EXPECT_EQ(t.Run(), kScriptEnded);
  const auto& shots = t.display.snapshots;
  const Screen& second = shots.back();
  EXPECT_EQ(ShownRecord(second), 1);
  bool sawFirst = false;
  for (const Screen& s : shots) sawFirst = sawFirst || ShownRecord(s) == 2;
  EXPECT_TRUE(sawFirst);
}

// The search runs on from the record after the one shown, wraps around
// once and ends with the record shown; N and P go on from there, and
// without an earlier find ask for the text.
TEST(Find, WrapNextAndPrevious) {
  struct Case {
    const char* way;   // keys to the start record
    const char* keys;  // then these, the find text typed at a "Find:" prompt
    std::vector<int> shown;  // the record shown after each find key
  };
  // Records 1 and 3 of 5 hold the text.
  const Case cases[] = {
      {"", "/", {1}},
      {"", "/NNN", {1, 3, 1, 3}},
      {"", "/PPP", {1, 3, 1, 3}},
      {"2222", "/", {1}},
      {"22", "/N", {3, 1}},
      {"22", "N", {3}},
      {"22", "P", {1}},
      {"2", "P", {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "way " << c.way << " keys " << c.keys);
    std::vector<UserRecord> records = Callers(5);
    SetText(records[1].alias, "Tawny Hoot");
    SetText(records[3].comment, "tawny owls at night");
    // One run for each find key, up to and including it.
    const std::string keys = c.keys;
    ASSERT_EQ(keys.size(), c.shown.size());
    for (std::size_t upTo = 0; upTo < keys.size(); ++upTo) {
      TestHost t(records);
      t.keys.Type(c.way);
      for (std::size_t k = 0; k <= upTo; ++k) {
        t.keys.Type(std::string(1, keys[k]));
        if (keys[k] == '/' || (k == 0 && (keys[k] == 'N' || keys[k] == 'P'))) t.keys.Press("TAWNY\r");
      }
      EXPECT_EQ(t.Run(), kScriptEnded);
      EXPECT_EQ(ShownRecord(t.display.snapshots.back()), c.shown[upTo]) << "find " << upTo;
    }
  }
}

// Matches in the first and the last record: P reaches record 1 and N the
// last, each way round the base, and the record shown is found last.
TEST(Find, MatchesInTheFirstAndTheLastRecord) {
  struct Case {
    const char* way;  // to the start record
    const char* key;  // N or P, asking for the text
    std::vector<int> holding;
    int shown;
  };
  const Case cases[] = {
      {"22", "P", {0, 4}, 0}, {"22", "N", {0, 4}, 4}, {"", "P", {0, 4}, 4}, {"", "N", {0, 4}, 4},
      {"1", "N", {0, 4}, 0},  {"1", "P", {0, 4}, 0},  {"2", "P", {0}, 0},   {"", "P", {0}, 0},
      {"", "N", {0}, 0},      {"1", "P", {4}, 4},     {"8", "N", {4}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "way " << c.way << " key " << c.key << " holding "
                                    << testing::PrintToString(c.holding));
    std::vector<UserRecord> records = Callers(5);
    for (int index : c.holding) SetText(records[static_cast<std::size_t>(index)].state, "Zeeland");
    TestHost t(records);
    t.keys.Type(c.way);
    t.keys.Type(c.key);
    t.keys.Press("zEELAND\r");
    EXPECT_EQ(t.Run(), kScriptEnded);
    const Screen& s = t.display.snapshots.back();
    EXPECT_EQ(ShownRecord(s), c.shown);
    EXPECT_EQ(TrimmedRow(s, 23), "");
  }
}

TEST(Find, OnlyTheRecordShownMatchesAndBadTexts) {
  struct Case {
    const char* typed;
    int shown;
    const char* message;
  };
  const Case cases[] = {
      {"Caller 2\r", 2, ""},
      {"caller 7\r", 2, "Not found: caller 7"},
      {"\r", 2, ""},
      {"   \r", 2, ""},
      {"Call\x1B", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.typed)));
    TestHost t(Callers(4));
    WatchedUserBase users(*t.users);
    t.Rebuild(&users);
    t.keys.Type("22/");
    t.keys.Press(c.typed);
    EXPECT_EQ(t.Run(), kScriptEnded);
    const Screen& s = t.display.snapshots.back();
    const Screen& before = t.display.snapshots[2];
    EXPECT_EQ(ShownRecord(s), c.shown);
    EXPECT_EQ(TrimmedRow(s, 23), c.message);
    EXPECT_EQ(s.RowText(25), before.RowText(25));
    if (std::string(c.message).empty() && std::string(c.typed).rfind("Caller", 0) == 0) {
      EXPECT_EQ(users.reads.back(), 2);  // shown again, read afresh
      EXPECT_EQ(users.reads.size(), 4U);
    } else {
      EXPECT_EQ(users.reads.size(), 3U);  // nothing read for the view
    }
  }
}

// A record no run can read is passed over, counted and named at the end.
TEST(Find, UnreadableRecordsArePassedOverAndCounted) {
  struct Case {
    const char* text;
    int shown;
    const char* message;
  };
  const Case cases[] = {
      {"Caller 5", 5, "2 records could not be read and were passed over"},
      {"Caller 9", 0, "Not found: Caller 9; 2 records could not be read and were passed over"},
      {"Caller 1", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TestHost t(Callers(7));
    WatchedUserBase users(*t.users);
    users.failReadOf = 2;
    users.unreadableInRuns = {4};
    t.Rebuild(&users);
    t.keys.Type("/");
    t.keys.Press(std::string(c.text) + "\r");
    EXPECT_EQ(t.Run(), kScriptEnded);
    const Screen& s = t.display.snapshots.back();
    EXPECT_EQ(ShownRecord(s), c.shown);
    EXPECT_EQ(TrimmedRow(s, 23), c.message);
  }
}

// The runs take no locks; a match is read again under its lock, and one
// that another program holds is passed over and counted like a record the
// runs could not read, and the search goes on: /, N and P in the view and
// the list's find alike. The record last read stays the one shown.
TEST(Find, AMatchAnotherProgramHoldsIsPassedOver) {
  struct Case {
    const char* keys;  // the find text typed at each "Find:" prompt is "Tawny"
    std::set<std::int32_t> locked;
    int shown;  // the record the view shows, or the list's highlight
    const char* message;
    std::vector<std::int32_t> aside;  // the matches read again under their locks
  };
  // Records 2 and 4 (0-based) of 7 hold the text.
  const Case cases[] = {
      {"/", {2}, 4, "1 record could not be read and was passed over", {2, 4}},
      {"/", {4}, 2, "", {2}},
      // Go to record 5, 6 or 4 first: round the base to the record shown.
      {"g5\r/", {2}, 4, "1 record could not be read and was passed over", {2, 4}},
      {"g6\rP", {2}, 4, "", {4}},
      {"g4\rP", {2}, 4, "1 record could not be read and was passed over", {2, 4}},
      {"g6\rN", {2, 4}, 5, "Not found: Tawny; 2 records could not be read and were passed over", {2, 4}},
      {"/", {2, 4}, 0, "Not found: Tawny; 2 records could not be read and were passed over", {2, 4}},
      {"l/", {2}, 4, "1 record could not be read and was passed over", {2, 4}},
      {"lP", {4}, 2, "1 record could not be read and was passed over", {4, 2}},
      {"l/", {2, 4}, 0, "Not found: Tawny; 2 records could not be read and were passed over", {2, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.keys << " locked " << testing::PrintToString(c.locked));
    std::vector<UserRecord> records = Callers(7);
    SetText(records[2].city, "Tawny Hill");
    SetText(records[4].comment, "a tawny owl");
    TestHost t(records);
    WatchedUserBase users(*t.users);
    users.lockedByOthers = c.locked;
    t.Rebuild(&users);
    const std::string keys = c.keys;
    for (char key : keys) {
      t.keys.Type(std::string(1, key));
      if (key == '/' || key == 'N' || key == 'P') t.keys.Press("Tawny\r");
    }
    EXPECT_EQ(t.Run(), kScriptEnded);
    const Screen& s = t.display.snapshots.back();
    const bool list = keys[0] == 'l';
    if (list) {
      EXPECT_EQ(Cells(s, 1, 34, 42), "User List");
      EXPECT_EQ(s.RowText(25).rfind(" Record " + std::to_string(c.shown + 1) + " of 7  ", 0), 0U);
    } else {
      EXPECT_EQ(ShownRecord(s), c.shown);
      // The record itself, not an empty view with a read error.
      EXPECT_EQ(Cells(s, 2, 16, 23), NameOf(c.shown));
      EXPECT_FALSE(ShowsText(s, "could not be read !!"));
    }
    EXPECT_EQ(TrimmedRow(s, 23), c.message);
    // Each match the scan came to was read again aside, and no locked
    // one was read as the record shown.
    EXPECT_EQ(users.asideReads, c.aside);
    for (std::int32_t index : users.reads) EXPECT_EQ(c.locked.count(index), 0U) << index;
  }
}

// The same through the user-base file, with the record's byte range locked
// by another open file description: the find waits for the lock as long as
// any locked read does, passes the match over, and a save afterwards still
// writes the record shown.
TEST(Find, AMatchLockedInTheFileIsPassedOverAndTheShownRecordStaysSaveable) {
  std::vector<UserRecord> records = Callers(4);
  SetText(records[2].city, "Tawny Hill");
  FaultCalls ops;  // outlives the user base that calls it
  TestHost t(records);
  t.UseFileOps(ops);
  const int other = HoldRecordLock(t.usersPath, kUserRecordSize, 2);
  ASSERT_GE(other, 0);
  // A change left unsaved in record 1, a find, then the change saved.
  t.keys.Type("2\ragone\r");
  t.keys.Type("\x1Bn/");
  t.keys.Press("Tawny\r");
  t.keys.Type("\rcAnother\r\x1B\r");
  EXPECT_EQ(t.Run(), kScriptEnded);
  ::close(other);
  const Screen& s = t.display.snapshots.back();
  EXPECT_EQ(ShownRecord(s), 1);
  EXPECT_GE(ops.nowMs, FileUserBase::kLockWaitMs);
  const std::size_t found = FirstShowing(t.display.snapshots, "Not found: Tawny; 1 record could not be read");
  ASSERT_LT(found, t.display.snapshots.size());
  EXPECT_EQ(TrimmedRow(t.display.snapshots[found], 23),
            "Not found: Tawny; 1 record could not be read and was passed over");
  EXPECT_EQ(std::string(t.StoredRecord(1).name), "gone");
  EXPECT_EQ(std::string(t.StoredRecord(1).alias), "Another");
  for (int i : {0, 2, 3}) {
    EXPECT_EQ(std::memcmp(t.StoredRecord(i).Bytes(), records[static_cast<std::size_t>(i)].Bytes(), kUserRecordSize),
              0)
        << i;
  }
}

// On a large base the status line shows the search's progress, at most
// ten times a second of the virtual clock, and Escape stops the search.
TEST(Find, ProgressAndEscapeOnALargeBase) {
  constexpr int kRecords = 3000;
  std::vector<UserRecord> records = Callers(kRecords);
  int fullRunReads = 0;
  for (int stop : {0, 1}) {
    SCOPED_TRACE(stop ? "Escape after the first progress" : "to the end");
    TestHost t(records, kMinimumRecordSize);
    WatchedUserBase users(*t.users);
    t.Rebuild(&users);
    t.clock.msPerLook = 30;
    struct Progress {
      std::int64_t ms;
      int percent;
    };
    std::vector<Progress> progress;
    t.display.onFlush = [&](const Screen& s) {
      const std::string row = s.RowText(25);
      if (row.rfind(" Searching ", 0) != 0) return;
      progress.push_back({t.clock.nowMs, std::stoi(row.substr(11))});
      EXPECT_EQ(TrimmedRow(s, 25), " Searching " + std::to_string(progress.back().percent) + "%  Esc stops");
      EXPECT_EQ(Colours(s, 25, 1, 11), std::string(11, '7'));
      if (stop != 0 && progress.size() == 1) t.keys.Press("\x1B");
    };
    t.keys.Type("/");
    t.keys.Press("Nobody Here\r");
    EXPECT_EQ(t.Run(), kScriptEnded);
    const Screen& s = t.display.snapshots.back();
    EXPECT_EQ(ShownRecord(s), 0);
    EXPECT_EQ(users.reads, std::vector<std::int32_t>{0});
    EXPECT_EQ(TrimmedRow(s, 23), stop ? "Search stopped" : "Not found: Nobody Here");
    EXPECT_EQ(s.RowText(25).rfind(" Record 1 of 3000  ", 0), 0U);
    if (stop != 0) {
      // The key is seen at the next look at the keys, and the rest of the
      // base is left unread.
      EXPECT_LE(progress.size(), 2U);
      EXPECT_LT(users.runReads, fullRunReads);
      EXPECT_LT(progress.back().percent, 90);
    } else {
      fullRunReads = users.runReads;
      ASSERT_GE(progress.size(), 3U);
      for (std::size_t k = 1; k < progress.size(); ++k) {
        EXPECT_GE(progress[k].ms - progress[k - 1].ms, 100) << k;
        EXPECT_GE(progress[k].percent, progress[k - 1].percent) << k;
      }
      EXPECT_LE(progress.back().percent, 99);
    }
  }
}

// The runs start small and double, up to what the scan's buffer holds;
// the progress comes as soon as a tenth of a second has passed since it
// was last shown (or the search began), not a look later.
TEST(Find, RunsDoubleAndProgressEveryTenthOfASecond) {
  constexpr int kRecords = 3000;
  TestHost t(Callers(kRecords), kMinimumRecordSize);
  WatchedUserBase users(*t.users);
  t.Rebuild(&users);
  t.clock.msPerLook = 100;  // each run is one look at the clock
  std::vector<std::int64_t> shownAt;
  std::vector<int> percents;
  t.display.onFlush = [&](const Screen& s) {
    const std::string row = s.RowText(25);
    if (row.rfind(" Searching ", 0) != 0) return;
    shownAt.push_back(t.clock.nowMs);
    percents.push_back(std::stoi(row.substr(11)));
  };
  t.keys.Type("/");
  t.keys.Press("Nobody Here\r");
  EXPECT_EQ(t.Run(), kScriptEnded);
  // The buffer of 512 KiB holds 393 records of the largest size.
  const std::int32_t fit = static_cast<std::int32_t>((512 * 1024) / kUserRecordSize);
  ASSERT_GE(users.runs.size(), 8U);
  std::int32_t want = 16;
  std::int32_t next = 1;
  const std::size_t runs = users.runs.size();
  for (std::size_t k = 0; k + 3 < runs; ++k) {
    EXPECT_EQ(users.runs[k].first, next) << k;
    EXPECT_EQ(users.runs[k].second, std::min(want, fit)) << k;
    next += users.runs[k].second;
    want *= 2;
  }
  // The first pass ends with what is left of the base and a read at its
  // end; the pass round from the start reads record 1 alone, the one shown.
  EXPECT_EQ(users.runs[runs - 3], std::make_pair(next, kRecords - next));
  EXPECT_LT(kRecords - next, fit);
  EXPECT_EQ(users.runs[runs - 2], std::make_pair(kRecords, 0));
  EXPECT_EQ(users.runs.back(), std::make_pair(0, 1));
  // Every run but the one at the base's end is followed by a look, and
  // each look is a tenth of a second on; the last, with every record
  // tested, still says 99%.
  ASSERT_EQ(shownAt.size(), runs - 1);
  for (std::size_t k = 1; k < shownAt.size(); ++k) {
    EXPECT_EQ(shownAt[k] - shownAt[k - 1], 100) << k;
    EXPECT_GE(percents[k], percents[k - 1]) << k;
  }
  EXPECT_EQ(percents.back(), 99);
}

// Keys other than Escape during a search are dropped; the search goes on.
TEST(Find, OtherKeysDoNotStopASearch) {
  TestHost t(Callers(2000), kMinimumRecordSize);
  t.clock.msPerLook = 200;
  bool pressed = false;
  t.display.onFlush = [&](const Screen& s) {
    if (!pressed && s.RowText(25).rfind(" Searching ", 0) == 0) {
      t.keys.Press("x");
      pressed = true;
    }
  };
  t.keys.Type("/");
  t.keys.Press("Caller 1999\r");
  EXPECT_EQ(t.Run(), kScriptEnded);
  EXPECT_TRUE(pressed);
  EXPECT_EQ(ShownRecord(t.display.snapshots.back()), 1999);
}

// A base that shrinks during a search: the records gone are not searched
// and the search still ends.
TEST(Find, BaseShrinksDuringTheSearch) {
  TestHost t(Callers(1500), kMinimumRecordSize);
  WatchedUserBase users(*t.users);
  t.Rebuild(&users);
  t.clock.msPerLook = 200;
  bool cut = false;
  t.display.onFlush = [&](const Screen& s) {
    if (!cut && s.RowText(25).rfind(" Searching ", 0) == 0) {
      cut = true;
      WriteFileBytes(t.usersPath, UserBaseBytes(Callers(100), kMinimumRecordSize));
    }
  };
  t.keys.Type("/");
  t.keys.Press("Caller 1499\r");
  EXPECT_EQ(t.Run(), kScriptEnded);
  EXPECT_TRUE(cut);
  const Screen& s = t.display.snapshots.back();
  EXPECT_EQ(ShownRecord(s), 0);
  EXPECT_EQ(TrimmedRow(s, 23), "Not found: Caller 1499");
  EXPECT_EQ(s.RowText(25).rfind(" Record 1 of 100  ", 0), 0U);
}

// A match in the first or the last record of any run, forward and back, in
// the last bytes of the record's last searched field (filled to its end):
// each is found, and no other record. The runs are those a search for an
// absent text reads, at the shortest record size, so that the records lie
// closest together.
TEST(Find, MatchesAtTheEdgesOfEachRun) {
  constexpr int kRecords = 700;
  for (const char* key : {"/", "P"}) {
    SCOPED_TRACE(key);
    std::vector<std::pair<std::int32_t, std::int32_t>> runs;
    {
      TestHost t(Callers(kRecords), kMinimumRecordSize);
      WatchedUserBase users(*t.users);
      t.Rebuild(&users);
      t.keys.Type(key);
      t.keys.Press("Nobody Here\r");
      EXPECT_EQ(t.Run(), kScriptEnded);
      runs = users.runs;
    }
    std::set<std::int32_t> edges;
    for (const auto& [first, count] : runs) {
      if (count <= 0) continue;
      edges.insert(first);
      edges.insert(first + count - 1);
    }
    // Runs of 16, 32, 64 ... records from each end: a dozen edges at least.
    ASSERT_GE(edges.size(), 12U);
    for (const std::int32_t edge : edges) {
      if (edge == 0) continue;  // the record shown, found last
      SCOPED_TRACE(edge);
      std::vector<UserRecord> records = Callers(kRecords);
      std::memcpy(records[static_cast<std::size_t>(edge)].faxPhone, "++++++++++Zq0kka", 16);
      TestHost t(records, kMinimumRecordSize);
      t.keys.Type(key);
      t.keys.Press("zQ0KKA\r");
      t.keys.Type(key[0] == '/' ? "N" : "P");
      EXPECT_EQ(t.Run(), kScriptEnded);
      const auto& shots = t.display.snapshots;
      bool shown = false;
      for (const Screen& shot : shots) shown = shown || ShownRecord(shot) == edge;
      EXPECT_TRUE(shown);
      // Round the base again, the one match is the only one.
      EXPECT_EQ(ShownRecord(shots.back()), edge);
      EXPECT_EQ(TrimmedRow(shots.back(), 23), "");
    }
  }
}

// Runs of records: as many as fit, at the file's record size, bounded by
// the base; no locks taken and the record last read (the one a write
// stores) left as it was.
TEST(UserBaseRuns, ReadWholeRecordsWithoutChangingTheRecordLastRead) {
  constexpr std::size_t kSize = 1000;
  std::vector<UserRecord> records = Callers(10);
  TestHost t(records, kSize);
  std::vector<std::uint8_t> buffer(4 * kSize + 10);
  struct Case {
    std::int32_t first, maxRecords;
    std::size_t size;
    std::int32_t got;
  };
  const Case cases[] = {{0, 100, buffer.size(), 4}, {8, 100, buffer.size(), 2}, {3, 2, buffer.size(), 2},
                        {10, 5, buffer.size(), 0},  {11, 5, buffer.size(), 0},  {-1, 5, buffer.size(), -1},
                        {0, 5, kSize - 1, -1},      {0, 0, buffer.size(), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "first " << c.first << " max " << c.maxRecords << " size " << c.size);
    std::size_t stride = 0;
    EXPECT_EQ(t.users->ReadRun(c.first, c.maxRecords, buffer.data(), c.size, stride), c.got);
    EXPECT_EQ(stride, kSize);
    for (std::int32_t k = 0; k < c.got; ++k) {
      EXPECT_EQ(std::memcmp(buffer.data() + static_cast<std::size_t>(k) * kSize,
                            records[static_cast<std::size_t>(c.first + k)].Bytes(), kSize),
                0);
    }
  }
  UserRecord mine{};
  ASSERT_TRUE(t.users->Read(6, mine.Bytes()));
  std::size_t stride = 0;
  ASSERT_EQ(t.users->ReadRun(0, 4, buffer.data(), buffer.size(), stride), 4);
  SetText(mine.city, "Written to 6");
  ASSERT_TRUE(t.users->Write(mine.Bytes()));
  EXPECT_EQ(std::string(t.StoredRecord(6).city), "Written to 6");
  for (int i : {0, 1, 2, 3}) EXPECT_EQ(std::string(t.StoredRecord(i).city), "Uppsala") << i;
}

// A read aside: the record whole under its lock, the rest of the buffer
// zeros, nothing past the ends of the base, and the record last read (the
// one a write stores) left as it was, whether the read aside worked or not.
TEST(UserBaseReadAside, ReadsUnderTheLockAndLeavesTheRecordLastRead) {
  constexpr std::size_t kSize = 1000;
  std::vector<UserRecord> records = Callers(5);
  FaultCalls ops;  // outlives the user base that calls it
  TestHost t(records, kSize);
  t.UseFileOps(ops);
  UserRecord mine{};
  ASSERT_TRUE(t.users->Read(1, mine.Bytes()));
  struct Case {
    std::int32_t index;
    bool read;
  };
  for (const Case c : {Case{0, true}, Case{4, true}, Case{5, false}, Case{-1, false}}) {
    SCOPED_TRACE(c.index);
    std::vector<std::uint8_t> buffer(UserBase::kBufferSize, 0xEE);
    EXPECT_EQ(t.users->ReadAside(c.index, buffer.data()), c.read);
    if (!c.read) continue;
    EXPECT_EQ(std::memcmp(buffer.data(), records[static_cast<std::size_t>(c.index)].Bytes(), kSize), 0);
    EXPECT_EQ(std::count(buffer.begin() + kSize, buffer.end(), 0), static_cast<long>(UserBase::kBufferSize - kSize));
  }
  // Another program holds record 3: the read aside waits as a read does,
  // then fails.
  const int other = HoldRecordLock(t.usersPath, kSize, 3);
  ASSERT_GE(other, 0);
  std::vector<std::uint8_t> buffer(UserBase::kBufferSize);
  EXPECT_FALSE(t.users->ReadAside(3, buffer.data()));
  ExpectLockWait(ops, 0, false);
  ::close(other);
  EXPECT_TRUE(t.users->ReadAside(3, buffer.data()));
  SetText(mine.city, "Written to 2");
  ASSERT_TRUE(t.users->Write(mine.Bytes()));
  EXPECT_EQ(std::string(t.StoredRecord(1).city), "Written to 2");
  for (int i : {0, 2, 3, 4}) EXPECT_EQ(std::string(t.StoredRecord(i).city), "Uppsala") << i;
}

// A file renamed over the user base: runs read the new file, as the count
// does, and the record read from the old one can no longer be saved.
TEST(UserBaseRuns, FollowAFileRenamedOverTheBase) {
  TestHost t(Callers(3));
  UserRecord record{};
  ASSERT_TRUE(t.users->Read(1, record.Bytes()));
  const std::vector<UserRecord> packed = {SampleRecord(5), SampleRecord(6)};
  ReplaceFile(t.usersPath, UserBaseBytes(packed));
  std::vector<std::uint8_t> buffer(4 * kUserRecordSize);
  std::size_t stride = 0;
  ASSERT_EQ(t.users->ReadRun(0, 4, buffer.data(), buffer.size(), stride), 2);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(std::memcmp(buffer.data() + k * kUserRecordSize, packed[k].Bytes(), kUserRecordSize), 0) << k;
  }
  EXPECT_FALSE(t.users->Write(record.Bytes()));
  EXPECT_EQ(t.FileBytes(), UserBaseBytes(packed));
}

TEST(UserBaseRuns, FailedReadsAndNoLocks) {
  FaultCalls ops;
  TestHost t(Callers(6), kUserRecordSize);
  t.UseFileOps(ops);
  std::vector<std::uint8_t> buffer(6 * kUserRecordSize);
  std::size_t stride = 0;
  // A read that fails fails the run; an interrupted one is tried again.
  int preads = 0;
  Fault fault = Fault::eio;
  bool locked = false;
  ops.decide = [&](FileOp op, off_t) {
    if (op == FileOp::lock || op == FileOp::flock) locked = true;
    if (op != FileOp::pread) return Fault::none;
    return ++preads == 1 ? fault : Fault::none;
  };
  EXPECT_EQ(t.users->ReadRun(0, 6, buffer.data(), buffer.size(), stride), -1);
  preads = 0;
  fault = Fault::eintr;
  EXPECT_EQ(t.users->ReadRun(0, 6, buffer.data(), buffer.size(), stride), 6);
  EXPECT_EQ(preads, 2);
  fault = Fault::none;
  EXPECT_EQ(t.users->ReadRun(2, 6, buffer.data(), buffer.size(), stride), 4);
  // No lock is asked for, of a record or of the whole file.
  EXPECT_FALSE(locked);
}

}  // namespace

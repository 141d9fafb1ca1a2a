// The record texts as the screens show them, and the find's match.
#include <gtest/gtest.h>

#include <string>

#include "records/record_match.h"
#include "records/shown_text.h"
#include "test_host.h"

TEST(ShownText, CodeBytesBecomeOneStandInEach) {
  char field[8] = {'a', '\x01', '\x07', '\x0A', '\x0C', '\x0D', 'b', '\0'};
  EXPECT_EQ(std::string(ShownText(field).text), std::string("a\xFE\xFE\xFE\xFE\xFE" "b"));
  // Bytes that are glyphs to the screen stay as they are.
  char glyphs[6] = {'\x08', '\x09', '\x0B', '\x1B', '\xE1', '\0'};
  EXPECT_EQ(std::string(ShownText(glyphs).text), std::string(glyphs));
  // A field with no terminator of its own is cut at its size.
  char full[4] = {'w', 'x', 'y', 'z'};
  EXPECT_EQ(std::string(ShownText(full).text), "wxyz");
}

TEST(RecordMatcher, MatchesEverySearchedFieldWithoutRegardToCase) {
  struct Case {
    const char* what;
    char* (*field)(UserRecord&);
  };
  const Case cases[] = {
      {"name", [](UserRecord& r) { return r.name; }},         {"alias", [](UserRecord& r) { return r.alias; }},
      {"city", [](UserRecord& r) { return r.city; }},         {"state", [](UserRecord& r) { return r.state; }},
      {"country", [](UserRecord& r) { return r.country; }},   {"address1", [](UserRecord& r) { return r.address1; }},
      {"address2", [](UserRecord& r) { return r.address2; }}, {"address3", [](UserRecord& r) { return r.address3; }},
      {"voicePhone", [](UserRecord& r) { return r.voicePhone; }},
      {"dataPhone", [](UserRecord& r) { return r.dataPhone; }},
      {"faxPhone", [](UserRecord& r) { return r.faxPhone; }},
      {"forwardTo", [](UserRecord& r) { return r.forwardTo; }},
      {"comment", [](UserRecord& r) { return r.comment; }},
  };
  const RecordMatcher matcher("m\x84ller");  // "mäller"
  for (const Case& c : cases) {
    UserRecord record = BlankRecord();
    std::strcpy(c.field(record), "Old M\x8ELLER Farm");  // "Old MÄLLER Farm"
    EXPECT_TRUE(matcher.Matches(record)) << c.what;
  }
}

TEST(RecordMatcher, LeavesOutWhatIsNotSearchedOrDoesNotMatch) {
  UserRecord record = BlankRecord();
  SetText(record.password, "needle");
  SetText(record.language, "needle");
  SetText(record.name, "Needl");
  EXPECT_FALSE(RecordMatcher("needle").Matches(record));
  EXPECT_FALSE(RecordMatcher("").Matches(record));
  // Accented letters without a capital in the code page match only
  // themselves; the bytes behind a terminator are not text.
  SetText(record.name, "caf\x82");  // "café"
  EXPECT_TRUE(RecordMatcher("CAF\x90").Matches(record));
  EXPECT_FALSE(RecordMatcher("cafe").Matches(record));
  SetText(record.city, "ab");
  record.city[3] = 'x';
  EXPECT_FALSE(RecordMatcher("x").Matches(record));
  // A field filled to its last byte is searched to its last byte.
  std::memset(record.alias, 'q', sizeof record.alias);
  EXPECT_TRUE(RecordMatcher(std::string(sizeof record.alias, 'Q')).Matches(record));
}

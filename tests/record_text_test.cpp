// The record texts as the screens show them, and the find's match.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "module_support.h"
#include "records/record_match.h"
#include "records/shown_text.h"
#include "support/plain_search.h"
#include "test_host.h"

namespace {

// Every text field of the record, with its size.
std::vector<std::pair<char*, std::size_t>> TextFields(UserRecord& r) {
  return {{r.name, sizeof r.name},           {r.alias, sizeof r.alias},         {r.password, sizeof r.password},
          {r.city, sizeof r.city},           {r.state, sizeof r.state},         {r.country, sizeof r.country},
          {r.address1, sizeof r.address1},   {r.address2, sizeof r.address2},   {r.address3, sizeof r.address3},
          {r.comment, sizeof r.comment},     {r.forwardTo, sizeof r.forwardTo}, {r.voicePhone, sizeof r.voicePhone},
          {r.dataPhone, sizeof r.dataPhone}, {r.faxPhone, sizeof r.faxPhone},   {r.language, sizeof r.language}};
}

// A record whose every text is made of the bytes the output stream takes
// as codes, between letters; and the same record with each such byte
// already the stand-in glyph, which is what the screens must show.
std::pair<UserRecord, UserRecord> CodedRecords() {
  const char codes[] = {'\x01', '\x02', '\x03', '\x04', '\x05', '\x06', '\x07', '\x0A', '\x0C', '\x0D'};
  UserRecord coded = SampleRecord(0);
  UserRecord plain = coded;
  const auto codedFields = TextFields(coded);
  const auto plainFields = TextFields(plain);
  for (std::size_t f = 0; f < codedFields.size(); ++f) {
    const auto [field, size] = codedFields[f];
    for (std::size_t i = 0; i + 1 < size; ++i) {
      field[i] = i % 3 == 2 ? static_cast<char>('a' + i % 26) : codes[(i + f) % sizeof codes];
      plainFields[f].first[i] = i % 3 == 2 ? field[i] : '\xFE';
    }
    field[size - 1] = plainFields[f].first[size - 1] = '\0';
  }
  return {coded, plain};
}

}  // namespace

// A caller's texts never act as screen codes: the view, every text field's
// redrawn line in edit mode, the setup-flags screen and the user list keep
// their layout cell by cell, each code byte shown as one stand-in; the
// record keeps its bytes.
TEST(ShownText, CodeBytesInEveryTextKeepEveryScreenInPlace) {
  const auto [coded, plain] = CodedRecords();
  // The view, the overlay, Enter alone on every text field (each redraws
  // its line), the setup-flags screen, back to the view, the user list and
  // back.
  const std::string keys = "\rA\rC\rE\rG\rI\rK\rM\rN\rO\rQ\r3\rB\rD\rF\rT\x1Bl\x1B";
  TestHost shown({coded});
  TestHost expected({plain});
  for (TestHost* t : {&shown, &expected}) {
    t->keys.Type(keys);
    EXPECT_EQ(t->Run(), kScriptEnded);
  }
  const auto& a = shown.display.snapshots;
  const auto& b = expected.display.snapshots;
  ASSERT_EQ(a.size(), b.size());
  ASSERT_GE(a.size(), 2 + 2 * 14 + 2U);
  for (std::size_t k = 0; k < a.size(); ++k) {
    const auto changed = ChangedCells(a[k], b[k]);
    EXPECT_TRUE(changed.empty()) << "snapshot " << k << ": first differing cell column " << changed[0].first
                                 << ", row " << changed[0].second;
  }
  // The stand-ins are there: the name's first byte on the view, on the
  // setup-flags screen and on the list's line.
  EXPECT_EQ(a[0].At(16, 2).glyph, 0xFE);
  EXPECT_TRUE(ShowsText(a[a.size() - 5], "Deleted"));
  EXPECT_EQ(a[a.size() - 5].At(16, 2).glyph, 0xFE);
  EXPECT_TRUE(ShowsText(a[a.size() - 2], "User List"));
  EXPECT_EQ(a[a.size() - 2].At(11, 3).glyph, 0xFE);
  // Nothing was stored, and the file keeps the record's own bytes.
  EXPECT_EQ(std::memcmp(shown.StoredRecord(0).Bytes(), coded.Bytes(), kUserRecordSize), 0);
}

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

// Case folding at the edges of each range it folds: the ASCII letters and
// their neighbours, and the code page 437 capitals (the first and last of
// the table, Ç and Ñ) and small letters, which fold to themselves; no other
// byte folds.
TEST(RecordMatcher, CaseFoldingAtTheEdgesOfItsTables) {
  struct Case {
    std::uint8_t byte, folded;
  };
  const Case cases[] = {
      {0x00, 0x00}, {'@', '@'},   {'A', 'a'},   {'M', 'm'},   {'Z', 'z'},   {'[', '['},   {'`', '`'},
      {'a', 'a'},   {'z', 'z'},   {'{', '{'},   {0x7F, 0x7F}, {0x80, 0x87}, {0x87, 0x87}, {0x9A, 0x81},
      {0x81, 0x81}, {0x90, 0x82}, {0x8E, 0x84}, {0x8F, 0x86}, {0x92, 0x91}, {0x99, 0x94}, {0xA5, 0xA4},
      {0xA4, 0xA4}, {0xA6, 0xA6}, {0x8D, 0x8D}, {0xE1, 0xE1}, {0xFF, 0xFF},
  };
  for (const Case& c : cases) EXPECT_EQ(FoldCase(c.byte), c.folded) << static_cast<int>(c.byte);
  // Every byte folds to itself or to its one small letter, never another.
  int folded = 0;
  for (int byte = 0; byte < 256; ++byte) {
    if (FoldCase(static_cast<std::uint8_t>(byte)) != byte) ++folded;
  }
  EXPECT_EQ(folded, 26 + 8);
  // Through the matcher, a needle of either case finds a text of the other,
  // at the start, in the middle and at the end of a field.
  struct Find {
    const char* needle;
    const char* text;
    bool found;
  };
  const Find finds[] = {
      {"z", "ZED", true},       {"Z", "zed", true},          {"zed", "Fitz ZED", true}, {"A", "bra", true},
      {"az", "AZ", true},       {"AZ", "az", true},          {"@", "`", false},         {"[", "{", false},
      {"\x80", "\x87", true},   {"\x87", "\x80", true},      {"\xA5", "a\xA4", true},   {"\xA4", "\xA5", true},
      {"\xA6", "\xA7", false},  {"tampere", "TAMPERE", true}, {"pere", "Tampere", true}, {"Tam", "Tampere", true},
      {"Tamperes", "Tampere", false},
  };
  for (const Find& f : finds) {
    UserRecord record = BlankRecord();
    SetText(record.city, f.text);
    EXPECT_EQ(RecordMatcher(f.needle).Matches(record), f.found) << f.needle << " in " << f.text;
  }
}

namespace {

using plain_search::kSearchedFields;
using plain_search::MatchesFieldByField;
using plain_search::SearchedField;

constexpr MatchWidth kWidths[] = {MatchWidth::widest, MatchWidth::bytes32, MatchWidth::bytes16, MatchWidth::bytes1};

}  // namespace

// The matcher finds exactly what the field-by-field search finds, at every
// width it looks in: records of a few bytes in either case (terminators
// among them, in and between the fields) against needles of one to four of
// them, each record the last bytes of its buffer at the shortest record
// size.
TEST(RecordMatcher, FindsWhatAFieldByFieldSearchFinds) {
  const std::uint8_t alphabet[] = {'a', 'A', 'b', 'B', 0x84, 0x8E, ' ', 0};
  std::mt19937 random(7);
  auto pick = [&](std::size_t n) { return alphabet[random() % n]; };
  int found = 0;
  int tried = 0;
  for (int r = 0; r < 400; ++r) {
    std::vector<std::uint8_t> record(kMinimumRecordSize);
    // Mostly text, now and then a terminator.
    for (std::uint8_t& byte : record) byte = random() % 16 == 0 ? 0 : pick(sizeof alphabet - 1);
    for (int n = 0; n < 12; ++n) {
      std::string needle;
      const std::size_t length = 1 + random() % 4;
      for (std::size_t k = 0; k < length; ++k) needle.push_back(static_cast<char>(pick(sizeof alphabet - 1)));
      const bool expected = MatchesFieldByField(record.data(), needle);
      for (const MatchWidth width : kWidths) {
        EXPECT_EQ(RecordMatcher(needle, width).Matches(record.data()), expected)
            << "record " << r << ", needle " << needle << ", width " << static_cast<int>(width);
      }
      found += expected ? 1 : 0;
      ++tried;
    }
  }
  // Both answers are given often.
  EXPECT_GT(found, tried / 10);
  EXPECT_LT(found, tried - tried / 10);
}

// At the edges of every searched field: a text at its first byte and one
// ending at its last (the field full, no terminator) are found; one that
// runs on into the next byte, or lies behind the field's terminator, is
// not.
TEST(RecordMatcher, MatchesUpToEachFieldsEdgesAndNoFurther) {
  for (const MatchWidth width : kWidths) {
    for (const SearchedField& field : kSearchedFields) {
      SCOPED_TRACE(testing::Message() << "field at " << field.offset << ", width " << static_cast<int>(width));
      auto blank = [] { return std::vector<std::uint8_t>(kMinimumRecordSize, 0); };
      auto matches = [&](const char* needle, const std::vector<std::uint8_t>& record) {
        return RecordMatcher(needle, width).Matches(record.data());
      };
      std::vector<std::uint8_t> record = blank();
      std::memcpy(record.data() + field.offset, "Qz", 2);
      EXPECT_TRUE(matches("qZ", record));
      EXPECT_TRUE(matches("Q", record));
      record = blank();
      std::memset(record.data() + field.offset, '-', field.size);
      std::memcpy(record.data() + field.offset + field.size - 2, "Qz", 2);
      EXPECT_TRUE(matches("qZ", record));
      EXPECT_TRUE(matches("z", record));
      // The needle's last byte is the one after the field.
      record[field.offset + field.size] = 'x';
      EXPECT_FALSE(matches("qzx", record));
      // Behind the terminator, at the field's end.
      record[field.offset + field.size - 3] = 0;
      EXPECT_FALSE(matches("qz", record));
      EXPECT_FALSE(matches("z", record));
      record[field.offset + field.size - 3] = '-';
      EXPECT_TRUE(matches("qz", record));
    }
  }
}

#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "records/cp437.h"
#include "records/cp437_text.h"
#include "records/field_codec.h"
#include "records/user_record.h"

namespace {

const RecordField& Field(std::string_view name) {
  const RecordField* field = FindRecordField(name);
  // A misspelt name in a test table ends the test with that name in the message, where going on
  // would dereference a null pointer.
  if (field == nullptr) throw std::runtime_error("no field " + std::string(name));
  return *field;
}

// A record whose every byte is 0xA5, so that a write outside a field shows.
UserRecord Filled() {
  UserRecord record;
  // The marker is not zero, so text fields start without a terminator and a stray zero would show
  // too.
  std::memset(record.Bytes(), 0xA5, sizeof record);
  return record;
}

// Whether every byte of b outside [offset, offset + size) is a's.
bool SameOutside(const UserRecord& a, const UserRecord& b, const RecordField& field) {
  for (std::size_t i = 0; i < sizeof a; ++i) {
    // The field's own bytes are skipped because the caller checks them through their decoded form.
    if (i >= field.offset && i < field.offset + field.size) continue;
    if (a.Bytes()[i] != b.Bytes()[i]) return false;
  }
  return true;
}

}  // namespace

TEST(FieldCodec, TableCoversTheRecordInOrderWithoutOverlap) {
  std::size_t next = 0;
  for (const RecordField& field : RecordFields()) {
    // Gaps between fields are allowed, overlaps are not: next is the end of the field before, and
    // an offset below it fails.
    EXPECT_GE(field.offset, next) << field.name;
    next = field.offset + field.size;
    // Comparing addresses shows that the lookup returns the table's own entry; two fields of one
    // name would fail here for one of them.
    EXPECT_EQ(FindRecordField(field.name), &field);
  }
  // The last field must end inside the smallest record size, so that no field reaches past the end
  // of a record that short.
  EXPECT_LE(next, kMinimumRecordSize);
  EXPECT_EQ(RecordFields().size(), 29U);
  // Names are matched with their case: the table has 'name'.
  EXPECT_EQ(FindRecordField("Name"), nullptr);
}

// Each kind of field: a text value written, then read back in its
// canonical form; or refused with a reason, the record untouched.
TEST(FieldCodec, TextFormsAndTheirRefusals) {
  struct Case {
    const char* field;
    std::string input;
    const char* shown;  // nullptr: refused, with why holding `why`
    const char* why;
  };
  const Case cases[] = {
      {"name", "Åsa Ödegård ░▒▓", "Åsa Ödegård ░▒▓", ""},
      {"name", std::string(36, 'x'), nullptr, "is 36 characters long; the field holds at most 35"},
      {"name", "smile ☺", "smile ☺", ""},
      {"name", "euro €", nullptr, "U+20AC, which code page 437 has not"},
      {"name", "tab\there", nullptr, "U+0009"},
      {"name", "bad \xC3", nullptr, "not valid UTF-8"},
      {"name", "over \xC0\xAF", nullptr, "not valid UTF-8"},
      {"voicePhone", std::string(15, '5'), "555555555555555", ""},
      {"voicePhone", std::string(16, '5'), nullptr, "at most 15"},
      {"level", "65535", "65535", ""},
      {"level", "65536", nullptr, "65536 is out of range 0..65535"},
      {"level", "-1", nullptr, "out of range 0..65535"},
      {"level", "12a", nullptr, "'12a' is not a whole number"},
      {"level", "+12", nullptr, "'+12' is not a whole number"},
      {"level", "", nullptr, "is not a whole number"},
      {"screenHeight", "-32768", "-32768", ""},
      {"screenHeight", "32768", nullptr, "out of range -32768..32767"},
      {"netmailCredit", "4294967295", "4294967295", ""},
      {"netmailCredit", "4294967296", nullptr, "out of range 0..4294967295"},
      {"birthDate", "31/12/99", "31/12/99", ""},
      {"birthDate", "1/12/99", nullptr, "is not a date DD/MM/YY"},
      {"birthDate", "31-12-99", nullptr, "is not a date DD/MM/YY"},
      {"expirationDate", "31/12/1999", "31/12/99", ""},
      {"expirationDate", "1999-12-31", "31/12/99", ""},
      {"sex", "female", "FEMALE", ""},
      {"sex", "7", "7", ""},
      {"sex", "256", nullptr, "out of range 0..255"},
      {"sex", "woman", nullptr, "'woman' is none of UNKNOWN, MALE, FEMALE or a number"},
      {"dateFormat", "dd/mm/yy", "DD/MM/YY", ""},
      {"logLevel", "Dangerous", "DANGEROUS", ""},
      {"logLevel", "300", "300", ""},
      {"defaultProtocol", "z", "z", ""},
      {"defaultProtocol", "63", "63", ""},
      {"defaultProtocol", "ZZ", nullptr, "neither a letter nor a number"},
      {"accessFlags", "A------------------------------6", "A------------------------------6", ""},
      {"exFlagsOn", "abcdefghijklmnopqrstuvwxyz123456", "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456", ""},
      {"exFlagsOff", std::string(31, '-'), nullptr, "is 31 characters long, not 32"},
      {"accessFlags", "B" + std::string(31, '-'), nullptr, "has 'B' at 1, where only A or - go"},
      {"setupFlags", "ansi, NOrip ,deleted", "deleted,ansi,noRip", ""},
      {"setupFlags", "", "", ""},
      {"setupFlags", "ansi,,pause", nullptr, "an empty name"},
      {"setupFlags", "ansi,", nullptr, "an empty name"},
      {"setupFlags", "ansi,colour", nullptr, "'colour' is no setup flag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- " + c.input);
    const RecordField& field = Field(c.field);
    UserRecord record = Filled();
    const UserRecord before = record;
    std::string why;
    const bool stored = SetFieldFromText(field, c.input, record.Bytes(), why);
    EXPECT_TRUE(SameOutside(before, record, field));
    if (c.shown != nullptr) {
      EXPECT_TRUE(stored) << why;
      EXPECT_EQ(FieldText(field, record.Bytes()), c.shown);
    } else {
      EXPECT_FALSE(stored);
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
      EXPECT_EQ(std::memcmp(before.Bytes(), record.Bytes(), sizeof record), 0);
    }
  }
}

TEST(FieldCodec, JsonFormsAndWrongTypes) {
  using nlohmann::json;
  struct Case {
    const char* field;
    json input;
    json shown;  // null: refused
    const char* why;
  };
  // JSON types are strict where text is not: level refuses the string "300" that would do as text.
  // Fields with named values take the name or a number, and give a number back when the value has
  // no name. 18446744073709551615 is the largest unsigned 64-bit number and would turn into -1 if
  // it were read as signed, so it checks that the range test sees the true value.
  const Case cases[] = {
      {"level", 300, 300, ""},
      {"level", "300", nullptr, "takes a number, not string"},
      {"level", 3.5, nullptr, "is not a whole number"},
      {"level", 70000, nullptr, "out of range 0..65535"},
      {"level", -5, nullptr, "out of range 0..65535"},
      {"netmailCredit", 18446744073709551615ULL, nullptr, "out of range 0..4294967295"},
      {"screenHeight", -3, -3, ""},
      {"name", 12, nullptr, "takes a string, not a number"},
      {"name", json::array(), nullptr, "takes a string, not array"},
      {"name", nullptr, nullptr, "takes a string, not null"},
      {"sex", "male", "MALE", ""},
      {"sex", 9, 9, ""},
      {"sex", true, nullptr, "takes a string or a number, not boolean"},
      {"defaultProtocol", "Y", "Y", ""},
      {"defaultProtocol", 0, 0, ""},
      {"setupFlags", json::array({"pause", "hotKeys"}), json::array({"pause", "hotKeys"}), ""},
      {"setupFlags", "pause", nullptr, "takes an array of setup flag names, not string"},
      {"setupFlags", json::array({"pause", 3}), nullptr, "3 is none"},
      {"birthDate", "01/02/03", "01/02/03", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- " + c.input.dump());
    const RecordField& field = Field(c.field);
    UserRecord record = Filled();
    const UserRecord before = record;
    std::string why;
    const bool stored = SetFieldFromJson(field, c.input, record.Bytes(), why);
    // A JSON null marks a refusal, which works because no case expects null as a stored value.
    if (!c.shown.is_null()) {
      EXPECT_TRUE(stored) << why;
      EXPECT_EQ(FieldJson(field, record.Bytes()), c.shown);
      EXPECT_TRUE(SameOutside(before, record, field));
    } else {
      EXPECT_FALSE(stored);
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
      EXPECT_EQ(std::memcmp(before.Bytes(), record.Bytes(), sizeof record), 0);
    }
  }
}

// A text is written with its terminator; the bytes behind it stay.
TEST(FieldCodec, TextKeepsTheBytesBehindItsTerminator) {
  UserRecord record = Filled();
  std::string why;
  ASSERT_TRUE(SetFieldFromText(Field("name"), "Bo", record.Bytes(), why)) << why;
  // The length is given so that the terminator is compared too; a plain C string would stop before
  // it. 'B', 'o' and the zero take bytes 0 to 2, and the loop below starts at 3.
  EXPECT_EQ(std::string(record.name, 3), std::string("Bo\0", 3));
  for (std::size_t i = 3; i < sizeof record.name; ++i) EXPECT_EQ(static_cast<std::uint8_t>(record.name[i]), 0xA5);
}

// Every byte a text can hold decodes to a character that encodes back to
// it, the screen-code bytes and 0x7F to 0xFF included; and a field with no
// terminator decodes whole.
TEST(FieldCodec, EveryTextByteComesBack) {
  UserRecord record{};
  std::string all;
  // Zero is left out because it would end the text.
  for (int byte = 1; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  const RecordField& comment = Field("comment");
  // Each part leaves room for the terminator. With the 81-byte comment that is 80 bytes a round,
  // so the 255 bytes take four rounds of 80, 80, 80 and 15.
  for (std::size_t start = 0; start < all.size(); start += comment.size - 1) {
    const std::string part = all.substr(start, comment.size - 1);
    std::memcpy(record.comment, part.data(), part.size());
    // The record is reused from round to round, so this zero also cuts off what a longer part
    // before left behind.
    record.comment[part.size()] = 0;
    const std::string text = FieldText(comment, record.Bytes());
    std::string glyphs;  // the same, a glyph at a time
    // Decoding byte by byte gives an expected text that does not come from FieldText itself.
    for (const char byte : part) AppendUtf8(glyphs, Cp437ToUnicode(static_cast<std::uint8_t>(byte)));
    EXPECT_EQ(text, glyphs);
    UserRecord back{};
    std::string why;
    ASSERT_TRUE(SetFieldFromText(comment, text, back.Bytes(), why)) << why;
    // No part holds a zero, so reading up to the terminator compares the part in full.
    EXPECT_EQ(std::string(back.comment), part);
  }
  std::memset(record.language, 'L', sizeof record.language);
  EXPECT_EQ(FieldText(Field("language"), record.Bytes()), std::string(sizeof record.language, 'L'));
}

TEST(FieldCodec, ValuesOutOfTheirSetsShowAsNumbers) {
  UserRecord record{};
  record.sex = 3;
  record.dateFormat = 200;
  record.logLevel.Set(4);
  record.defaultProtocol = '?';
  // Each number is padded to two digits but not cut to two, so 123 shows whole.
  record.birthDate = {123, 4, 5};
  EXPECT_EQ(FieldText(Field("sex"), record.Bytes()), "3");
  EXPECT_EQ(FieldJson(Field("dateFormat"), record.Bytes()), 200);
  EXPECT_EQ(FieldText(Field("logLevel"), record.Bytes()), "4");
  EXPECT_EQ(FieldJson(Field("defaultProtocol"), record.Bytes()), 63);
  EXPECT_EQ(FieldText(Field("birthDate"), record.Bytes()), "123/04/05");
}

// Setup flags: the names of bits 0..20; bits 21..31 neither shown nor
// changed by writing the list.
TEST(FieldCodec, SetupFlagsKeepTheirHighBits) {
  UserRecord record{};
  // 0xFFE00000 is bits 21 to 31, and the final 1 is bit 0, the flag named 'deleted'.
  record.setupFlags.Set(0xFFE00001U);
  EXPECT_EQ(FieldText(Field("setupFlags"), record.Bytes()), "deleted");
  std::string why;
  ASSERT_TRUE(SetFieldFromText(Field("setupFlags"), "noRip,pgPrior", record.Bytes(), why)) << why;
  // The list replaces the named bits: bit 0 is cleared because 'deleted' is not in it, bits 16 and
  // 20 are set, and the high bits stay.
  EXPECT_EQ(record.setupFlags.Get(), 0xFFE00000U | (1U << 20) | (1U << 16));
  std::string all;
  for (int bit = 0; bit < kSetupFlagCount; ++bit) all += std::string(bit ? "," : "") + std::string(SetupFlagKey(bit));
  ASSERT_TRUE(SetFieldFromText(Field("setupFlags"), all, record.Bytes(), why)) << why;
  // The 21 named bits make 0x001FFFFF; with the high bits kept from the start, all 32 are set.
  EXPECT_EQ(record.setupFlags.Get(), 0xFFFFFFFFU);
}

TEST(FieldCodec, DescribeChangesNamesDecodedDifferencesInOrder) {
  UserRecord before = Filled();
  std::string why;
  ASSERT_TRUE(SetFieldFromText(Field("name"), "Old", before.Bytes(), why));
  // Both records begin as the same bytes, so what differs later comes from the lines below. The
  // marker bytes read as level 42405 (0xA5A5), which makes 20 a change.
  UserRecord after = before;
  ASSERT_TRUE(SetFieldFromText(Field("level"), "20", after.Bytes(), why));
  ASSERT_TRUE(SetFieldFromText(Field("setupFlags"), "ansi", after.Bytes(), why));
  // Bytes behind a terminator, outside any field and in setup bits 21..31
  // are no decoded difference.
  after.name[10] = 'q';
  after.unused614[3] = 1;
  after.setupFlags.bytes[3] ^= 0x80;
  // The name is written last but must be reported first: the order is that of the fields, not of
  // the edits. Writing 'New' ends at byte 3 and leaves the 'q' at byte 10 in place.
  ASSERT_TRUE(SetFieldFromText(Field("name"), "New", after.Bytes(), why));
  const std::vector<FieldChange> changes = DescribeChanges(before.Bytes(), after.Bytes());
  ASSERT_EQ(changes.size(), 3U);
  EXPECT_EQ(changes[0].field, "name");
  EXPECT_EQ(changes[0].before, "Old");
  EXPECT_EQ(changes[0].after, "New");
  EXPECT_EQ(changes[1].field, "level");
  EXPECT_EQ(changes[1].after, "20");
  EXPECT_EQ(changes[2].field, "setupFlags");
  EXPECT_EQ(changes[2].after, "ansi");
  EXPECT_TRUE(DescribeChanges(after.Bytes(), after.Bytes()).empty());
}

// A date a command writes is a real calendar date or none; February 29
// goes in any year that is a leap year as 19YY or as 20YY.
TEST(FieldCodec, DatesAreRealCalendarDates) {
  struct Case {
    const char* input;
    const char* why;  // nullptr: written
  };
  const Case cases[] = {
      // real
      {"01/01/00", nullptr},
      {"31/01/99", nullptr},
      {"30/04/99", nullptr},
      {"28/02/01", nullptr},
      {"31/12/99", nullptr},
      // impossible
      {"31/13/99", "'31/13/99' is not a date: there is no month 13"},
      {"99/99/99", "'99/99/99' is not a date: there is no month 99"},
      {"15/00/80", "'15/00/80' is not a date: there is no month 00"},
      {"00/05/80", "'00/05/80' is not a date: there is no day 00 (00/00/00 stands for no date)"},
      {"32/01/99", "'32/01/99' is not a date: month 01 has 31 days"},
      {"31/04/99", "'31/04/99' is not a date: month 04 has 30 days"},
      {"30/02/24", "'30/02/24' is not a date: month 02 has 29 days"},
      // leap
      {"29/02/24", nullptr},
      {"29/02/00", nullptr},
      {"29/02/96", nullptr},
      {"29/02/01", "'29/02/01' is not a date: 1901 and 2001 are no leap years"},
      {"29/02/99", "'29/02/99' is not a date: 1999 and 2099 are no leap years"},
      // none
      {"00/00/00", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    for (const char* name : {"birthDate", "expirationDate"}) {
      const RecordField& field = Field(name);
      UserRecord record = Filled();
      const UserRecord before = record;
      std::string why;
      const bool stored = SetFieldFromText(field, c.input, record.Bytes(), why);
      EXPECT_TRUE(SameOutside(before, record, field));
      if (c.why == nullptr) {
        EXPECT_TRUE(stored) << why;
        EXPECT_EQ(FieldText(field, record.Bytes()), c.input);
      } else {
        EXPECT_FALSE(stored);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(std::memcmp(before.Bytes(), record.Bytes(), sizeof record), 0);
      }
      // JSON takes the same text.
      record = before;
      EXPECT_EQ(SetFieldFromJson(field, nlohmann::json(c.input), record.Bytes(), why), c.why == nullptr) << why;
    }
  }
}

// What a spreadsheet makes of numbers is refused with a hint: a phone
// number in exponent form in a text field, a number with decimals or
// thousands separators in a number field.
TEST(FieldCodec, SpreadsheetNumbersAreRefusedWithAHint) {
  const std::string textHint = " looks like a spreadsheet number; format the column as text";
  const std::string numberHint =
      " is not a whole number; it looks like a spreadsheet number: format the column as a number without decimals "
      "or thousands separators";
  struct Case {
    const char* field;
    const char* input;
    std::string why;  // empty: written
  };
  const Case cases[] = {
      {"voicePhone", "3.58E+11", "'3.58E+11'" + textHint},
      {"voicePhone", "3,58E+11", "'3,58E+11'" + textHint},
      {"voicePhone", "1E-05", "'1E-05'" + textHint},
      {"dataPhone", "-2.5e+03", "'-2.5e+03'" + textHint},
      {"name", "7E+2", "'7E+2'" + textHint},
      {"voicePhone", "358401234567", ""},
      {"voicePhone", "+358 40 123", ""},
      {"address1", "12E3", ""},  // a spreadsheet always signs its exponent
      {"address1", "3.58E+11 St", ""},
      {"level", "1.0E+2", "'1.0E+2'" + numberHint},
      {"level", "1E2", "'1E2'" + numberHint},
      {"level", "100.0", "'100.0'" + numberHint},
      {"level", "100,0", "'100,0'" + numberHint},
      {"netmailCredit", "1,000", "'1,000'" + numberHint},
      {"netmailCredit", "1 000", "'1 000'" + numberHint},
      {"netmailCredit", "1\u00A0000", "'1\u00A0000'" + numberHint},
      {"netmailCredit", "1\u202F000", "'1\u202F000'" + numberHint},
      {"netmailCredit", "1'000'000", "'1'000'000'" + numberHint},
      {"screenHeight", "-1.000", "'-1.000'" + numberHint},
      {"level", "1.", "'1.' is not a whole number"},
      {"level", "1,,000", "'1,,000' is not a whole number"},
      {"level", "E+2", "'E+2' is not a whole number"},
      {"level", "100", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- " + c.input);
    UserRecord record = Filled();
    const UserRecord before = record;
    std::string why;
    const bool stored = SetFieldFromText(Field(c.field), c.input, record.Bytes(), why);
    if (c.why.empty()) {
      EXPECT_TRUE(stored) << why;
      EXPECT_EQ(FieldText(Field(c.field), record.Bytes()), c.input);
    } else {
      EXPECT_FALSE(stored);
      EXPECT_EQ(why, c.why);
      EXPECT_EQ(std::memcmp(before.Bytes(), record.Bytes(), sizeof record), 0);
    }
  }
  // A JSON number with a fraction of zero, or in exponent form, gets the
  // hint too, quoted as written; one out of the field's range is said to be
  // out of range, in either form; others not.
  const std::string jsonHint = numberHint.substr(numberHint.find(';'));
  for (const auto& [input, why] : std::vector<std::pair<const char*, std::string>>{
           {"100.0", "100.0 is not a whole number" + jsonHint},
           {"1.0E+2", "1.0E+2 is not a whole number" + jsonHint},
           {"1e2", "1e2 is not a whole number" + jsonHint},
           {"65535.0", "65535.0 is not a whole number" + jsonHint},
           {"65536.0", "65536.0 is out of range 0..65535"},
           {"1e23", "1e23 is out of range 0..65535"},
           {"-1e2", "-1e2 is out of range 0..65535"},
           {"123456789012345678901", "123456789012345678901 is out of range 0..65535"},
           {"3.5", "3.5 is not a whole number"}}) {
    SCOPED_TRACE(input);
    UserRecord record = Filled();
    std::string problem;
    EXPECT_FALSE(SetFieldFromJson(Field("level"), nlohmann::json::parse(input), record.Bytes(), problem, DateOrder::dmy, input));
    EXPECT_EQ(problem, why);
  }
  // Without the text as written, as the value itself gives it.
  std::string problem;
  UserRecord record = Filled();
  EXPECT_FALSE(SetFieldFromJson(Field("level"), nlohmann::json::parse("1e2"), record.Bytes(), problem));
  EXPECT_EQ(problem, "100.0 is not a whole number" + jsonHint);
}

// UTF-8 is taken only in its shortest form, each length at its first and
// last character: an overlong form (E0 83 A9 for é), a surrogate, a code
// point past U+10FFFF, a lead byte that begins nothing and a cut or broken
// sequence are not UTF-8; a well-formed character code page 437 lacks is
// named. Texts and the find text of list alike.
TEST(FieldCodec, Utf8OnlyInItsShortestForm) {
  struct Case {
    std::string text;
    std::string bytes;  // the code page 437 bytes; empty: refused with why
    std::string why;
  };
  const std::string invalid = "is not valid UTF-8";
  auto lacks = [](const char* point) { return std::string("holds the character ") + point + ", which code page 437 has not"; };
  const Case cases[] = {
      {"A~", "A~", ""},
      {"\x7F", "", lacks("U+007F")},
      {"\xC2\x80", "", lacks("U+0080")},
      {"\xC2\xA0", "\xFF", ""},
      {"\xC3\xA9", "\x82", ""},
      {"\xDF\xBF", "", lacks("U+07FF")},
      {"\xE0\xA0\x80", "", lacks("U+0800")},
      {"\xE2\x96\x91", "\xB0", ""},
      {"\xED\x9F\xBF", "", lacks("U+D7FF")},
      {"\xEE\x80\x80", "", lacks("U+E000")},
      {"\xEF\xBF\xBF", "", lacks("U+FFFF")},
      {"\xF0\x90\x80\x80", "", lacks("U+10000")},
      {"\xF4\x8F\xBF\xBF", "", lacks("U+10FFFF")},
      // Overlong forms.
      {"\xE0\x83\xA9", "", invalid},
      {"\xC0\xA9", "", invalid},
      {"\xC1\xBF", "", invalid},
      {"\xC1\x81", "", invalid},
      {"\xE0\x9F\xBF", "", invalid},
      {"\xF0\x8F\xBF\xBF", "", invalid},
      {"\xF0\x80\x83\xA9", "", invalid},
      // Surrogates, and past U+10FFFF.
      {"\xED\xA0\x80", "", invalid},
      {"\xED\xBF\xBF", "", invalid},
      {"\xF4\x90\x80\x80", "", invalid},
      {"\xF5\x80\x80\x80", "", invalid},
      {"\xF8\x88\x80\x80\x80", "", invalid},
      {"\xFF", "", invalid},
      // Continuation bytes alone, sequences cut or broken.
      {"\x80", "", invalid},
      {"\xBF", "", invalid},
      {"\xC3", "", invalid},
      {"x\xE2\x96", "", invalid},
      {"\xF0\x90\x80", "", invalid},
      {"\xC3" "A", "", invalid},
      {"\xE2\x96" "A", "", invalid},
      {"\xE2\x96\x91\xC3", "", invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    std::string bytes;
    std::string why;
    const bool taken = Utf8ToCp437(c.text, bytes, why);
    EXPECT_EQ(taken, c.why.empty());
    if (taken) {
      EXPECT_EQ(bytes, c.bytes);
    } else {
      EXPECT_EQ(why, c.why);
    }
    // Into a field: the same refusal, the record as it was.
    UserRecord record = Filled();
    const UserRecord before = record;
    why.clear();
    EXPECT_EQ(SetFieldFromText(Field("city"), c.text, record.Bytes(), why), c.why.empty());
    if (!c.why.empty()) {
      EXPECT_EQ(why, c.why);
      EXPECT_EQ(std::memcmp(before.Bytes(), record.Bytes(), sizeof record), 0);
    }
  }
  // A text that ends inside a character is cut there, whatever the bytes
  // after its end hold.
  const std::string whole = "x\xC3\xA9\xE2\x96\x91";
  for (const std::size_t length : {std::size_t{2}, std::size_t{4}, std::size_t{5}}) {
    SCOPED_TRACE(length);
    std::string bytes;
    std::string why;
    EXPECT_FALSE(Utf8ToCp437(std::string_view(whole.data(), length), bytes, why));
    EXPECT_EQ(why, invalid);
  }
}

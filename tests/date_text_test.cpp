// Dates as scripts and spreadsheets write them: each form under each
// order, what is refused and how it is said, and the century a record's
// two-digit year is read in.
#include <gtest/gtest.h>

#include <string>

#include "records/date_text.h"

namespace {

const char* OrderName(DateOrder order) {
  return order == DateOrder::dmy ? "dmy" : order == DateOrder::mdy ? "mdy" : "ymd";
}

}  // namespace

// Each form under each order: the record's bytes it gives (day, month,
// two-digit year), or the refusal whole.
TEST(DateText, EachFormUnderEachOrder) {
  struct Case {
    const char* text;
    DateOrder order;
    int day, month, yy;  // when taken
    const char* why;     // nullptr: taken
  };
  static const char* const kNoShape = "refused as no date's shape";
  const std::string dmyForms = " is not a date DD/MM/YY, DD/MM/YYYY, YYYY/MM/DD or YYYY-MM-DD";
  const Case cases[] = {
      // ISO 8601 under every order, at both ends of the years kept
      {"2027-01-03", DateOrder::dmy, 3, 1, 27, nullptr},
      {"2027-01-03", DateOrder::mdy, 3, 1, 27, nullptr},
      {"2027-01-03", DateOrder::ymd, 3, 1, 27, nullptr},
      {"1900-01-01", DateOrder::dmy, 1, 1, 0, nullptr},
      {"2099-12-31", DateOrder::dmy, 31, 12, 99, nullptr},
      {"1899-12-31", DateOrder::dmy, 0, 0, 0,
       "'1899-12-31' is out of range: a record keeps the years 1900 to 2099, by their last two digits"},
      {"2100-01-01", DateOrder::ymd, 0, 0, 0,
       "'2100-01-01' is out of range: a record keeps the years 1900 to 2099, by their last two digits"},
      {"2027-1-03", DateOrder::dmy, 0, 0, 0, kNoShape},
      {"2027-01-03T10:00", DateOrder::dmy, 0, 0, 0, kNoShape},
      // slashes, two-digit years
      {"01/03/27", DateOrder::dmy, 1, 3, 27, nullptr},
      {"01/03/27", DateOrder::mdy, 3, 1, 27, nullptr},
      {"27/03/01", DateOrder::ymd, 1, 3, 27, nullptr},
      // four-digit years, last or (whatever the order) first
      {"03/01/2027", DateOrder::dmy, 3, 1, 27, nullptr},
      {"03/01/2027", DateOrder::mdy, 1, 3, 27, nullptr},
      {"1973/03/09", DateOrder::dmy, 9, 3, 73, nullptr},
      {"1973/03/09", DateOrder::mdy, 9, 3, 73, nullptr},
      {"1973/03/09", DateOrder::ymd, 9, 3, 73, nullptr},
      {"03/01/2027", DateOrder::ymd, 0, 0, 0, "'03/01/2027' is not a date YY/MM/DD, YYYY/MM/DD or YYYY-MM-DD"},
      {"03/01/1899", DateOrder::dmy, 0, 0, 0,
       "'03/01/1899' is out of range: a record keeps the years 1900 to 2099, by their last two digits"},
      // a day over 12 in the month's place is refused, never swapped
      {"24/12/70", DateOrder::mdy, 0, 0, 0, "'24/12/70' is not a date: there is no month 24 (read as MM/DD/YY)"},
      {"12/24/70", DateOrder::dmy, 0, 0, 0, "'12/24/70' is not a date: there is no month 24"},
      {"12/24/1970", DateOrder::dmy, 0, 0, 0, "'12/24/1970' is not a date: there is no month 24 (read as DD/MM/YYYY)"},
      {"70/24/12", DateOrder::ymd, 0, 0, 0, "'70/24/12' is not a date: there is no month 24 (read as YY/MM/DD)"},
      // a real calendar: two digits may be either century, four are one
      {"29/02/00", DateOrder::dmy, 29, 2, 0, nullptr},
      {"2000-02-29", DateOrder::dmy, 29, 2, 0, nullptr},
      {"1900-02-29", DateOrder::dmy, 0, 0, 0, "'1900-02-29' is not a date: 1900 is no leap year"},
      {"29/02/2001", DateOrder::dmy, 0, 0, 0, "'29/02/2001' is not a date: 2001 is no leap year"},
      {"02/29/01", DateOrder::mdy, 0, 0, 0, "'02/29/01' is not a date: 1901 and 2001 are no leap years"},
      {"2027-04-31", DateOrder::dmy, 0, 0, 0, "'2027-04-31' is not a date: month 04 has 30 days (read as YYYY-MM-DD)"},
      {"2027-02-30", DateOrder::dmy, 0, 0, 0, "'2027-02-30' is not a date: month 02 has 28 days (read as YYYY-MM-DD)"},
      {"2027-00-10", DateOrder::dmy, 0, 0, 0, "'2027-00-10' is not a date: there is no month 00 (read as YYYY-MM-DD)"},
      {"2027-01-00", DateOrder::dmy, 0, 0, 0,
       "'2027-01-00' is not a date: there is no day 00 (00/00/00 stands for no date)"},
      // none, in any form
      {"00/00/00", DateOrder::mdy, 0, 0, 0, nullptr},
      {"0000-00-00", DateOrder::dmy, 0, 0, 0, nullptr},
      {"00/00/0000", DateOrder::dmy, 0, 0, 0, nullptr},
      // no date's shape
      {"1/3/27", DateOrder::dmy, 0, 0, 0, kNoShape},
      {"01/03/027", DateOrder::dmy, 0, 0, 0, kNoShape},
      {"01/03", DateOrder::dmy, 0, 0, 0, kNoShape},
      {"01/03/27/1", DateOrder::dmy, 0, 0, 0, kNoShape},
      {"01-03-27", DateOrder::dmy, 0, 0, 0, kNoShape},
      {"+1/03/27", DateOrder::dmy, 0, 0, 0, kNoShape},
      // a group far longer than any date's, whose number no int holds
      {"02/02/98888888888", DateOrder::dmy, 0, 0, 0, kNoShape},
      {"99999999999/02/02", DateOrder::ymd, 0, 0, 0, "'99999999999/02/02' is not a date YY/MM/DD, YYYY/MM/DD or YYYY-MM-DD"},
      {"", DateOrder::dmy, 0, 0, 0, kNoShape},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + OrderName(c.order));
    GivenDate date;
    std::string why;
    const bool read = ReadDate(c.text, c.order, date, why);
    if (c.why == nullptr) {
      ASSERT_TRUE(read) << why;
      EXPECT_EQ(date.day, c.day);
      EXPECT_EQ(date.month, c.month);
      EXPECT_EQ(date.year % 100, c.yy);
    } else {
      EXPECT_FALSE(read);
      EXPECT_EQ(why, c.why == kNoShape ? "'" + std::string(c.text) + "'" + dmyForms : std::string(c.why));
    }
  }
  // Each order names its own forms.
  GivenDate date;
  std::string why;
  EXPECT_FALSE(ReadDate("soon", DateOrder::mdy, date, why));
  EXPECT_EQ(why, "'soon' is not a date MM/DD/YY, MM/DD/YYYY, YYYY/MM/DD or YYYY-MM-DD");
  // What is quoted is cut and made safe.
  EXPECT_FALSE(ReadDate(std::string(70, '1') + "\x1b", DateOrder::dmy, date, why));
  EXPECT_EQ(why, "'" + std::string(60, '1') + "\xE2\x80\xA6'" + dmyForms);
}

TEST(DateText, OrderWords) {
  DateOrder order = DateOrder::ymd;
  EXPECT_TRUE(DateOrderNamed("dmy", order));
  EXPECT_EQ(order, DateOrder::dmy);
  EXPECT_TRUE(DateOrderNamed("mdy", order));
  EXPECT_EQ(order, DateOrder::mdy);
  EXPECT_TRUE(DateOrderNamed("ymd", order));
  EXPECT_EQ(order, DateOrder::ymd);
  EXPECT_FALSE(DateOrderNamed("DMY", order));
  EXPECT_FALSE(DateOrderNamed("", order));
  EXPECT_EQ(order, DateOrder::ymd);
}

// A birth date is read in the latest century that does not put it after
// today, to the day; an expiration date in 20YY.
TEST(DateText, TheCenturyOfATwoDigitYear) {
  const CalendarDay today{2027, 1, 3};
  struct Case {
    int yy, month, day;
    DateCentury century;
    int year;
  };
  const Case cases[] = {
      {27, 1, 3, DateCentury::notAfterToday, 2027},   // today itself
      {27, 1, 4, DateCentury::notAfterToday, 1927},   // tomorrow
      {26, 12, 31, DateCentury::notAfterToday, 2026},
      {0, 1, 1, DateCentury::notAfterToday, 2000},
      {99, 12, 31, DateCentury::notAfterToday, 1999},
      {28, 1, 1, DateCentury::notAfterToday, 1928},
      {99, 12, 31, DateCentury::twentyFirst, 2099},
      {0, 1, 1, DateCentury::twentyFirst, 2000},
      {27, 1, 4, DateCentury::twentyFirst, 2027},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.yy) + "/" + std::to_string(c.month) + "/" + std::to_string(c.day));
    EXPECT_EQ(FullYear(c.yy, c.month, c.day, c.century, today), c.year);
  }
  EXPECT_EQ(FullYear(5, 6, 1, DateCentury::notAfterToday, CalendarDay{2105, 5, 31}), 2005);
  EXPECT_EQ(FullYear(5, 6, 1, DateCentury::notAfterToday, CalendarDay{2105, 6, 1}), 2105);
  EXPECT_EQ(CenturyOf("birthDate"), DateCentury::notAfterToday);
  EXPECT_EQ(CenturyOf("expirationDate"), DateCentury::twentyFirst);
}

// A record's date bytes as a day: none and bytes that are no real date
// in their century have none.
TEST(DateText, StoredDatesAsDays) {
  struct Case {
    std::uint8_t bytes[3];
    DateCentury century;
    CalendarDay today;
    const char* iso;  // nullptr: no day
  };
  const Case cases[] = {
      {{24, 12, 70}, DateCentury::notAfterToday, {2027, 1, 3}, "1970-12-24"},
      {{3, 1, 27}, DateCentury::notAfterToday, {2027, 1, 3}, "2027-01-03"},
      {{29, 2, 0}, DateCentury::notAfterToday, {2027, 1, 3}, "2000-02-29"},
      {{29, 2, 0}, DateCentury::notAfterToday, {1999, 6, 1}, nullptr},  // 1900 is no leap year
      {{29, 2, 0}, DateCentury::twentyFirst, {1999, 6, 1}, "2000-02-29"},
      {{31, 12, 99}, DateCentury::twentyFirst, {2027, 1, 3}, "2099-12-31"},
      {{0, 0, 0}, DateCentury::twentyFirst, {2027, 1, 3}, nullptr},
      {{31, 13, 99}, DateCentury::twentyFirst, {2027, 1, 3}, nullptr},
      {{31, 4, 99}, DateCentury::twentyFirst, {2027, 1, 3}, nullptr},
      {{0, 4, 99}, DateCentury::twentyFirst, {2027, 1, 3}, nullptr},
      {{5, 5, 100}, DateCentury::twentyFirst, {2027, 1, 3}, nullptr},
      {{1, 0, 5}, DateCentury::twentyFirst, {2027, 1, 3}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes[0]) + "/" + std::to_string(c.bytes[1]) + "/" + std::to_string(c.bytes[2]));
    CalendarDay day;
    const bool real = StoredDateDay(c.bytes, c.century, c.today, day);
    ASSERT_EQ(real, c.iso != nullptr);
    if (real) {
      EXPECT_EQ(IsoDateText(day), c.iso);
    }
  }
}

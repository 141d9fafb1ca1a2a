// Dates as scripts, spreadsheets and people write them, and the two-digit
// years a record keeps read as a calendar's.
//
// A record keeps a date as three bytes: day, month, and the last two digits
// of the year; 00/00/00 stands for none. A date is read from ISO 8601
// (YYYY-MM-DD, whatever the order asked for), or from three groups of
// digits between slashes in the order asked for (day, month, year by
// default, as the record and export have them). The year is two digits or
// four; a four-digit first group is always a year (YYYY/MM/DD). A
// four-digit year must be from 1900 to 2099, the years two digits can
// stand for.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

// How the groups of a slashed date are read.
enum class DateOrder { dmy, mdy, ymd };

// The order a word names ("dmy", "mdy", "ymd"); false for any other word.
bool DateOrderNamed(std::string_view word, DateOrder& order);

// A date as given: its day, month and year, checked to be a real calendar
// date (or all zeros: none).
struct GivenDate {
  int day = 0;
  int month = 0;
  int year = 0;           // as written: 0 to 99 when two digits were given
  bool fullYear = false;  // four digits were given

  bool none() const { return day == 0 && month == 0 && year == 0; }
};

// Reads text as a date in one of the forms above, in order. A two-digit
// year may be 19YY or 20YY, so February 29 is taken in every fourth year;
// a four-digit year goes by its own calendar. False with why set (the
// text quoted, "'31/13/99' is not a date: there is no month 13") for text
// that is none of the forms, no real date, or a year out of 1900..2099.
bool ReadDate(std::string_view text, DateOrder order, GivenDate& date, std::string& why);

// A day of the calendar, with its full year.
struct CalendarDay {
  int year = 0;
  int month = 0;
  int day = 0;

  auto operator<=>(const CalendarDay&) const = default;
};

// Today in the machine's local time.
CalendarDay Today();

// The century a record's two-digit year is read in.
enum class DateCentury {
  notAfterToday,  // the latest that does not put the date after today: a birth date
  twentyFirst,    // 20YY: an expiration date
};

// The century of a date field by its name: birthDate's is notAfterToday,
// any other's twentyFirst.
DateCentury CenturyOf(std::string_view field);

// The full year that a record's two-digit year yy (of a date on day and
// month) stands for in century, as of today.
int FullYear(int yy, int month, int day, DateCentury century, const CalendarDay& today);

// The day a record's date bytes (day, month, yy) stand for in century, as
// of today; false for 00/00/00 and for bytes that are no real date in
// that century (a byte over 99, a month 13, February 29 of 1900).
bool StoredDateDay(const std::uint8_t* bytes, DateCentury century, const CalendarDay& today, CalendarDay& day);

// day as ISO 8601, YYYY-MM-DD.
std::string IsoDateText(const CalendarDay& day);

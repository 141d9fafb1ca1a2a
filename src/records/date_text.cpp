/*
 * Reads written dates into day, month and year, and turns a record's three date bytes into a day
 * of the calendar. Reading takes two steps: the shape of the text settles which group is the year,
 * month and day, and then the numbers are checked, with a reason given for a refusal. A stored
 * year has only two digits, so its century follows from the kind of date and, for a birth date,
 * from the day passed in as today.
 */
#include "records/date_text.h"

#include <ctime>
#include <optional>

#include "records/quoted_input.h"

namespace {

constexpr int kFirstYear = 1900;
constexpr int kLastYear = 2099;

bool LeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Days in month (1..12) of a full year.
int DaysInMonth(int month, int year) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && LeapYear(year) ? 29 : kDays[month - 1];
}

// Days in month of the two-digit year yy, 19yy or 20yy: February has 29
// when either is a leap year, which for two digits is every fourth year.
int DaysInMonthOfYy(int month, int yy) { return month == 2 && yy % 4 == 0 ? 29 : DaysInMonth(month, 1901); }

std::string TwoDigits(int n) { return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10); }

// The number the digits of text hold, or nullopt when it is empty, holds
// anything else, or more digits than a group of a date has (four).
std::optional<int> Digits(std::string_view text) {
  // Four digits at most keep value to 9999, so the sum below cannot overflow.
  if (text.empty() || text.size() > 4) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The forms a date is taken in under order, as a refusal lists them.
const char* Forms(DateOrder order) {
  switch (order) {
    case DateOrder::dmy:
      return "DD/MM/YY, DD/MM/YYYY, YYYY/MM/DD or YYYY-MM-DD";
    case DateOrder::mdy:
      return "MM/DD/YY, MM/DD/YYYY, YYYY/MM/DD or YYYY-MM-DD";
    case DateOrder::ymd:
      break;
  }
  return "YY/MM/DD, YYYY/MM/DD or YYYY-MM-DD";
}

// The groups of text as a date's, by their places; the form they were read
// in ("MM/DD/YYYY"); false when text has no date's shape.
bool Split(std::string_view text, DateOrder order, GivenDate& date, std::string& form) {
  // This shape is tried first and does not depend on order. The lengths are fixed, so 2023-1-05 is
  // not taken here and then fails below for want of slashes.
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    const auto year = Digits(text.substr(0, 4));
    const auto month = Digits(text.substr(5, 2));
    const auto day = Digits(text.substr(8, 2));
    if (!year || !month || !day) return false;
    date = GivenDate{*day, *month, *year, true};
    form = "YYYY-MM-DD";
    return true;
  }
  const std::size_t first = text.find('/');
  // With no first slash, second is npos as well, so the next test refuses none or one; its other
  // half refuses a third.
  const std::size_t second = first == std::string_view::npos ? first : text.find('/', first + 1);
  if (second == std::string_view::npos || text.find('/', second + 1) != std::string_view::npos) return false;
  const std::string_view groups[] = {text.substr(0, first), text.substr(first + 1, second - first - 1),
                                     text.substr(second + 1)};
  int values[3];
  for (int k = 0; k < 3; ++k) {
    const auto value = Digits(groups[k]);
    if (!value) return false;
    values[k] = *value;
  }
  const std::size_t lengths[] = {groups[0].size(), groups[1].size(), groups[2].size()};
  // The middle group has two digits in each slashed form, so 1/2/23 is refused.
  if (lengths[1] != 2) return false;
  // A first group of four digits is the year even under dmy or mdy: 2023/04/05 is April 5.
  if (lengths[0] == 4 && lengths[2] == 2) {
    date = GivenDate{values[2], values[1], values[0], true};
    form = "YYYY/MM/DD";
    return true;
  }
  // What is left must begin with two digits. Four at the end are a year, which ymd does not take
  // there: 05/04/2023 is refused under ymd.
  if (lengths[0] != 2 || (lengths[2] != 2 && (lengths[2] != 4 || order == DateOrder::ymd))) return false;
  const bool fullYear = lengths[2] == 4;
  switch (order) {
    case DateOrder::dmy:
      date = GivenDate{values[0], values[1], values[2], fullYear};
      form = fullYear ? "DD/MM/YYYY" : "DD/MM/YY";
      return true;
    case DateOrder::mdy:
      date = GivenDate{values[1], values[0], values[2], fullYear};
      form = fullYear ? "MM/DD/YYYY" : "MM/DD/YY";
      return true;
    case DateOrder::ymd:
      break;
  }
  // Only ymd with a two-digit year gets here: 23/04/05 has day 5, month 4 and year 23.
  date = GivenDate{values[2], values[1], values[0], false};
  form = "YY/MM/DD";
  return true;
}

}  // namespace

bool DateOrderNamed(std::string_view word, DateOrder& order) {
  if (word == "dmy") {
    order = DateOrder::dmy;
  } else if (word == "mdy") {
    order = DateOrder::mdy;
  } else if (word == "ymd") {
    order = DateOrder::ymd;
  } else {
    return false;
  }
  return true;
}

bool ReadDate(std::string_view text, DateOrder order, GivenDate& date, std::string& why) {
  const std::string quoted = "'" + QuotedInput(text) + "'";
  std::string form;
  // Filled in place of date, so that the caller's date is left unchanged by a refusal.
  GivenDate read;
  if (!Split(text, order, read, form)) {
    why = quoted + " is not a date " + Forms(order);
    return false;
  }
  // All zeros is no date, in any form.
  if (read.none()) {
    // Returning here keeps the zeros from the checks of year, month and day below, which would
    // refuse them. With fullYear cleared, 0000-00-00 and 00/00/00 give the same result.
    read.fullYear = false;
    date = read;
    return true;
  }
  // The form is named when it is not the record's own.
  const std::string readAs = form == "DD/MM/YY" ? "" : " (read as " + form + ")";
  const std::string notADate = quoted + " is not a date: ";
  if (read.fullYear && (read.year < kFirstYear || read.year > kLastYear)) {
    why = quoted + " is out of range: a record keeps the years " + std::to_string(kFirstYear) + " to " +
          std::to_string(kLastYear) + ", by their last two digits";
    return false;
  }
  if (read.month < 1 || read.month > 12) {
    why = notADate + "there is no month " + TwoDigits(read.month) + readAs;
    return false;
  }
  if (read.day < 1) {
    why = notADate + "there is no day 00 (00/00/00 stands for no date)";
    return false;
  }
  // The month must have been checked by now, as it indexes the table of days. 29/02/00 passes
  // because of 2000, while 1900-02-29 is refused.
  const int days = read.fullYear ? DaysInMonth(read.month, read.year) : DaysInMonthOfYy(read.month, read.year);
  if (read.day > days) {
    if (read.month == 2 && read.day == 29) {
      why = notADate + (read.fullYear ? std::to_string(read.year) + " is no leap year"
                                      : "19" + TwoDigits(read.year) + " and 20" + TwoDigits(read.year) +
                                            " are no leap years");
    } else {
      why = notADate + "month " + TwoDigits(read.month) + " has " +
            std::to_string(read.fullYear || read.month != 2 ? days : 29) + " days" + readAs;
    }
    return false;
  }
  date = read;
  return true;
}

CalendarDay Today() {
  const std::time_t now = std::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  // localtime_r counts years from 1900 and months from 0.
  return CalendarDay{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

DateCentury CenturyOf(std::string_view field) {
  return field == "birthDate" ? DateCentury::notAfterToday : DateCentury::twentyFirst;
}

int FullYear(int yy, int month, int day, DateCentury century, const CalendarDay& today) {
  if (century == DateCentury::twentyFirst) return 2000 + yy;
  // Tries yy in today's century and steps back a hundred years if that lies ahead. With today
  // 2024-05-10, 10/05/24 stays in 2024, while 11/05/24 becomes 1924 and any day of year 30 becomes
  // 1930. The comparison goes by year, then month, then day.
  const int year = today.year - today.year % 100 + yy;
  return CalendarDay{year, month, day} > today ? year - 100 : year;
}

bool StoredDateDay(const std::uint8_t* bytes, DateCentury century, const CalendarDay& today, CalendarDay& day) {
  const int d = bytes[0];
  const int month = bytes[1];
  const int yy = bytes[2];
  // These tests come first because FullYear expects two digits and DaysInMonth indexes its table
  // by month. The bytes 0, 0, 0 fail here on the month.
  if (yy > 99 || month < 1 || month > 12 || d < 1) return false;
  const int year = FullYear(yy, month, d, century, today);
  // Needs the full year: for a birth date of 29/02/00 with today 2000-01-15, the year becomes
  // 1900, which has no such day. On failure day is left as it was.
  if (d > DaysInMonth(month, year)) return false;
  day = CalendarDay{year, month, d};
  return true;
}

std::string IsoDateText(const CalendarDay& day) {
  return std::to_string(day.year) + "-" + TwoDigits(day.month) + "-" + TwoDigits(day.day);
}

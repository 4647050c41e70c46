// The calendar engine: serial day numbers (day 1 is 01-01-1900), date text in
// and out, and the date operations built on both directions.
//
// Every routine that takes a date text as std::string& reads it through
// SPLITDATE and so normalises the caller's own text: an empty text becomes
// today's date text and every "/" becomes "-". Pass a copy to keep a text.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace varnok {

// ---------------------------------------------------------------- two-digit years

// The two-digit-year rule of every date the engine reads or writes (MAKEDATE,
// SPLITDATE, date_parts_to_days): a year below 80, negative years included,
// is 2000 later; 80 to 99 is 1900 later; any other year stays as it is.
// 8 gives 2008, 79 gives 2079, 80 gives 1980, 99 gives 1999, -5 gives 1995,
// 100 gives 100. The sum never overflows: the smallest year, -2^31, gives
// -2^31 + 2000.
constexpr std::int32_t widen_two_digit_year(std::int32_t year) noexcept {
  if (year < 80) return year + 2000;
  if (year < 100) return year + 1900;
  return year;
}

// ---------------------------------------------------------------- serial days

// Days of each month of a common year, January first: the one table the
// calendar's month lengths and days before a month are derived from.
inline constexpr std::array<std::int32_t, 12> kMonthLengths = {31, 28, 31, 30, 31, 30,
                                                               31, 31, 30, 31, 30, 31};

// The leap count of a Gregorian year: 1 for a leap year, 0 otherwise.
std::int32_t ISLEAPYEAR(std::int32_t year) noexcept;

// Days of `month` (1 to 12) in `year`: February has 29 in a leap year; 0 for
// any other month number.
//
//   month_length(2, 2024)  // 29
//   month_length(2, 1900)  // 28
std::int32_t month_length(std::int32_t month, std::int32_t year) noexcept;

// Days of a month in a common year (February is 28); 0 outside 1 to 12.
std::int32_t DAYSINMONTH(std::int32_t month) noexcept;

// Writes the date text month-day-year into `out`: two characters of month and
// day, four of year, after widen_two_digit_year. Each number is written as
// write_digit_tail (text/text.hpp) writes it: a negative one as "-" and its
// digits, any other as "0" and its digits, and only the last two (four for
// the year) characters of that are kept; 3, 7, 8 gives 03-07-2008, 123 is
// written 23, -5 as a day -5, year 12345 as 2345.
void MAKEDATE(std::int32_t month, std::int32_t day, std::int32_t year, std::string& out);

// The date text of a serial day number: 0 is 12-31-1899, 1 is 01-01-1900.
// A negative number is written as that day of January 1900 (-1 gives
// 01--1-1900); only the last four digits of a year are written.
std::string DAYSTODATE(std::int32_t serial);

// A date of the proleptic Gregorian calendar as numbers, for writers that lay
// it out themselves (ISO 8601 yyyy-mm-dd) instead of reshuffling date text.
struct CivilDate {
  std::int32_t year = 1900;  // 0 to 5881510
  std::int32_t month = 1;    // 1 to 12
  std::int32_t day = 1;      // 1 to 31
};

// The earliest serial day number that civil_from_serial takes: 03-01-0000.
inline constexpr std::int32_t kSmallestCivilSerial = -693900;

// The date of a serial day number as numbers, by the same constant-time
// conversion as DAYSTODATE but without its text rules: negative numbers are
// real dates before 1900 (-1 is 1899-12-30, where DAYSTODATE writes
// 01--1-1900), down to kSmallestCivilSerial; a smaller number gives that
// day's date.
//
//   civil_from_serial(1)      // {1900, 1, 1}
//   civil_from_serial(0)      // {1899, 12, 31}
//   civil_from_serial(-1)     // {1899, 12, 30}
//   civil_from_serial(39082)  // {2007, 1, 1}
CivilDate civil_from_serial(std::int32_t serial) noexcept;

// The serial day number of a real date from 03-01-0000 on (the inverse of
// civil_from_serial; month and day are not checked): 1899-12-30 gives -1,
// 1900-01-01 gives 1. Constant time; 64-bit arithmetic inside, so no year of
// a CivilDate overflows.
std::int64_t serial_from_civil(const CivilDate& date) noexcept;

// Writes the ten characters of DAYSTODATE(serial) to `out`, which must have
// room for them; no allocation. The converter's fast path.
void write_days_to_date(std::int32_t serial, char* out) noexcept;

// ---------------------------------------------------------------- date text

// Reads month, day and year from a date text such as 12-25-2008, 2/9/08 or
// 01/02-2008, and always sets all three. The caller's text is normalised in
// place (empty -> today's date text, "/" -> "-"). Fields are cut at "-", read
// as numbers (anything after a field's number is ignored, no digits read 0)
// and rounded down; a missing field is 0. The year is widened by
// widen_two_digit_year; month and day are not judged.
void SPLITDATE(std::string& date_text, std::int32_t& month, std::int32_t& day, std::int32_t& year);

// -1 when the text names a real date from 01-01-1900 on, 0 otherwise. An
// empty text gives 0 and stays empty; any other text is normalised in place.
std::int32_t ISVALIDDATE(std::string& date_text);

// ---------------------------------------------------------------- date operations

// The serial day number of a date text; 0 for a year before 1900. Month and
// day are not validated: days run on past the end of a month, day 0 is the
// last day of the month before, month 13 counts 366 days before it. The sum
// wraps around at 32 bits.
std::int32_t DATETODAYS(std::string& date_text);

// The same number from month, day and year as SPLITDATE gives them:
// widen_two_digit_year once more (a year so widened is not compared with
// 1900), 0 for any other year before 1900, then the days of the years since
// 1900, of the months before the month and the day, wrapped to 32 bits.
// Constant time.
std::int32_t date_parts_to_days(std::int32_t month, std::int32_t day, std::int32_t year) noexcept;

// The date text `days` days after (before, when negative) the date text,
// which DATEMATH takes over. An empty text is today; a date before 1900
// counts as 12-31-1899. The sum wraps around at 32 bits.
std::string DATEMATH(std::string date_text, std::int32_t days);

// The serial day number of `first` minus that of `second` (second read
// first), wrapped to 32 bits: positive when `first` is the later date.
std::int32_t DATEDIFF(std::string& first, std::string& second);

// 1 (Sunday) to 7 (Saturday); a text that counts as day 0 gives 1. The
// remainder keeps the sign of the serial day number, so a negative number
// (a day field below 0 in January 1900, or a wrapped sum) gives -5 to 0.
std::int32_t WEEKDAYNUMBER(std::string& date_text);

// Days of the date's year before the first day of its month: 0 for January,
// 31 for February, 59 or 60 for March, ..., 366 plus the leap count for
// month 13; 0 plus the leap count above 13; 0 below 1. The year is taken as
// read, without a check.
std::int32_t DAYSBEFOREMONTH(std::string& date_text);

}  // namespace varnok

// Date text to serial day numbers, and the operations built on both
// directions of the conversion. DATEMATH here is the C++ date operation,
// varnok::DATEMATH; the C export of the same name that other programs call,
// ::DATEMATH, is in datemath/datemath_export.cpp and calls this one.
#include <array>

#include "calendar/calendar.hpp"

namespace varnok {
namespace {

// Days of a common year before month 1 to 13, summed from the month lengths.
// Month 13 is reached only by unchecked input; its entry is 366, one more
// than the year has (the legacy rule, kept).
constexpr std::array<std::int32_t, 13> kDaysBeforeMonth = [] {
  std::array<std::int32_t, 13> days{};
  for (std::size_t month = 1; month < 12; ++month) {
    days[month] = days[month - 1] + kMonthLengths[month - 1];
  }
  days[12] = 366;
  return days;
}();
static_assert(kDaysBeforeMonth[1] == 31 && kDaysBeforeMonth[2] == 59 &&
              kDaysBeforeMonth[11] == 334 && kDaysBeforeMonth[12] == 366);

std::int32_t days_before_month(std::int32_t month, std::int32_t year) noexcept {
  if (month < 1 || month > 13) return month > 2 ? ISLEAPYEAR(year) : 0;
  return kDaysBeforeMonth[static_cast<std::size_t>(month - 1)] + (month > 2 ? ISLEAPYEAR(year) : 0);
}

// Leap years among 1 to `year`, for a year of 0 or more.
constexpr std::int64_t leap_years_through(std::int64_t year) noexcept {
  return year / 4 - year / 100 + year / 400;
}

// Two's complement reduction to 32 bits: the value a 32-bit sum that wraps
// around on overflow would hold. Both conversions are defined (modular).
constexpr std::int32_t wrap32(std::int64_t value) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

}  // namespace

std::int32_t date_parts_to_days(std::int32_t month, std::int32_t day, std::int32_t year) noexcept {
  // The two-digit-year rule once more. Only years below 100 change, which a
  // year field gives only when it is negative or out of the 32-bit range; a
  // year widened here is not compared with 1900.
  if (year >= 100 && year < 1900) return 0;
  const std::int64_t full_year = widen_two_digit_year(year);
  // The whole years from 1900 to the year before: 365 days each plus one per
  // leap year. At most about 7.8e11, well inside 64 bits; reduced once at the
  // end, which gives what the 32-bit running sum gives since wrap-around is
  // addition modulo 2^32. Widened years below 1900 count no whole year.
  std::int64_t total = 0;
  if (full_year > 1900) {
    total = 365 * (full_year - 1900) + leap_years_through(full_year - 1) - leap_years_through(1899);
  }
  // full_year lies between -2^31 + 4000 and 2^31 - 1 here.
  total += days_before_month(month, static_cast<std::int32_t>(full_year));
  total += day;
  return wrap32(total);
}

std::int64_t serial_from_civil(const CivilDate& date) noexcept {
  // Days from 1900 as date_parts_to_days counts them, in 64 bits, with the
  // years before 1900 counted backwards the same way. The year 0 is the one
  // whose year before is negative: its leap count through -1 is -1 (year 0
  // itself, a leap year, counted backwards), which floor division gives.
  const std::int64_t year = date.year;
  const auto floor_div = [](std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); };
  const std::int64_t before = year - 1;
  const std::int64_t leap_years_before =
      floor_div(before, 4) - floor_div(before, 100) + floor_div(before, 400);
  const std::int64_t leap_years = leap_years_before - leap_years_through(1899);
  return 365 * (year - 1900) + leap_years + days_before_month(date.month, date.year) + date.day;
}

std::int32_t DATETODAYS(std::string& date_text) {
  std::int32_t month = 0;
  std::int32_t day = 0;
  std::int32_t year = 0;
  SPLITDATE(date_text, month, day, year);
  return date_parts_to_days(month, day, year);
}

std::string DATEMATH(std::string date_text, std::int32_t days) {
  const std::int32_t serial = DATETODAYS(date_text);
  return DAYSTODATE(wrap32(std::int64_t{serial} + days));
}

std::int32_t DATEDIFF(std::string& first, std::string& second) {
  // The second text is read first: with two empty texts the clock is read in
  // that order.
  const std::int32_t second_serial = DATETODAYS(second);
  const std::int32_t first_serial = DATETODAYS(first);
  return wrap32(std::int64_t{first_serial} - second_serial);
}

std::int32_t WEEKDAYNUMBER(std::string& date_text) {
  // Serial day 7 (01-07-1900) was a Sunday; % truncates toward zero.
  return DATETODAYS(date_text) % 7 + 1;
}

std::int32_t DAYSBEFOREMONTH(std::string& date_text) {
  std::int32_t month = 0;
  std::int32_t day = 0;
  std::int32_t year = 0;
  SPLITDATE(date_text, month, day, year);
  return days_before_month(month, year);
}

}  // namespace varnok

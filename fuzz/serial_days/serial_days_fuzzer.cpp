// Serial day numbers to date text, for any 32-bit number. The date text is
// always ten characters; for 0 to 2958464 (12-31-9999) it is the date reached
// by walking the calendar a year and then a month at a time from 1900, and
// DATETODAYS turns it back into the same number. MAKEDATE takes any three
// numbers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "calendar/calendar.hpp"
#include "fuzz_check.hpp"

namespace varnok::fuzz {
namespace {

constexpr std::int32_t kLastDay = 2958464;

bool leap(std::int32_t year) {
  return year % 400 == 0 || (year % 100 != 0 && year % 4 == 0);
}

// The date of serial day `serial` (0 to kLastDay), counted out day by month by year.
std::string walked_date(std::int32_t serial) {
  static constexpr std::int32_t kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::int32_t left = serial;
  std::int32_t year = 1900;
  while (left >= 365 + (leap(year) ? 1 : 0)) {
    left -= 365 + (leap(year) ? 1 : 0);
    ++year;
  }
  std::int32_t month = 1;
  while (month <= 12) {
    const std::int32_t length = kLengths[month - 1] + (month == 2 && leap(year) ? 1 : 0);
    if (left <= length) break;
    left -= length;
    ++month;
  }
  std::int32_t day = left;
  if (left == 0) {
    month = 12;
    day = 31;
    --year;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", static_cast<int>(month), static_cast<int>(day),
                static_cast<int>(year % 10000));
  return text;
}

}  // namespace
}  // namespace varnok::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnok;
  fuzz::Input input(data, size);
  const std::int32_t serial = input.next_int32();

  const std::string date = DAYSTODATE(serial);
  fuzz::require(date.size() == 10, "a date text is ten characters", date);
  if (serial >= 0 && serial <= fuzz::kLastDay) {
    fuzz::require(date == fuzz::walked_date(serial), "the date is the calendar's",
                  date + " against " + fuzz::walked_date(serial));
    std::string text = date;
    fuzz::require(serial == 0 || DATETODAYS(text) == serial, "DATETODAYS undoes DAYSTODATE", date);
  }

  const std::int32_t month = input.next_int32();
  const std::int32_t day = input.next_int32();
  const std::int32_t year = input.next_int32();
  std::string made = "earlier content";
  MAKEDATE(month, day, year, made);
  fuzz::require(made.size() >= 8 && made.size() <= 10,
                "a made date is two, two and four characters at most", made);
  return 0;
}

// Two date texts of any bytes (the input split at its first zero byte)
// through SPLITDATE, ISVALIDDATE and DATETODAYS (and the other readers of
// date text). For each text: the caller's text is normalised the same way by
// each reader; ISVALIDDATE accepts exactly the real dates from 1900 on, by an
// independent calendar; the serial day number of a valid date with a
// four-digit year lies from 1 to 2958464 and converts back to the same date;
// WEEKDAYNUMBER gives the weekday of the date that the serial day number
// names. For the two: DATEDIFF is the difference of their serial day numbers
// (DATETODAYS of each), wrapped to 32 bits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "calendar/calendar.hpp"
#include "fuzz_check.hpp"
#include "fuzz_clock.hpp"

namespace varnok::fuzz {
namespace {

bool leap(std::int64_t year) {
  return year % 400 == 0 || (year % 100 != 0 && year % 4 == 0);
}

bool real_date(std::int32_t month, std::int32_t day, std::int32_t year) {
  static constexpr std::int32_t kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || year < 1900 || day < 1) return false;
  return day <= kLengths[month - 1] + (month == 2 && leap(year) ? 1 : 0);
}

// The text as every reader leaves it: an empty one is today, "/" becomes "-".
std::string normalised(const std::string& text) {
  if (text.empty()) return kFixedToday;
  std::string result = text;
  for (char& byte : result) {
    if (byte == '/') byte = '-';
  }
  return result;
}

// The weekday of a date text mm-dd-yyyy, 1 for Sunday to 7 for Saturday, by
// the day count of a Gregorian year that starts in March.
std::int32_t weekday_of(const std::string& date) {
  static constexpr std::int32_t kMonthShift[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  const std::int32_t month = std::stoi(date.substr(0, 2));
  const std::int32_t day = std::stoi(date.substr(3, 2));
  const std::int32_t year = std::stoi(date.substr(6, 4)) - (month < 3 ? 1 : 0);
  return (year + year / 4 - year / 100 + year / 400 + kMonthShift[month - 1] + day) % 7 + 1;
}

std::string fields(std::int32_t month, std::int32_t day, std::int32_t year) {
  char text[48];
  std::snprintf(text, sizeof text, "%d %d %d", static_cast<int>(month), static_cast<int>(day),
                static_cast<int>(year));
  return text;
}

// The properties of one date text.
void check_text(const std::string& input) {
  const std::string expected_text = normalised(input);

  std::string text = input;
  std::int32_t month = 0, day = 0, year = 0;
  SPLITDATE(text, month, day, year);
  require(text == expected_text, "SPLITDATE normalises the caller's text", text);
  std::string again = text;
  std::int32_t month_again = 0, day_again = 0, year_again = 0;
  SPLITDATE(again, month_again, day_again, year_again);
  require(again == text && month_again == month && day_again == day && year_again == year,
          "a normalised text reads the same", fields(month, day, year));

  std::string checked = input;
  const std::int32_t valid = ISVALIDDATE(checked);
  require(checked == (input.empty() ? std::string() : expected_text),
          "ISVALIDDATE normalises all but the empty text", checked);
  require(valid == 0 || valid == -1, "ISVALIDDATE answers -1 or 0");
  require((valid == -1) == (!input.empty() && real_date(month, day, year)),
          "ISVALIDDATE accepts exactly the real dates from 1900 on", fields(month, day, year));

  std::string counted = input;
  const std::int32_t serial = DATETODAYS(counted);
  require(counted == expected_text, "DATETODAYS normalises the caller's text", counted);
  if (valid == -1 && year <= 9999) {
    require(serial >= 1 && serial <= 2958464, "a valid date has a serial day number",
            std::to_string(serial));
    char canonical[16];
    std::snprintf(canonical, sizeof canonical, "%02d-%02d-%04d", static_cast<int>(month),
                  static_cast<int>(day), static_cast<int>(year));
    require(DAYSTODATE(serial) == canonical, "the serial day number converts back to the date",
            DAYSTODATE(serial) + " for " + canonical);
  }

  std::string first = input;
  std::string second = input;
  require(DATEDIFF(first, second) == 0, "a date is 0 days from itself");
  require(first == expected_text && second == expected_text, "DATEDIFF normalises both texts");

  // Every serial day number from 1 to 2958464 names a real date, whether the
  // text was a valid date or not (02-30-2008 is 03-01-2008): its weekday by
  // an independent rule.
  std::string weekday_text = input;
  const std::int32_t weekday = WEEKDAYNUMBER(weekday_text);
  if (serial >= 1 && serial <= 2958464) {
    const std::string date = DAYSTODATE(serial);
    require(weekday == weekday_of(date), "the weekday is that of the serial day number's date",
            std::to_string(weekday) + " for " + date);
  }

  std::string month_text = input;
  const std::int32_t before = DAYSBEFOREMONTH(month_text);
  require(before >= 0 && before <= 367, "days before a month lie from 0 to 367",
          std::to_string(before));
}

}  // namespace
}  // namespace varnok::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnok;
  fuzz::Input input(data, size);
  const std::string first = input.until_zero();
  const std::string second = input.rest();
  fuzz::check_text(first);
  fuzz::check_text(second);

  // For two valid dates this is their distance in days, since each serial
  // day number was checked above to convert back to its date.
  std::string second_counted = second;
  std::string first_counted = first;
  const std::int64_t second_serial = DATETODAYS(second_counted);
  const std::int64_t first_serial = DATETODAYS(first_counted);
  const auto expected = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(static_cast<std::uint64_t>(first_serial - second_serial)));
  std::string first_text = first;
  std::string second_text = second;
  const std::int32_t difference = DATEDIFF(first_text, second_text);
  fuzz::require(difference == expected,
                "DATEDIFF is the difference of the serial day numbers of the two dates",
                std::to_string(difference) + " for " + first_counted + " less " + second_counted);
  return 0;
}

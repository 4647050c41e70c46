// The calendar engine: serial day numbers (day 1 is 01-01-1900) and date text.
#pragma once

#include <cstdint>
#include <string>

namespace varnok {

// ---------------------------------------------------------------- serial days

// The leap count of a Gregorian year: 1 for a leap year, 0 otherwise.
std::int32_t ISLEAPYEAR(std::int32_t year) noexcept;

// Days of a month in a common year (February is 28); 0 outside 1 to 12.
std::int32_t DAYSINMONTH(std::int32_t month) noexcept;

// Writes the date text month-day-year into `out`: two characters of month and
// day, four of year, after the two-digit-year rule (below 80 means 20xx, 80 to
// 99 means 19xx). Longer numbers lose their leading digits.
void MAKEDATE(std::int32_t month, std::int32_t day, std::int32_t year, std::string& out);

// The date text of a serial day number: 0 is 12-31-1899, 1 is 01-01-1900.
// A negative number is written as that day of January 1900 (-1 gives
// 01--1-1900); only the last four digits of a year are written.
std::string DAYSTODATE(std::int32_t serial);

// Writes the ten characters of DAYSTODATE(serial) to `out`, which must have
// room for them; no allocation. The converter's fast path.
void write_days_to_date(std::int32_t serial, char* out) noexcept;

}  // namespace varnok

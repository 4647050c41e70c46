/*
 * Checks ISLEAPYEAR, DAYSINMONTH, MAKEDATE and DAYSTODATE against listed cases and against a
 * literal walk from 1900, one year and then one month at a time. It then checks civil_from_serial
 * and serial_from_civil against that text and against a day-by-day walk. The literal walk is too
 * slow to reach distant serial numbers. RememberedWalk is therefore first shown equal to it on a
 * dense range and a random range, and then serves as the reference for millions of numbers and the
 * whole 32-bit range. One RememberedWalk is built on first use and shared by every test through
 * remembered_walk().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "calendar/calendar.hpp"

namespace varnok {
namespace {

// The month-by-month part of the walk: the date `remaining` days into `year`
// (day 0 is the last day of the year before).
std::string walked_date_in_year(std::int32_t year, std::int32_t remaining) {
  // Months are taken off while the remaining count exceeds their length, and February gains the
  // leap day. For 1900 and remaining 60, January leaves 29, February (28 days) leaves 1, and the
  // loop stops at March, giving 03-01-1900.
  std::int32_t month = 1;
  while (month <= 12) {
    const std::int32_t length = DAYSINMONTH(month) + (month == 2 ? ISLEAPYEAR(year) : 0);
    if (remaining <= length) break;
    remaining -= length;
    ++month;
  }
  std::string text;
  // Remaining 0 belongs to the year before. A negative remaining stops the loop at once and is
  // written as a negative day of January, so serial -1 gives 01--1-1900.
  if (remaining == 0) {
    MAKEDATE(12, 31, year - 1, text);
  } else {
    MAKEDATE(month, remaining, year, text);
  }
  return text;
}

// The year-by-year, month-by-month walk from 1900, written out literally; the
// closed form must give the same text for every serial day number.
std::string walked_days_to_date(std::int32_t serial) {
  std::int32_t remaining = serial;
  std::int32_t year = 1900;
  // Each pass strips one whole year, so the loop runs once per year past 1900. A negative serial,
  // or one below 365, takes no pass at all.
  while (remaining >= 365 + ISLEAPYEAR(year)) {
    remaining -= 365 + ISLEAPYEAR(year);
    ++year;
  }
  return walked_date_in_year(year, remaining);
}

TEST(IsLeapYear, FollowsTheGregorianRule) {
  struct Case {
    std::int32_t year;
    std::int32_t leap;
  };
  // The int32 extremes check that the rule still gives plain 0 or 1 at both ends of the range.
  // Year 0 and negative years follow the same divisibility rule as positive ones.
  for (const Case& c : {Case{1900, 0}, Case{2000, 1}, Case{2004, 1}, Case{2007, 0}, Case{2100, 0},
                        Case{0, 1}, Case{-4, 1}, Case{-100, 0}, Case{-400, 1}, Case{-1, 0},
                        Case{std::numeric_limits<std::int32_t>::min(), 1},
                        Case{std::numeric_limits<std::int32_t>::max(), 0}}) {
    EXPECT_EQ(ISLEAPYEAR(c.year), c.leap) << c.year;
  }
}

TEST(DaysInMonth, GivesTheCommonYearTableAndZeroOutside) {
  const std::int32_t lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (std::int32_t month = 1; month <= 12; ++month)
    EXPECT_EQ(DAYSINMONTH(month), lengths[month - 1]);
  for (const std::int32_t month : {0, 13, -1, std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::max()}) {
    EXPECT_EQ(DAYSINMONTH(month), 0) << month;
  }
}

TEST(MakeDate, WidensTwoDigitYearsAndKeepsTheLastDigits) {
  struct Case {
    std::int32_t month, day, year;
    const char* text;
  };
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  // The expected texts fix how years outside four digits, and months and days outside two, come
  // out, down to the int32 extremes. Any change to the widening or cutting shows up here.
  for (const Case& c : {
           Case{3, 7, 8, "03-07-2008"},
           Case{12, 31, 99, "12-31-1999"},
           Case{1, 1, 79, "01-01-2079"},
           Case{1, 1, 80, "01-01-1980"},
           Case{1, 1, 100, "01-01-0100"},
           Case{1, 1, -5, "01-01-1995"},
           Case{123, 1, 2008, "23-01-2008"},
           Case{1, 1, 12345, "01-01-2345"},
           Case{-1, -5, 2008, "-1--5-2008"},
           Case{-12, -123, 2008, "12-23-2008"},
           Case{0, 0, 0, "00-00-2000"},
           Case{kMin, kMin, kMin, "48-48-1648"},
           Case{kMax, kMax, kMax, "47-47-3647"},
           Case{1, 1, -3000, "01-01-1000"},
       }) {
    // Starting from other content shows that MAKEDATE replaces the string rather than appending to
    // it.
    std::string text = "previous content";
    MAKEDATE(c.month, c.day, c.year, text);
    EXPECT_EQ(text, c.text) << c.month << " " << c.day << " " << c.year;
  }
}

TEST(DaysToDate, GivesTheListedDates) {
  struct Case {
    std::int32_t serial;
    const char* text;
  };
  for (const Case& c : {
           // Serial 60 is 03-01-1900, so 02-29-1900 never appears. Serial 1826 ends 1904, the
           // first leap year of the walk. Serial 2958465 falls in year 10000, which keeps its last
           // four digits.
           Case{0, "12-31-1899"},
           Case{1, "01-01-1900"},
           Case{59, "02-28-1900"},
           Case{60, "03-01-1900"},
           Case{365, "12-31-1900"},
           Case{366, "01-01-1901"},
           Case{1519, "02-28-1904"},
           Case{1520, "02-29-1904"},
           Case{1521, "03-01-1904"},
           Case{1825, "12-30-1904"},
           Case{1826, "12-31-1904"},
           Case{36525, "01-01-2000"},
           Case{36584, "02-29-2000"},
           Case{39506, "02-29-2008"},
           Case{39812, "12-31-2008"},
           Case{2958464, "12-31-9999"},
           Case{2958465, "01-01-0000"},
           Case{-1, "01--1-1900"},
           Case{-5, "01--5-1900"},
           Case{-10, "01-10-1900"},
           Case{std::numeric_limits<std::int32_t>::min(), "01-48-1900"},
       }) {
    EXPECT_EQ(DAYSTODATE(c.serial), c.text) << c.serial;
  }
}

// The same walk with the year step remembered: the serial day number on which
// each year's walk starts, found by walking the years once. It lets the
// comparison cover millions of numbers and the far end of the 32-bit range.
class RememberedWalk {
 public:
  // Starts are kept in 64 bits because the running sum passes the int32 maximum on the last step.
  // The loop stops only once a start exceeds that maximum, so every non-negative int32 has a start
  // at or below it.
  RememberedWalk() {
    std::int64_t start = 0;
    for (std::int32_t year = 1900; start <= std::numeric_limits<std::int32_t>::max(); ++year) {
      year_starts_.push_back(start);
      start += 365 + ISLEAPYEAR(year);
    }
  }

  std::string days_to_date(std::int32_t serial) const {
    // Numbers below 365 take no year step in the literal walk anyway. Negative numbers have no
    // start at or below them: upper_bound would return begin, and stepping back would leave the
    // vector.
    if (serial < 365) return walked_days_to_date(serial);
    // The last year whose walk starts at or before the number.
    const auto found = std::upper_bound(year_starts_.begin(), year_starts_.end(), serial) - 1;
    const auto year = static_cast<std::int32_t>(1900 + (found - year_starts_.begin()));
    return walked_date_in_year(year, static_cast<std::int32_t>(serial - *found));
  }

 private:
  std::vector<std::int64_t> year_starts_;
};

const RememberedWalk& remembered_walk() {
  static const RememberedWalk walk;
  return walk;
}

// The dense range covers every day into 2009, and the random draws reach past year 10000. This
// checks the remembered walk before the later tests rely on it, and the fixed seed gives the same
// draws on every run.
TEST(DaysToDate, RememberedWalkEqualsTheLiteralWalk) {
  std::mt19937 random(1900);
  std::uniform_int_distribution<std::int32_t> some(-1000, 4000000);
  for (std::int32_t serial = -1000; serial <= 40000; ++serial) {
    ASSERT_EQ(remembered_walk().days_to_date(serial), walked_days_to_date(serial)) << serial;
  }
  for (int i = 0; i < 2000; ++i) {
    const std::int32_t serial = some(random);
    ASSERT_EQ(remembered_walk().days_to_date(serial), walked_days_to_date(serial)) << serial;
  }
}

TEST(DaysToDate, EqualsTheWalkOnEveryNumberFromMinus100000To3100000) {
  for (std::int32_t serial = -100000; serial <= 3100000; ++serial) {
    // ASSERT stops at the first mismatch, so a broken conversion reports one serial instead of
    // millions of failures.
    ASSERT_EQ(DAYSTODATE(serial), remembered_walk().days_to_date(serial)) << serial;
  }
}

TEST(DaysToDate, EqualsTheWalkOnBothSidesOfThe32BitPath) {
  // Below about a billion the conversion divides in 32 bits. Its scaled count
  // 4 * (serial + 693900) + 3 (693900 days from 03-01-0000 to 12-31-1899)
  // reaches 2^32 - 1 at 1,073,047,923 (06-05-2939805); one day later it
  // needs 33 bits, and a 32-bit division there would wrap to year 0.
  constexpr std::int32_t kLargestNarrow = 1073047923;
  // The year is 2939805, but the text keeps only its last four digits, as MAKEDATE does.
  EXPECT_EQ(DAYSTODATE(kLargestNarrow), "06-05-9805");
  EXPECT_EQ(DAYSTODATE(kLargestNarrow + 1), "06-06-9805");
  for (std::int32_t serial = kLargestNarrow - 3000; serial <= kLargestNarrow + 3000; ++serial) {
    ASSERT_EQ(DAYSTODATE(serial), remembered_walk().days_to_date(serial)) << serial;
  }
}

TEST(DaysToDate, EqualsTheWalkAcrossTheWholeRange) {
  std::mt19937 random(20081225);
  std::uniform_int_distribution<std::int32_t> any(std::numeric_limits<std::int32_t>::min(),
                                                  std::numeric_limits<std::int32_t>::max());
  // The two largest values are added by hand because uniform draws would seldom hit the top of the
  // range.
  std::vector<std::int32_t> samples = {std::numeric_limits<std::int32_t>::max(),
                                       std::numeric_limits<std::int32_t>::max() - 1};
  for (int i = 0; i < 300000; ++i) samples.push_back(any(random));
  for (const std::int32_t serial : samples) {
    ASSERT_EQ(DAYSTODATE(serial), remembered_walk().days_to_date(serial)) << serial;
  }
}

// The date as numbers: the same dates as the text from 1900 on, a plain
// day-by-day walk before it down to 03-01-0000, and serial_from_civil the
// inverse everywhere.
TEST(CivilFromSerial, GivesTheListedDatesAndTheTextsDates) {
  const struct {
    std::int32_t serial;
    CivilDate date;
  } listed[] = {{1, {1900, 1, 1}},        {0, {1899, 12, 31}},
                {-1, {1899, 12, 30}},     {60, {1900, 3, 1}},
                {36525, {2000, 1, 1}},    {39082, {2007, 1, 1}},
                {65534, {2079, 6, 4}},    {kSmallestCivilSerial, {0, 3, 1}},
                {2958464, {9999, 12, 31}}};
  for (const auto& [serial, date] : listed) {
    const CivilDate got = civil_from_serial(serial);
    EXPECT_EQ(got.year, date.year) << serial;
    EXPECT_EQ(got.month, date.month) << serial;
    EXPECT_EQ(got.day, date.day) << serial;
    // Each listed date must also map back to its serial, so the table checks both directions.
    EXPECT_EQ(serial_from_civil(date), serial) << serial;
  }
  // Taking every seventh number keeps the MAKEDATE comparison to about 430,000 dates while still
  // reaching past year 10000.
  for (std::int32_t serial = 0; serial <= 3000000; serial += 7) {
    const CivilDate date = civil_from_serial(serial);
    std::string text;
    MAKEDATE(date.month, date.day, date.year, text);
    ASSERT_EQ(text, DAYSTODATE(serial)) << serial;
  }
}

TEST(CivilFromSerial, WalksDayByDayBefore1900AndRoundTripsEverywhere) {
  // The expected date starts at the date of the smallest serial and is advanced by hand with
  // month_length. This covers year 0 and every leap rule before 1900 without using the functions
  // under test.
  CivilDate expected{0, 3, 1};
  for (std::int32_t serial = kSmallestCivilSerial; serial <= 100000; ++serial) {
    const CivilDate date = civil_from_serial(serial);
    ASSERT_TRUE(date.year == expected.year && date.month == expected.month &&
                date.day == expected.day)
        << serial;
    ASSERT_EQ(serial_from_civil(date), serial) << serial;
    if (++expected.day > month_length(expected.month, expected.year)) {
      expected.day = 1;
      if (++expected.month > 12) {
        expected.month = 1;
        ++expected.year;
      }
    }
  }
  std::mt19937 random(1752);
  std::uniform_int_distribution<std::int32_t> any(0, std::numeric_limits<std::int32_t>::max());
  for (int i = 0; i < 100000; ++i) {
    const std::int32_t serial = any(random);
    ASSERT_EQ(serial_from_civil(civil_from_serial(serial)), serial) << serial;
  }
  // A number below the smallest maps to a date whose serial is the smallest, so such inputs come
  // back clamped.
  EXPECT_EQ(serial_from_civil(civil_from_serial(kSmallestCivilSerial - 5)), kSmallestCivilSerial);
}

TEST(MonthLength, AddsTheLeapDayToFebruaryOnly) {
  EXPECT_EQ(month_length(2, 2024), 29);
  EXPECT_EQ(month_length(2, 1900), 28);
  EXPECT_EQ(month_length(2, 2000), 29);
  EXPECT_EQ(month_length(3, 2024), 31);
  EXPECT_EQ(month_length(4, 2023), 30);
  EXPECT_EQ(month_length(13, 2024), 0);
  // Months outside 1 to 12 give 0, as DAYSINMONTH does.
  EXPECT_EQ(month_length(0, 2024), 0);
}

}  // namespace
}  // namespace varnok

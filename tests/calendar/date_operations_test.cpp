// DATETODAYS, DATEMATH, DATEDIFF, WEEKDAYNUMBER and DAYSBEFOREMONTH on date
// text: the listed dates, unchecked months and days, dates before 1900, texts
// that hold no date, the 32-bit wrap-around, every pair of dates around
// February, and the caller's text.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "calendar/calendar.hpp"
#include "fixed_clock.hpp"

namespace varnok {
namespace {

using namespace std::string_literals;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

class DateOperationsTest : public test::FixedClockTest {};  // today is 07-04-2024

struct DaysCase {
  std::string text;
  std::int32_t serial;
};

TEST_F(DateOperationsTest, DateToDaysCountsFrom1900WithoutCheckingMonthOrDay) {
  const DaysCase cases[] = {
      {"01-01-1900", 1},
      {"03-01-1900", 60},
      {"2/29/08", 39506},
      {"12-31-2008", 39812},
      {"01-01-2000", 36525},
      {"12-31-9999", 2958464},
      {"07", 36706},  // month 7, day 0, year 2000: 06-30-2000
      {"", 45476},    // today
      // Before 1900, whatever month and day.
      {"12-31-1899", 0},
      {"13-40-1899", 0},
      {"1-5-100", 0},
      // Unchecked months and days.
      {"02-30-2008", 39507},
      {"01-00-2008", 39446},
      {"00-15-2008", 39461},
      {"-1-15-2008", 42004},  // an empty month, day 1, year 15: 01-01-2015
      {"13-01-2008", 39814},
      {"14-01-2008", 39448},
      // Texts that hold no date.
      {std::string(10000, '/'), 36524},
      {"&HFFFFFFFF", 36524},
      {"\xFF\xFE\xFD", 36524},
      {"12\0-25-2008"s, 39806},
      // Year fields beyond 32 bits or negative widen twice and skip the 1900
      // test; a year field of 2^31 - 1 wraps the sum.
      {"1-1-&HFFFFF830", 36525},
      {"3-1-1e10", 61},
      {"1e9-1e9-1e9", 1169585880},
      {"1-2147483647-2008", -2147444203},
      {"12-31-2147483647", -1627412824},
  };
  for (const DaysCase& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(DATETODAYS(text), c.serial) << c.text.substr(0, 20);
  }
}

TEST_F(DateOperationsTest, DateToDaysInvertsDaysToDateOverTheFourDigitYears) {
  for (std::int32_t serial = 0; serial <= 2958464; ++serial) {
    std::string text = DAYSTODATE(serial);
    ASSERT_EQ(DATETODAYS(text), serial) << text;
  }
}

struct MathCase {
  std::string text;
  std::int32_t days;
  std::string result;
};

TEST_F(DateOperationsTest, DateMathShiftsTheDate) {
  const MathCase cases[] = {
      {"02-28-2008", 1, "02-29-2008"},
      {"03-01-2008", -1, "02-29-2008"},
      {"12-31-2008", 1, "01-01-2009"},
      {"12/25/2008", 7, "01-01-2009"},
      {"1-1-8", -1, "12-31-2007"},
      {"2/29/08", 1, "03-01-2008"},
      {"01-31-2008", 30, "03-01-2008"},
      {"02-28-2100", 1, "03-01-2100"},
      {"", 0, "07-04-2024"},
      {"", -366, "07-04-2023"},
      // Not a valid date: the arithmetic runs on.
      {"02-30-2008", 0, "03-01-2008"},
      {"00-15-2008", 0, "01-15-2008"},
      {"13-01-2008", 0, "01-02-2009"},
      {"13-01-2007", 0, "01-02-2008"},
      {"14-01-2008", 0, "01-02-2008"},
      // Below the range: a date before 1900 counts as 12-31-1899.
      {"01-01-1850", 5, "01-05-1900"},
      {"12-31-1899", 0, "12-31-1899"},
      {"01-01-1900", -1, "12-31-1899"},
      {"01-01-1900", -2, "01--1-1900"},
      // Past four year digits, and the 32-bit wrap-around of the sum.
      {"12-31-9999", 1, "01-01-0000"},
      {"12-31-9999", kMax, "01-85-1900"},
      {"01-01-1900", kMin, "01-47-1900"},
      {"1e9-1e9-1e9", 0, "05-17-4117"},
      // Texts that hold no date.
      {std::string(10000, '/'), 0, "12-31-1999"},
      {"&HFFFFFFFF", 1, "01-01-2000"},
      {"\x80\x81\x82-\x83", 0, "12-31-1999"},
      {"\0\0"s, 1, "01-01-2000"},
  };
  for (const MathCase& c : cases) {
    EXPECT_EQ(DATEMATH(c.text, c.days), c.result) << c.text.substr(0, 20) << " " << c.days;
  }
}

struct DiffCase {
  std::string first, second;
  std::int32_t difference;
};

TEST_F(DateOperationsTest, DateDiffIsTheFirstMinusTheSecond) {
  const DiffCase cases[] = {
      {"03-01-2008", "02-28-2008", 2},
      {"02-28-2008", "03-01-2008", -2},
      {"01-01-2009", "01-01-2008", 366},
      {"01-01-1900", "12-31-1899", 1},
      {"12-31-1899", "01-01-1800", 0},
      {"", "07-04-2023", 366},
      {"12-31-9999", "01-01-1900", 2958463},
      // 2^31 - 1 minus -1 wraps to -2^31.
      {"1-2147483647-1900", "1-&HFFFFFFFF-1900", kMin},
      {"1-&H80000000-1900", "1-1-1900", kMax},
  };
  for (const DiffCase& c : cases) {
    std::string first = c.first;
    std::string second = c.second;
    EXPECT_EQ(DATEDIFF(first, second), c.difference) << c.first << " " << c.second;
  }
}

TEST_F(DateOperationsTest, DateDiffBetweenFebruaryDates) {
  // Both dates in February, of leap and common years (1900 and 2100 are
  // common, 2000 is leap), in the same February and in different ones.
  const DiffCase cases[] = {
      {"02-29-2008", "02-01-2008", 28},  {"02-01-2008", "02-29-2008", -28},
      {"02-28-2008", "02-27-2008", 1},   {"02-28-2007", "02-01-2007", 27},
      {"02-02-1900", "02-01-1900", 1},   {"02-28-1900", "02-01-1900", 27},
      {"02-29-2000", "02-28-2000", 1},   {"02-28-2100", "02-01-2100", 27},
      {"02-01-2009", "02-28-2008", 339}, {"02-28-2009", "02-29-2008", 365},
      {"02-29-2008", "02-28-2007", 366}, {"2/29/08", "2/1/08", 28},
      {"02-15-2008", "02-15-2008", 0},
  };
  for (const DiffCase& c : cases) {
    std::string first = c.first;
    std::string second = c.second;
    EXPECT_EQ(DATEDIFF(first, second), c.difference) << c.first << " " << c.second;
  }
}

TEST_F(DateOperationsTest, DateDiffIsTheDifferenceOfTheSerialDaysAroundFebruary) {
  // Every pair of dates from 01-20 to 03-10 of leap and common years, each
  // date made by DAYSTODATE from its serial day number: the difference is
  // that of the serial numbers, and that of DATETODAYS of each date.
  std::vector<std::int32_t> serials;
  for (const char* year : {"1900", "1999", "2000", "2007", "2008", "2100", "9999"}) {
    std::string start = std::string("01-20-") + year;
    const std::int32_t first = DATETODAYS(start);
    for (std::int32_t serial = first; serial < first + 50; ++serial) serials.push_back(serial);
  }
  for (const std::int32_t a : serials) {
    for (const std::int32_t b : serials) {
      std::string first = DAYSTODATE(a);
      std::string second = DAYSTODATE(b);
      std::string first_again = first;
      std::string second_again = second;
      const std::int32_t difference = DATEDIFF(first, second);
      ASSERT_EQ(difference, a - b) << first << " " << second;
      ASSERT_EQ(difference, DATETODAYS(first_again) - DATETODAYS(second_again))
          << first << " " << second;
    }
  }
}

TEST_F(DateOperationsTest, DateDiffReadsTheSecondTextFirst) {
  // Each reading of the clock is a day later than the one before.
  clock_readings = {platform::LocalTime{2024, 7, 4, 23, 59, 59},
                    platform::LocalTime{2024, 7, 5, 0, 0, 0}};
  std::string first;
  std::string second;
  EXPECT_EQ(DATEDIFF(first, second), 1);
  EXPECT_EQ(second, "07-04-2024");
  EXPECT_EQ(first, "07-05-2024");
}

TEST_F(DateOperationsTest, WeekdayNumberCountsFromSunday) {
  const DaysCase cases[] = {
      {"01-01-1900", 2},        {"01-07-1900", 1},
      {"01-01-2000", 7},        {"03-07-2008", 6},
      {"12-25-2008", 5},        {"12-31-1899", 1},
      {"01-01-1800", 1},        {"", 5},
      {"2/29/08", 6},           {"12-31-9999", 6},
      {"1-&HFFFFFFFF-1900", 0}, {"1-&H80000000-1900", -1},
      {"1-2147483647-1900", 2},
  };
  for (const DaysCase& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(WEEKDAYNUMBER(text), c.serial) << c.text;
  }
}

TEST_F(DateOperationsTest, DaysBeforeMonthTakesTheYearAsRead) {
  const DaysCase cases[] = {
      {"01-31-2008", 0},
      {"02-10-2008", 31},
      {"03-15-2008", 60},
      {"03-15-2007", 59},
      {"12-01-2008", 335},
      {"12-01-2007", 334},
      {"03-15-1800", 59},
      {"03-15-1600", 60},
      {"13-01-2008", 367},
      {"13-01-2007", 366},
      {"14-01-2008", 1},
      {"14-01-2007", 0},
      {"00-01-2008", 0},
      {"&HFFFFFFFF", 0},
      {"3-1-1e10", 60},
      {"", 182},
      {"3", 60},
      {"1e9-1-2008", 1},
      {std::string(10000, '/'), 0},
  };
  for (const DaysCase& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(DAYSBEFOREMONTH(text), c.serial) << c.text.substr(0, 20);
  }
}

TEST_F(DateOperationsTest, EveryOperationNormalisesTheCallersText) {
  const std::function<void(std::string&)> operations[] = {
      [](std::string& text) { DATETODAYS(text); },
      [](std::string& text) { WEEKDAYNUMBER(text); },
      [](std::string& text) { DAYSBEFOREMONTH(text); },
      [](std::string& text) { ISVALIDDATE(text); },
      [](std::string& text) {
        std::string other = "1/1/2000";
        DATEDIFF(text, other);
        EXPECT_EQ(other, "1-1-2000");
      },
      [](std::string& text) {
        std::string other = "1/1/2000";
        DATEDIFF(other, text);
        EXPECT_EQ(other, "1-1-2000");
      },
  };
  for (std::size_t i = 0; i < std::size(operations); ++i) {
    std::string text = "2/29/08";
    operations[i](text);
    EXPECT_EQ(text, "2-29-08") << "operation " << i;
    text = "//";
    operations[i](text);
    EXPECT_EQ(text, "--") << "operation " << i;
    text.clear();
    operations[i](text);
    // ISVALIDDATE alone leaves an empty text empty.
    EXPECT_EQ(text, i == 3 ? "" : "07-04-2024") << "operation " << i;
  }
}

}  // namespace
}  // namespace varnok

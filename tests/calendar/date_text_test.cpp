// SPLITDATE and ISVALIDDATE: the numbers read from date text, and what the
// caller's own text holds afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "calendar/calendar.hpp"
#include "fixed_clock.hpp"

namespace varnok {
namespace {

using namespace std::string_literals;

// One row of SPLITDATE's table: the text passed in, the month, day and year expected back, and
// what the caller's string must hold afterwards, where each '/' has become '-' and everything else
// is left as it was.
struct SplitCase {
  std::string text;
  std::int32_t month, day, year;
  std::string normalised;
};

class SplitDateTest : public test::FixedClockTest {};

TEST_F(SplitDateTest, ReadsMonthDayAndYearAndNormalisesTheCallersText) {
  const SplitCase cases[] = {
      {"12-25-2008", 12, 25, 2008, "12-25-2008"},
      {"2/29/08", 2, 29, 2008, "2-29-08"},
      {"01/02-2008", 1, 2, 2008, "01-02-2008"},
      // Two-digit years, and years that are used as they stand.
      {"1-5-79", 1, 5, 2079, "1-5-79"},
      {"1-5-80", 1, 5, 1980, "1-5-80"},
      {"1-5-99", 1, 5, 1999, "1-5-99"},
      {"1-5-0", 1, 5, 2000, "1-5-0"},
      {"1-5-100", 1, 5, 100, "1-5-100"},
      {"1-5-1899", 1, 5, 1899, "1-5-1899"},
      // Missing, empty and extra fields.
      {"7", 7, 0, 2000, "7"},
      {"1-2-3-4", 1, 2, 2003, "1-2-3-4"},
      {"-5", 0, 5, 2000, "-5"},
      {"1--2008", 1, 0, 2008, "1--2008"},
      {"   ", 0, 0, 2000, "   "},
      // Fractions are rounded down; the point is no separator.
      {"12.9-1.5-2008", 12, 1, 2008, "12.9-1.5-2008"},
      {"1.5.2008", 1, 0, 2000, "1.5.2008"},
      // Characters after a field's number are ignored; none read 0.
      {"Jan-5-2008", 0, 5, 2008, "Jan-5-2008"},
      {"1x-1y-2008z", 1, 1, 2008, "1x-1y-2008z"},
      {" 3 - 7 - 2008", 3, 7, 2008, " 3 - 7 - 2008"},
      // A year field that is negative or beyond 32 bits is widened to a year
      // below 100 or far below 0.
      {"1-1-&HFFFFFFFF", 1, 1, 1999, "1-1-&HFFFFFFFF"},
      {"1-1-&HFFFFF830", 1, 1, 0, "1-1-&HFFFFF830"},
      {"1-1-1e10", 1, 1, -2147481648, "1-1-1e10"},
      {"1-1-2147483647", 1, 1, 2147483647, "1-1-2147483647"},
  };
  for (const SplitCase& c : cases) {
    std::string text = c.text;
    // Seeding every output with -7 shows that each field is written even when the text lacks it.
    // For example, "7" must give day 0 and year 2000, not leave -7 behind.
    std::int32_t month = -7, day = -7, year = -7;
    SPLITDATE(text, month, day, year);
    EXPECT_EQ(month, c.month) << c.text;
    EXPECT_EQ(day, c.day) << c.text;
    EXPECT_EQ(year, c.year) << c.text;
    EXPECT_EQ(text, c.normalised) << c.text;
  }
  // None of the rows above is empty, so across the whole table the fixture's clock counter must
  // stay at zero.
  EXPECT_EQ(clock_reads, 0u) << "only an empty text reads the clock";
}

TEST_F(SplitDateTest, TextsThatHoldNoDateStillGiveNumbers) {
  // These texts hold no real date, yet SPLITDATE still gives numbers. Ten thousand slashes read as
  // 0, 0 and 2000 and all turn to dashes. A NUL inside the text does not end it, and bytes above
  // 0x7F pass through unchanged.
  const SplitCase cases[] = {
      {std::string(10000, '/'), 0, 0, 2000, std::string(10000, '-')},
      {"1e9-1e9-1e9", 1000000000, 1000000000, 1000000000, "1e9-1e9-1e9"},
      {"&HFFFFFFFF", -1, 0, 2000, "&HFFFFFFFF"},
      {"\xFF\x80/\xE9/2008", 0, 0, 2008, "\xFF\x80-\xE9-2008"},
      {"\x80\x31-2-2008", 0, 2, 2008, "\x80\x31-2-2008"},
      {"12\0/25/2008"s, 12, 25, 2008, "12\0-25-2008"s},
      {"\0"s
       "12/25/2008",
       0, 25, 2008,
       "\0"s
       "12-25-2008"},
      {"\0\0\0"s, 0, 0, 2000, "\0\0\0"s},
      {"1e9999-1e-9999", -2147483648, 1, 9999, "1e9999-1e-9999"},
      {"&H-&H-&H", 0, 0, 2000, "&H-&H-&H"},
      {"\r7-\t7-\n7", 0, 7, 2007, "\r7-\t7-\n7"},
  };
  for (const SplitCase& c : cases) {
    std::string text = c.text;
    std::int32_t month = -7, day = -7, year = -7;
    SPLITDATE(text, month, day, year);
    // Cutting the echoed text to 20 characters keeps a failure message short for the row of ten
    // thousand slashes.
    EXPECT_EQ(month, c.month) << c.text.substr(0, 20);
    EXPECT_EQ(day, c.day) << c.text.substr(0, 20);
    EXPECT_EQ(year, c.year) << c.text.substr(0, 20);
    EXPECT_EQ(text, c.normalised) << c.text.substr(0, 20);
  }
}

TEST_F(SplitDateTest, AnEmptyTextBecomesTodaysDateTextFromOneReadingOfTheClock) {
  // The two readings fall on different dates. Expecting only the first one's month, day and year,
  // with one clock read, shows that the text and all three numbers come from a single reading.
  clock_readings = {platform::LocalTime{2008, 2, 9, 23, 59, 59},
                    platform::LocalTime{2031, 12, 31, 0, 0, 0}};
  std::string text;
  std::int32_t month = 0, day = 0, year = 0;
  SPLITDATE(text, month, day, year);
  EXPECT_EQ(text, "02-09-2008");
  EXPECT_EQ(month, 2);
  EXPECT_EQ(day, 9);
  EXPECT_EQ(year, 2008);
  EXPECT_EQ(clock_reads, 1u);
}

// One row of ISVALIDDATE's table. The result is -1 for a date that is accepted and 0 otherwise,
// and the caller's text is normalised either way.
struct ValidCase {
  std::string text;
  std::int32_t result;
  std::string normalised;
};

class IsValidDateTest : public test::FixedClockTest {};

// 02-29-1900 gives 0 because 1900 is not a leap year. "1-1-0" passes because a two-digit year 0
// widens to 2000. "1-1-100" fails because year 100 is kept as it stands and is below 1900.
TEST_F(IsValidDateTest, AcceptsRealDatesFrom1900On) {
  const ValidCase cases[] = {
      {"02-29-2008", -1, "02-29-2008"},
      {"02-29-2000", -1, "02-29-2000"},
      {"02-29-1900", 0, "02-29-1900"},
      {"02-28-1900", -1, "02-28-1900"},
      {"02-29-2007", 0, "02-29-2007"},
      {"04-30-2008", -1, "04-30-2008"},
      {"04-31-2008", 0, "04-31-2008"},
      {"12-31-2008", -1, "12-31-2008"},
      {"12-32-2008", 0, "12-32-2008"},
      {"13-01-2008", 0, "13-01-2008"},
      {"00-10-2008", 0, "00-10-2008"},
      {"01-00-2008", 0, "01-00-2008"},
      {"01-01-1900", -1, "01-01-1900"},
      {"12-31-1899", 0, "12-31-1899"},
      {"1-1-0", -1, "1-1-0"},
      {"1-1-99999", -1, "1-1-99999"},
      {"1-1-100", 0, "1-1-100"},
      {"2/29/2004", -1, "2-29-2004"},
      {"1x-1y-2008z", -1, "1x-1y-2008z"},
      {"1-1-&HFFFFFFFF", -1, "1-1-&HFFFFFFFF"},
      {"1-1-1e10", 0, "1-1-1e10"},
      {"1-1-2147483647", -1, "1-1-2147483647"},
      {"   ", 0, "   "},
      {std::string(10000, '/'), 0, std::string(10000, '-')},
      {"\0"s, 0, "\0"s},
      {"1e9-1e9-1e9", 0, "1e9-1e9-1e9"},
  };
  for (const ValidCase& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(ISVALIDDATE(text), c.result) << c.text.substr(0, 20);
    EXPECT_EQ(text, c.normalised) << c.text.substr(0, 20);
  }
}

// Unlike SPLITDATE, ISVALIDDATE does not fill an empty text with today's date. The text stays
// empty, the result is 0 and the clock is never read.
TEST_F(IsValidDateTest, AnEmptyTextIsNotValidAndStaysEmpty) {
  std::string text;
  EXPECT_EQ(ISVALIDDATE(text), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(clock_reads, 0u);
}

}  // namespace
}  // namespace varnok

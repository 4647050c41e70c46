/*
 * Tests the time-of-day routines. SPLITTIME reads a text into hour, minute and second, MAKETIME12,
 * MAKETIME24 and SECONDSTOTIME write texts, TIMETOSECONDS and TIMEDIFF reduce texts to second
 * counts, and NOWTIME12 reads the clock. The fixture pins the clock, so that routines which fill
 * an empty text with the current time give known numbers. Round-trip loops check that written
 * texts read back to the values that made them. The arithmetic cases pin 32-bit wraparound, since
 * no range is enforced.
 */
#include "time_of_day/time_of_day.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "fixed_clock.hpp"
#include "platform/clock.hpp"

namespace varnok {
namespace {

// The 32-bit extremes, used to pin how parsing and the second arithmetic wrap.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// Only the time fields vary; every reading shares one fixed date.
platform::LocalTime at(std::int32_t hour, std::int32_t minute, std::int32_t second) {
  return platform::LocalTime{2008, 3, 7, hour, minute, second};
}

// Fixture whose clock starts each test at 13:45:07; the tests also read and set the base's
// clock_reads and clock_readings.
class TimeOfDayTest : public test::FixedClockTest {
 protected:
  void SetUp() override {
    FixedClockTest::SetUp();
    // Empty-text cases expect this time, e.g. TIMETOSECONDS gives 13*3600 + 45*60 + 7 = 49507.
    set_clock(13, 45, 7);
  }

  // Hides the base's set_clock with an hour, minute and second form; the date comes from at().
  static void set_clock(std::int32_t hour, std::int32_t minute, std::int32_t second) {
    FixedClockTest::set_clock(at(hour, minute, second));
  }
};

// ---------------------------------------------------------------- SPLITTIME

TEST_F(TimeOfDayTest, SplitTimeReadsTheFixedPlacesAndTheMarks) {
  struct Case {
    std::string text;
    std::int32_t hour, minute, second;
  };
  // Reading is positional: the hour is the leading number, the minute is characters 4-5 and the
  // second runs from character 7. A trailing a or p, in either case, then adjusts the hour: "07:30
  // PM" reads 7 and adds 12 to give 19, while "12:00:00a" maps 12 to 0.
  const Case cases[] = {
      // 24-hour texts
      {"07:30:00", 7, 30, 0},
      {"13:45:07", 13, 45, 7},
      {"00:00:00", 0, 0, 0},
      {"23:59:59", 23, 59, 59},
      {"12:30", 12, 30, 0},  // six characters: no seconds part
      {"7:30:00", 7, 0, 0},  // characters 4 and 5 are "0:", the seconds part is "0"
      {"7.5", 8, 0, 0},      // halves round to the even hour
      {"8.5", 8, 0, 0},
      {"25:75:99", 25, 75, 99},  // no range is enforced
      {"00:00:123456", 0, 0, 123456},
      {"2147483647", kMax, 74, 3647},  // hour: the whole number; minute 4-5; second 7 on
      {"9e9:00:00", kMin, 0, 0},       // an hour beyond 32 bits reads as the lowest int
      // 12-hour texts as written, and looser forms
      {"09:05:07a", 9, 5, 7},
      {"11:59:59a", 11, 59, 59},
      {"12:00:00a", 0, 0, 0},
      {"12:30:05a", 0, 30, 5},
      {"12:00:00p", 12, 0, 0},
      {"01:00:00p", 13, 0, 0},
      {"11:59:59p", 23, 59, 59},
      {"11:59:59P", 23, 59, 59},
      {"12:15:00A", 0, 15, 0},
      {"07:30 PM", 19, 30, 0},
      {"7:30 PM", 19, 0, 0},  // a one-digit hour: the minute is read from "0 "
      {"12:15 am", 0, 15, 0},
      {"12:30p", 12, 30, 0},
      {"07p", 19, 0, 0},
      {"13:00:00p", 13, 0, 0},  // already an afternoon hour
      {"-1:00:00a", -1, 0, 0},
      {"10:00:00a", 10, 0, 0},   // a morning mark only changes hour 12
      {"12:00:00ap", 12, 0, 0},  // the afternoon mark wins
      // texts that hold no time
      {"noon", 0, 0, 0},
      {"abc", 0, 0, 0},
      {"  ", 0, 0, 0},
      {std::string("\0\0:\0\0:\0\0", 8), 0, 0, 0},
      {"\r7:30:00", 0, 30, 0},  // a carriage return is not skipped
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    // The -99 seeds show that every field is written, even when the text holds no time.
    std::int32_t hour = -99, minute = -99, second = -99;
    SPLITTIME(text, hour, minute, second);
    EXPECT_EQ(hour, c.hour) << c.text;
    EXPECT_EQ(minute, c.minute) << c.text;
    EXPECT_EQ(second, c.second) << c.text;
    EXPECT_EQ(text, c.text) << "a text that is not empty stays as it was";
  }
}

// An empty text is also written back, as the 24-hour clock text.
TEST_F(TimeOfDayTest, SplitTimeFillsAnEmptyTextWithTheCurrentTime) {
  std::string text;
  std::int32_t hour = 0, minute = 0, second = 0;
  SPLITTIME(text, hour, minute, second);
  EXPECT_EQ(text, "13:45:07");
  EXPECT_EQ(hour, 13);
  EXPECT_EQ(minute, 45);
  EXPECT_EQ(second, 7);
}

// ---------------------------------------------------------------- writing

TEST(MakeTime, WritesTwelveAndTwentyFourHourTexts) {
  struct Case {
    std::int32_t hour, minute, second;
    const char* text12;
    const char* text24;
  };
  // Each 12-hour field keeps only the last two characters of its number. Hour 100 becomes 100 - 12
  // = 88, minute 123 gives "23" and -10 gives "10". The 24-hour form writes the whole number, with
  // two digits after any minus sign.
  const Case cases[] = {
      {0, 0, 0, "00:00:00a", "00:00:00"},
      {9, 5, 7, "09:05:07a", "09:05:07"},
      {11, 59, 59, "11:59:59a", "11:59:59"},
      {12, 0, 0, "12:00:00p", "12:00:00"},
      {13, 0, 0, "01:00:00p", "13:00:00"},
      {23, 59, 59, "11:59:59p", "23:59:59"},
      {24, 0, 0, "12:00:00p", "24:00:00"},
      {100, 0, 0, "88:00:00p", "100:00:00"},
      {-1, 0, 0, "-1:00:00a", "-01:00:00"},
      {5, 60, 75, "05:60:75a", "05:60:75"},
      {1, 2, 3, "01:02:03a", "01:02:03"},
      {7, 123, 4, "07:23:04a", "07:123:04"},
      {-5, -5, -5, "-5:-5:-5a", "-05:-05:-05"},
      {-10, -15, -99, "10:15:99a", "-10:-15:-99"},
      {kMax, kMin, kMax, "35:48:47p", "2147483647:-2147483648:2147483647"},
      {kMin, 0, 0, "48:00:00a", "-2147483648:00:00"},
  };
  for (const Case& c : cases) {
    // Seeded with a non-empty text so that the expected texts prove the output replaces it rather
    // than extends it.
    std::string text12 = "previous";
    std::string text24 = "previous";
    MAKETIME12(c.hour, c.minute, c.second, text12);
    MAKETIME24(c.hour, c.minute, c.second, text24);
    EXPECT_EQ(text12, c.text12) << c.hour << ' ' << c.minute << ' ' << c.second;
    EXPECT_EQ(text24, c.text24) << c.hour << ' ' << c.minute << ' ' << c.second;
  }
}

// All 86,400 times of a day; hour 0 is written as "00...a", which SPLITTIME reads back as 0.
TEST(MakeTime, TwelveHourTextsReadBackToTheSameTime) {
  for (std::int32_t hour = 0; hour < 24; ++hour) {
    for (std::int32_t minute = 0; minute < 60; ++minute) {
      for (std::int32_t second = 0; second < 60; ++second) {
        std::string text;
        MAKETIME12(hour, minute, second, text);
        std::int32_t h = -1, m = -1, s = -1;
        SPLITTIME(text, h, m, s);
        ASSERT_EQ(h, hour) << text;
        ASSERT_EQ(m, minute) << text;
        ASSERT_EQ(s, second) << text;
      }
    }
  }
}

// Unlike MAKETIME12, which writes hour 0 as "00", NOWTIME12 writes it as "12" with the morning
// mark.
TEST_F(TimeOfDayTest, NowTime12ShowsTheHourAfterMidnightAsTwelveInTheMorning) {
  struct Case {
    std::int32_t hour, minute, second;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, 0, "12:00:00a"},    {0, 30, 5, "12:30:05a"},   {0, 59, 59, "12:59:59a"},
      {1, 0, 0, "01:00:00a"},    {11, 59, 59, "11:59:59a"}, {12, 0, 0, "12:00:00p"},
      {12, 30, 15, "12:30:15p"}, {13, 0, 0, "01:00:00p"},   {23, 59, 59, "11:59:59p"},
  };
  for (const Case& c : cases) {
    set_clock(c.hour, c.minute, c.second);
    const std::string text = NOWTIME12();
    EXPECT_EQ(text, c.text);
    // The whole text must come from a single reading of the clock.
    EXPECT_EQ(clock_reads, 1u) << "one reading of the clock";

    // And the text reads back as the clock time.
    std::string copy = text;
    std::int32_t h = -1, m = -1, s = -1;
    // SPLITTIME maps "12...a" back to hour 0, so the clock hour returns.
    SPLITTIME(copy, h, m, s);
    EXPECT_EQ(h, c.hour) << text;
  }
}

// ---------------------------------------------------------------- seconds

TEST_F(TimeOfDayTest, TimeToSecondsWrapsAtThirtyTwoBits) {
  struct Case {
    std::string text;
    std::int32_t seconds;
  };
  // The result is h*3600 + m*60 + s in wrapping 32-bit arithmetic. For "2147483647" (hour kMax,
  // minute 74, second 3647): 3600*kMax is -3600, and -3600 + 4440 + 3647 = 4487.
  const Case cases[] = {
      {"00:00:00", 0},
      {"13:45:07", 49507},
      {"23:59:59", 86399},
      {"01:00:00p", 46800},
      {"12:30:05a", 1805},
      {"99:99:99", 99 * 3600 + 99 * 60 + 99},
      {"-5:-5:-5", -5 * 3600 - 5 * 60 - 5},
      {"00:00:2147483647", kMax},
      {"00:01:2147483647", kMin + 59},
      {"99:99:2147483647", -2147121309},  // 2,147,845,987 less 2^32
      {"00:00:-2147483648", kMin},
      {"00:-1:-2147483648", kMax - 59},
      {"2147483647", 4487},  // 3600 x (2^31 - 1) is -3600 modulo 2^32
      {"9e9:00:00", 0},      // 3600 x -2^31 is 0 modulo 2^32
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(TIMETOSECONDS(text), c.seconds) << c.text;
    // Converting leaves a non-empty text as it was.
    EXPECT_EQ(text, c.text);
  }

  std::string empty;
  // The empty text takes the clock time, 13:45:07, i.e. 49507 seconds.
  EXPECT_EQ(TIMETOSECONDS(empty), 49507);
  EXPECT_EQ(empty, "13:45:07");
}

TEST(SecondsToTime, WritesHoursBeyondADayAndNegativeFields) {
  struct Case {
    std::int32_t seconds;
    const char* text;
  };
  // Truncating division gives each field the sign of the total: -61 is minute -1 and second -1.
  // kMax is 596523 hours with 847 seconds left, i.e. 14:07.
  const Case cases[] = {
      {0, "00:00:00"},        {45296, "12:34:56"},       {86399, "23:59:59"},
      {86400, "24:00:00"},    {360000, "100:00:00"},     {-1, "00:00:-01"},
      {-60, "00:-01:00"},     {-61, "00:-01:-01"},       {-3661, "-01:-01:-01"},
      {kMax, "596523:14:07"}, {kMin, "-596523:-14:-08"},
  };
  for (const Case& c : cases) EXPECT_EQ(SECONDSTOTIME(c.seconds), c.text) << c.seconds;
}

TEST(SecondsToTime, ReadsBackThroughTimeToSeconds) {
  // Up to two-digit hours; a third digit would move the minute out of its place.
  for (std::int32_t seconds = 0; seconds < 100 * 3600; seconds += 37) {
    std::string text = SECONDSTOTIME(seconds);
    ASSERT_EQ(TIMETOSECONDS(text), seconds) << text;
  }
}

// ---------------------------------------------------------------- differences

TEST_F(TimeOfDayTest, TimeDiffCountsForwardAcrossMidnight) {
  struct Case {
    const char* first;
    const char* second;
    std::int32_t seconds;
  };
  // When the second count is below the first, it gains 86400 before the subtraction, and both
  // steps wrap. kMax to 1 gives 1 + 86400 - kMax. kMin to kMax gains nothing, and kMax - kMin
  // wraps to -1.
  const Case cases[] = {
      {"10:00:00", "11:00:00", 3600},
      {"11:00:00", "10:00:00", 82800},
      {"23:00:00", "01:00:00", 7200},
      {"12:34:56", "12:34:56", 0},
      {"00:00:00", "23:59:59", 86399},
      {"00:00:01", "00:00:00", 86399},
      {"11:00:00p", "01:00:00a", 7200},
      {"12:00:00a", "12:00:00p", 43200},
      // Beyond the 32-bit range the sums wrap, and the difference still comes
      // out as the time from the first to the next day's second.
      {"00:00:2147483647", "00:00:2147483646", 86399},
      {"00:00:2147483647", "00:00:01", 86401 - kMax},
      {"00:00:-2147483648", "00:00:2147483647", -1},
  };
  for (const Case& c : cases) {
    std::string first = c.first;
    std::string second = c.second;
    EXPECT_EQ(TIMEDIFF(first, second), c.seconds) << c.first << " to " << c.second;
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
  }
}

TEST_F(TimeOfDayTest, TimeDiffFillsEmptyTextsFirstTheFirst) {
  std::string first;
  std::string second = "14:00:00";
  // 14:00:00 is 50400 seconds; 50400 - 49507 = 893.
  EXPECT_EQ(TIMEDIFF(first, second), 893);
  EXPECT_EQ(first, "13:45:07");
  EXPECT_EQ(second, "14:00:00");

  // Two empty texts take two readings, the first for the first text.
  clock_readings = {at(10, 0, 0), at(10, 0, 5)};
  clock_reads = 0;
  std::string a;
  std::string b;
  EXPECT_EQ(TIMEDIFF(a, b), 5);
  EXPECT_EQ(a, "10:00:00");
  EXPECT_EQ(b, "10:00:05");
}

}  // namespace
}  // namespace varnok

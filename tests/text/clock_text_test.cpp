// TODAYTEXT and NOWTEXT with the clock fixed through platform::set_clock_source.
#include <gtest/gtest.h>

#include <string>

#include "fixed_clock.hpp"
#include "platform/clock.hpp"
#include "text/text.hpp"

namespace varnok {
namespace {

class ClockTextTest : public test::FixedClockTest {};

TEST_F(ClockTextTest, WritesTheFixedClock) {
  // Dates are month-day-year and times 24-hour hh:mm:ss, each part zero-padded and the year to
  // four digits, so year 987 gives "0987" and 9:05:03 gives "09:05:03".
  const struct {
    platform::LocalTime time;
    std::string today, now;
  } cases[] = {
      {{2024, 7, 4, 0, 0, 0}, "07-04-2024", "00:00:00"},   // midnight
      {{2024, 7, 4, 12, 0, 0}, "07-04-2024", "12:00:00"},  // noon
      {{2024, 7, 4, 23, 59, 59}, "07-04-2024", "23:59:59"},
      {{1999, 12, 31, 23, 59, 59}, "12-31-1999", "23:59:59"},
      {{2000, 2, 29, 13, 45, 7}, "02-29-2000", "13:45:07"},
      {{2024, 2, 29, 9, 5, 3}, "02-29-2024", "09:05:03"},
      {{1900, 1, 1, 0, 0, 0}, "01-01-1900", "00:00:00"},
      {{987, 10, 9, 1, 2, 3}, "10-09-0987", "01:02:03"},
  };
  // The counter must read 1 after TODAYTEXT and 2 after NOWTEXT in every case, so each text reads
  // the clock exactly once and set_clock must start the count again at zero.
  for (const auto& c : cases) {
    set_clock(c.time);
    EXPECT_EQ(TODAYTEXT(), c.today);
    EXPECT_EQ(clock_reads, 1u);
    EXPECT_EQ(NOWTEXT(), c.now);
    EXPECT_EQ(clock_reads, 2u);
  }
}

TEST(ClockText, SystemClockGivesWellFormedTexts) {
  // The previous source is put back before any ASSERT, since a failing ASSERT returns at once and
  // would otherwise leave later tests without their source.
  const platform::ClockSource previous = platform::set_clock_source(nullptr);
  const std::string today = TODAYTEXT();
  const std::string now = NOWTEXT();
  platform::set_clock_source(previous);
  ASSERT_EQ(today.size(), 10u);
  EXPECT_EQ(today[2], '-');
  EXPECT_EQ(today[5], '-');
  ASSERT_EQ(now.size(), 8u);
  EXPECT_EQ(now[2], ':');
  EXPECT_EQ(now[5], ':');
}

}  // namespace
}  // namespace varnok

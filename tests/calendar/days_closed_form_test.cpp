// The constant-time date_parts_to_days against the year-by-year sum it
// replaces: the second two-digit widening, the walk over the years from 1900
// in 32-bit wrap-around arithmetic, the month's entry, the leap day, the day.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "calendar/calendar.hpp"

namespace varnok {
namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// The year the walk runs to, or nothing when the result is 0 (a year from
// 100 to 1899, not widened).
std::optional<std::int32_t> walk_year(std::int32_t year) {
  if (year < 80) return year + 2000;
  if (year < 100) return year + 1900;
  if (year < 1900) return std::nullopt;
  return year;
}

// Adds the month's entry, the leap day and the day to the sum of the whole
// years, wrapping around at 32 bits (unsigned arithmetic is modular).
std::int32_t finish_walk(std::uint32_t years_total, std::int32_t month, std::int32_t day,
                         std::int32_t year) {
  constexpr std::array<std::int32_t, 13> kBefore = {0,   31,  59,  90,  120, 151, 181,
                                                    212, 243, 273, 304, 334, 366};
  std::uint32_t total = years_total;
  if (month >= 1 && month <= 13)
    total += static_cast<std::uint32_t>(kBefore[static_cast<std::size_t>(month - 1)]);
  if (month > 2) total += static_cast<std::uint32_t>(ISLEAPYEAR(year));
  total += static_cast<std::uint32_t>(day);
  return static_cast<std::int32_t>(total);
}

// Adds 365 plus the leap count for every year from `from` up to the year
// before `to`.
std::uint32_t walk_years(std::uint32_t total, std::int32_t from, std::int32_t to) {
  for (std::int32_t year = from; year < to; ++year) {
    total += 365u + static_cast<std::uint32_t>(ISLEAPYEAR(year));
  }
  return total;
}

// The literal conversion, walking every year from 1900.
std::int32_t walked_date_to_days(std::int32_t month, std::int32_t day, std::int32_t year) {
  const std::optional<std::int32_t> to = walk_year(year);
  if (!to) return 0;
  return finish_walk(walk_years(0, 1900, *to), month, day, *to);
}

// The walk's sum at the start of `year`, remembered in 400-year steps: the
// leap rule repeats every 400 years, so every such step adds what the walk
// over 1900 to 2299 adds. The rest is walked year by year.
std::uint32_t remembered_years_total(std::int32_t year) {
  static const std::uint32_t kFourHundredYears = walk_years(0, 1900, 2300);
  std::uint32_t total = 0;
  std::int32_t from = 1900;
  while (year - from >= 400) {
    total += kFourHundredYears;
    from += 400;
  }
  return walk_years(total, from, year);
}

constexpr std::array<std::int32_t, 9> kMonths = {kMin, -1, 0, 1, 2, 3, 12, 13, 14};
constexpr std::array<std::int32_t, 8> kDays = {kMin, -1, 0, 1, 29, 31, 400, kMax};

TEST(DatePartsToDays, EqualsTheLiteralWalkForEveryYearFrom1900To12000) {
  std::uint32_t years_total = 0;  // the walk's sum at the start of `year`
  for (std::int32_t year = 1900; year <= 12000; ++year) {
    ASSERT_EQ(date_parts_to_days(3, 1, year), walked_date_to_days(3, 1, year)) << year;
    ASSERT_EQ(remembered_years_total(year), years_total) << year;
    for (const std::int32_t month : kMonths) {
      for (const std::int32_t day : kDays) {
        ASSERT_EQ(date_parts_to_days(month, day, year), finish_walk(years_total, month, day, year))
            << month << " " << day << " " << year;
      }
    }
    years_total = walk_years(years_total, year, year + 1);
  }
}

TEST(DatePartsToDays, WrapsLikeTheWalkUpTo2147483647) {
  // The sum passes 2^31 around the year 5.88 million and wraps many times
  // before the top of the range; the walk is remembered up to the start of
  // the window and continued literally from there.
  for (const std::int32_t first : {5879000, 11758000, 1000000000, kMax - 12000}) {
    std::uint32_t years_total = remembered_years_total(first);
    for (std::int32_t year = first;; ++year) {
      for (const std::int32_t month : kMonths) {
        for (const std::int32_t day : kDays) {
          ASSERT_EQ(date_parts_to_days(month, day, year),
                    finish_walk(years_total, month, day, year))
              << month << " " << day << " " << year;
        }
      }
      if (year == kMax || year == first + 12000) break;
      years_total = walk_years(years_total, year, year + 1);
    }
  }
}

TEST(DatePartsToDays, WidensYearsBelow100AgainWithoutComparingThemWith1900) {
  // -3000 to 99 cover every widened year from -1000 to 2099; the bottom of
  // the range is what a year field beyond 32 bits gives (-2^31 + 2000).
  const auto check = [](std::int32_t year) {
    for (const std::int32_t month : kMonths) {
      for (const std::int32_t day : kDays) {
        ASSERT_EQ(date_parts_to_days(month, day, year), walked_date_to_days(month, day, year))
            << month << " " << day << " " << year;
      }
    }
  };
  for (std::int32_t year = -3000; year <= 99; ++year) check(year);
  for (std::int32_t year = kMin; year <= kMin + 3000; ++year) check(year);
}

TEST(DatePartsToDays, YearsFrom100To1899GiveZeroWhateverMonthAndDay) {
  for (std::int32_t year = 100; year <= 1899; ++year) {
    for (const std::int32_t month : kMonths) {
      for (const std::int32_t day : kDays) {
        ASSERT_EQ(date_parts_to_days(month, day, year), 0) << month << " " << day << " " << year;
      }
    }
  }
}

TEST(DatePartsToDays, KnownValuesOfTheWrapAround) {
  struct Case {
    std::int32_t month, day, year, serial;
  };
  for (const Case& c : {
           // 39446 days before 2008, plus 2^31 - 1: past the top, wrapped.
           Case{1, kMax, 2008, -2147444203},
           Case{1, kMin, 2008, -2147444202},
           // The last year of the range: about 7.8e11 days, reduced mod 2^32.
           Case{1, 1, kMax, -1627413188},
           Case{12, 31, kMax, -1627412824},
           Case{1000000000, 1000000000, 1000000000, 1169585880},
           // A year field beyond 32 bits: -2^31 + 2000 widened once more.
           Case{3, 1, kMin + 2000, 61},
           Case{14, 0, 50, 54787},
       }) {
    EXPECT_EQ(date_parts_to_days(c.month, c.day, c.year), c.serial)
        << c.month << " " << c.day << " " << c.year;
  }
}

}  // namespace
}  // namespace varnok

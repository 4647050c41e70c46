// Serial day numbers to date text. The results are those of walking the
// calendar a year and then a month at a time from 1900, computed in constant
// time with the civil-from-days conversion (below).
#include <array>
#include <bit>
#include <cstring>

#include "calendar/calendar.hpp"
#include "text/text.hpp"

namespace varnok {
namespace {

// ---------------------------------------------------------------- civil from days
//
// write_days_to_date gives the date the year-by-year, month-by-month walk
// from 1900 reaches, in constant time, by the civil-from-days conversion with
// Euclidean affine functions of C. Neri and L. Schneider, "Euclidean affine
// functions and their application to calendar algorithms", Software:
// Practice and Experience, 2022 (arXiv:2102.06959). H. Hinnant's
// civil_from_days, the inverse of his days_from_civil ("chrono-Compatible
// Low-Level Date Algorithms"), is the same computation with the divisions
// written out. Every constant is derived below and checked at compile time.
//
// The computation counts in a calendar whose years begin on 1 March: the
// leap day is then the last day of its year, and the months from March on
// begin on fixed days of the year. Day 0 is 03-01-0000 of the proleptic
// Gregorian calendar; year y runs from 03-01-y to the end of February of
// y + 1, and January and February are given to the next year at the end.

constexpr std::uint32_t kDaysPer4Years = 4 * 365 + 1;  // 1461
// 100 leap years in 400, less the three centuries not divisible by 400.
constexpr std::uint32_t kDaysPer400Years = 400 * 365 + 100 - 3;  // 146097
constexpr std::uint32_t kDaysPerCommonCentury = 100 * 365 + 24;  // 36524

// Serial day 0 (12-31-1899) counted from 03-01-0000. The 1900 March years
// before 03-01-1900 are four whole 400-year cycles and three common
// centuries (the long century of a cycle is its fourth, the one that ends on
// 02-29-2000), and
// 03-01-1900 is serial day 60 (31 days of January, 28 of February). Hinnant's
// days_from_civil gives 01-01-1970 as day 719468 of the same count, and
// 01-01-1970 is serial day 25568: 719468 - 25568 = 693900.
constexpr std::uint32_t kSerialZeroFromMarchZero =
    4 * kDaysPer400Years + 3 * kDaysPerCommonCentury - 60;
static_assert(kSerialZeroFromMarchZero == 693900);

// The largest serial day number whose scaled count 4 * (days from 03-01-0000)
// + 3 (below) still fits 32 bits; for it the count is exactly 2^32 - 1. It is
// 06-05-2939805; every date up to there is computed with 32-bit divisions.
constexpr std::int32_t kLargestNarrowSerial =
    static_cast<std::int32_t>((0xFFFFFFFFu - 3) / 4 - kSerialZeroFromMarchZero);
static_assert(kLargestNarrowSerial == 1073047923);
static_assert(4 * (std::uint64_t{kLargestNarrowSerial} + kSerialZeroFromMarchZero) + 3 ==
              0xFFFFFFFFu);

// Year of the century and day of the year from the scaled day of the
// century N = 4 * (day of the century) + 3, from 3 to 146099: the year is N / 1461 and the day of
// the year (N % 1461) / 4, both from one 32 x 32 -> 64-bit product with the
// reciprocal R = ceil(2^32 / 1461). With 1461 * R = 2^32 + e and
// N = 1461 * q + r (q up to 99, r up to 1460):
//   R * N = q * 2^32 + (e * q + R * r).
// When e * 99 + R * 1460 < 2^32 the high word is q, and the low word divided
// by R is r, as e * 99 < R.
constexpr std::uint64_t kTwoTo32 = std::uint64_t{1} << 32;
constexpr std::uint32_t kYearReciprocal =
    static_cast<std::uint32_t>((kTwoTo32 + kDaysPer4Years - 1) / kDaysPer4Years);
constexpr std::uint64_t kYearExcess = std::uint64_t{kDaysPer4Years} * kYearReciprocal - kTwoTo32;
static_assert(kYearReciprocal == 2939745 && kYearExcess == 149);
static_assert(kYearExcess * 99 + std::uint64_t{kYearReciprocal} * (kDaysPer4Years - 1) < kTwoTo32);
static_assert(kYearExcess * 99 < kYearReciprocal);

// Month and day from the day of the year d (0 = 1 March, up to 365): the
// March-year months begin on days floor((153 * m + 2) / 5), m = 0 for March
// (Hinnant's mp = (5 * d + 2) / 153 inverts it). Neri and Schneider take both
// from one product P = kMonthStep * d + kMonthBase: the month is P >> 16 and
// the day (P & 0xFFFF) / kMonthStep + 1. kMonthStep is 2^16 * 5 / 153 rounded
// down; kMonthBase is 3 * 2^16, so that March comes out as month 3, plus the
// largest offset that keeps 31 March (d = 30) below 2^16 (any offset from
// 1049 to 1305 would do). The check below runs every day of a March year,
// 29 February included, against the month-length table.
constexpr std::uint32_t kMonthStep = (std::uint32_t{1} << 16) * 5 / 153;
constexpr std::uint32_t kMonthOffset = 0xFFFF - 30 * kMonthStep;
constexpr std::uint32_t kMonthBase = 3 * (std::uint32_t{1} << 16) + kMonthOffset;
static_assert(kMonthStep == 2141 && kMonthOffset == 1305 && kMonthBase == 197913);

// Days from 1 March to 1 January, March to December: the day of the year
// from which a date belongs to January or February of the next year.
constexpr std::uint32_t kMarchToJanuary = [] {
  std::uint32_t days = 0;
  for (std::size_t month = 3; month <= 12; ++month) {
    days += static_cast<std::uint32_t>(kMonthLengths[month - 1]);
  }
  return days;
}();
static_assert(kMarchToJanuary == 306);

// Every day of a March year, 29 February included, gives the month (3 for
// March to 14 for February) and the day that the month-length table gives.
constexpr bool month_product_matches_month_lengths() {
  std::uint32_t first_day = 0;
  for (std::uint32_t month = 3; month <= 14; ++month) {
    const std::uint32_t length =
        static_cast<std::uint32_t>(kMonthLengths[(month - 1) % 12]) + (month == 14 ? 1 : 0);
    for (std::uint32_t day = 0; day < length; ++day) {
      const std::uint32_t product = kMonthStep * (first_day + day) + kMonthBase;
      if (product >> 16 != month || (product & 0xFFFF) / kMonthStep != day) return false;
    }
    first_day += length;
  }
  return first_day == 366;
}
static_assert(month_product_matches_month_lengths());

// The two digits of 0 to 99 as one 16-bit word in memory order.
inline std::uint16_t digit_word(std::uint32_t value) noexcept {
  static_assert(std::endian::native == std::endian::little);
  std::uint16_t word;
  std::memcpy(&word, two_digits(value), 2);
  return word;
}

// The civil date of a serial day number from kSmallestCivilSerial on, as
// unsigned fields: month 1 to 12, day 1 to 31, year 0 to 5881510.
struct CivilFields {
  std::uint32_t year;
  std::uint32_t month;
  std::uint32_t day;
};

inline CivilFields civil_fields(std::int32_t serial) noexcept {
  // Unsigned arithmetic throughout, every division by a constant. The ranges
  // are those of serial day numbers -693900 to 2^31 - 1.
  // Century and scaled day of the century: a century averages 146097 / 4
  // days, so in quarter days century c begins on the first day n with
  // 4 * n + 3 >= 146097 * c. That gives the centuries of a 400-year cycle
  // 36524, 36524, 36524 and 36525 days, the long one last, as its last day is
  // 29 February of a year divisible by 400. The day of the century scaled the
  // same way is 4 * (remainder / 4) + 3, which is the remainder with its two
  // low bits set.
  std::uint32_t century;         // [18, 58815]; up to 29398 on the 32-bit path
  std::uint32_t day_of_century;  // 4 * [0, 36524] + 3
  if (serial <= kLargestNarrowSerial) [[likely]] {
    const std::uint32_t scaled =  // [2775603, 2^32 - 1]
        4 * (static_cast<std::uint32_t>(serial) + kSerialZeroFromMarchZero) + 3;
    century = scaled / kDaysPer400Years;
    day_of_century = scaled % kDaysPer400Years | 3;
  } else {
    const std::uint64_t scaled =  // [2^32 + 3, 8592710191]
        4 * (static_cast<std::uint64_t>(serial) + kSerialZeroFromMarchZero) + 3;
    century = static_cast<std::uint32_t>(scaled / kDaysPer400Years);
    day_of_century = static_cast<std::uint32_t>(scaled % kDaysPer400Years) | 3;
  }
  // Years within a century are 365, 365, 365 and 366 days long, the leap
  // year last (its last day is 29 February); see kYearReciprocal.
  const std::uint64_t year_product = std::uint64_t{kYearReciprocal} * day_of_century;  // < 2^39
  const auto year_of_century = static_cast<std::uint32_t>(year_product >> 32);         // [0, 99]
  const auto day_of_year =  // [0, 365], 0 = 1 March
      static_cast<std::uint32_t>(year_product) / kYearReciprocal / 4;
  const std::uint32_t month_product = kMonthStep * day_of_year + kMonthBase;  // < 2^20
  // January and February belong to the next year; computed without a branch,
  // which a mix of dates would mispredict.
  const std::uint32_t early_in_year = day_of_year >= kMarchToJanuary ? 1 : 0;  // [0, 1]
  const std::uint32_t month = (month_product >> 16) - 12 * early_in_year;      // [1, 12]
  const std::uint32_t day = (month_product & 0xFFFF) / kMonthStep + 1;         // [1, 31]
  const std::uint32_t year =                                                   // [1899, 5881510]
      100 * century + year_of_century + early_in_year;
  return {year, month, day};
}

}  // namespace

std::int32_t ISLEAPYEAR(std::int32_t year) noexcept {
  if (year % 400 == 0) return 1;
  if (year % 100 == 0) return 0;
  return year % 4 == 0 ? 1 : 0;
}

std::int32_t month_length(std::int32_t month, std::int32_t year) noexcept {
  return DAYSINMONTH(month) + (month == 2 ? ISLEAPYEAR(year) : 0);
}

std::int32_t DAYSINMONTH(std::int32_t month) noexcept {
  if (month < 1 || month > 12) return 0;
  return kMonthLengths[static_cast<std::size_t>(month - 1)];
}

void MAKEDATE(std::int32_t month, std::int32_t day, std::int32_t year, std::string& out) {
  char text[2 + 1 + 2 + 1 + 4];
  char* end = write_digit_tail(month, 2, text);
  *end++ = '-';
  end = write_digit_tail(day, 2, end);
  *end++ = '-';
  end = write_digit_tail(widen_two_digit_year(year), 4, end);
  out.assign(text, end);
}

void write_days_to_date(std::int32_t serial, char* out) noexcept {
  if (serial < 0) {
    // The walk never leaves January 1900; the negative count is the day,
    // "-" and one digit or the last two digits.
    out[0] = '0';
    out[1] = '1';
    out[2] = '-';
    char* end = write_digit_tail(serial, 2, out + 3);
    for (const char c : {'-', '1', '9', '0', '0'}) *end++ = c;
    return;
  }
  const auto [year, month, day] = civil_fields(serial);
  const std::uint32_t year_tail = year % 10000;
  // "mm-dd-yy" as one eight-byte word and the last "yy" as two bytes.
  const std::uint64_t first_eight = std::uint64_t{digit_word(month)} | std::uint64_t{'-'} << 16 |
                                    std::uint64_t{digit_word(day)} << 24 |
                                    std::uint64_t{'-'} << 40 |
                                    std::uint64_t{digit_word(year_tail / 100)} << 48;
  const std::uint16_t last_two = digit_word(year_tail % 100);
  std::memcpy(out, &first_eight, 8);
  std::memcpy(out + 8, &last_two, 2);
}

CivilDate civil_from_serial(std::int32_t serial) noexcept {
  if (serial < kSmallestCivilSerial) serial = kSmallestCivilSerial;
  const CivilFields fields = civil_fields(serial);
  return {static_cast<std::int32_t>(fields.year), static_cast<std::int32_t>(fields.month),
          static_cast<std::int32_t>(fields.day)};
}

std::string DAYSTODATE(std::int32_t serial) {
  std::string text(10, '0');
  write_days_to_date(serial, text.data());
  return text;
}

}  // namespace varnok

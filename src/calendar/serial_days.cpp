// Serial day numbers to date text. The results are those of walking the
// calendar a year and then a month at a time from 1900, computed in constant
// time with the civil-from-days conversion in 64-bit arithmetic.
#include <array>
#include <bit>
#include <cstring>

#include "calendar/calendar.hpp"

namespace varnok {
namespace {

constexpr std::array<std::int32_t, 12> kMonthLengths = {31, 28, 31, 30, 31, 30,
                                                        31, 31, 30, 31, 30, 31};

// Serial day 0 (12-31-1899) counted from 03-01-0000 of the proleptic calendar.
constexpr std::uint32_t kSerialZeroFromMarchZero = 693900;

// Below this serial day number 4 * (days from 03-01-0000) + 3 fits 32 bits.
constexpr std::int32_t kNarrowSerialLimit =
    static_cast<std::int32_t>((0xFFFFFFFFu - 3) / 4 - kSerialZeroFromMarchZero);

// Writes the last `width` characters of the decimal text the date writer uses
// for `value`: a minus sign and the digits for a negative number, a 0 and the
// digits otherwise. A text shorter than `width` is written whole. Returns the
// number of characters written.
int write_tail(std::int64_t value, int width, char* out) noexcept {
  char text[24];
  int length = 0;
  std::uint64_t magnitude =
      value < 0 ? static_cast<std::uint64_t>(-value) : static_cast<std::uint64_t>(value);
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  text[length++] = value < 0 ? '-' : '0';
  while (count > 0) text[length++] = digits[--count];
  const int start = length > width ? length - width : 0;
  for (int i = start; i < length; ++i) *out++ = text[i];
  return length - start;
}

// "00" to "99", two characters a number.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// The two characters of 0 to 99 as they lie in memory (little-endian words).
inline std::uint16_t digit_pair(std::uint32_t value) noexcept {
  static_assert(std::endian::native == std::endian::little);
  std::uint16_t pair;
  std::memcpy(&pair, &kDigitPairs[2 * value], 2);
  return pair;
}

}  // namespace

std::int32_t ISLEAPYEAR(std::int32_t year) noexcept {
  if (year % 400 == 0) return 1;
  if (year % 100 == 0) return 0;
  return year % 4 == 0 ? 1 : 0;
}

std::int32_t DAYSINMONTH(std::int32_t month) noexcept {
  if (month < 1 || month > 12) return 0;
  return kMonthLengths[static_cast<std::size_t>(month - 1)];
}

void MAKEDATE(std::int32_t month, std::int32_t day, std::int32_t year, std::string& out) {
  std::int64_t full_year = year;
  if (full_year < 80) {
    full_year += 2000;
  } else if (full_year < 100) {
    full_year += 1900;
  }
  char text[32];
  int length = write_tail(month, 2, text);
  text[length++] = '-';
  length += write_tail(day, 2, text + length);
  text[length++] = '-';
  length += write_tail(full_year, 4, text + length);
  out.assign(text, static_cast<std::size_t>(length));
}

void write_days_to_date(std::int32_t serial, char* out) noexcept {
  if (serial < 0) {
    // The walk never leaves January 1900; the negative count is the day.
    out[0] = '0';
    out[1] = '1';
    out[2] = '-';
    int length = 3 + write_tail(serial, 2, out + 3);
    for (const char c : {'-', '1', '9', '0', '0'}) out[length++] = c;
    return;
  }
  // Civil from days by Euclidean affine functions over a calendar whose years
  // start on 1 March, so the leap day is the last day of a year. Unsigned
  // arithmetic throughout: every division is by a constant.
  std::uint32_t century;
  std::uint32_t day_of_century;
  if (serial < kNarrowSerialLimit) [[likely]] {
    // Every date up to the year 2.9 million: 32-bit divisions suffice.
    const std::uint32_t shifted =
        4 * (static_cast<std::uint32_t>(serial) + kSerialZeroFromMarchZero) + 3;
    century = shifted / 146097;
    day_of_century = shifted % 146097 | 3;
  } else {
    const std::uint64_t shifted =
        4 * (static_cast<std::uint64_t>(serial) + kSerialZeroFromMarchZero) + 3;
    century = static_cast<std::uint32_t>(shifted / 146097);
    day_of_century = static_cast<std::uint32_t>(shifted % 146097) | 3;
  }
  const std::uint64_t year_product = std::uint64_t{2939745} * day_of_century;
  const auto year_of_century = static_cast<std::uint32_t>(year_product >> 32);
  const auto day_of_year = static_cast<std::uint32_t>(year_product) / 2939745 / 4;
  const std::uint32_t month_product = 2141 * day_of_year + 197913;
  // January and February belong to the next year; computed without a branch,
  // which a mix of dates would mispredict.
  const std::uint32_t early_in_year = day_of_year >= 306 ? 1 : 0;
  const std::uint32_t month = (month_product >> 16) - 12 * early_in_year;
  const std::uint32_t day = (month_product & 0xFFFF) / 2141 + 1;
  const std::uint32_t year = 100 * century + year_of_century + early_in_year;
  const std::uint32_t year_tail = year % 10000;
  // "mm-dd-yy" as one eight-byte word and the last "yy" as two bytes.
  const std::uint64_t first_eight = std::uint64_t{digit_pair(month)} | std::uint64_t{'-'} << 16 |
                                    std::uint64_t{digit_pair(day)} << 24 |
                                    std::uint64_t{'-'} << 40 |
                                    std::uint64_t{digit_pair(year_tail / 100)} << 48;
  const std::uint16_t last_two = digit_pair(year_tail % 100);
  std::memcpy(out, &first_eight, 8);
  std::memcpy(out + 8, &last_two, 2);
}

std::string DAYSTODATE(std::int32_t serial) {
  std::string text(10, '0');
  write_days_to_date(serial, text.data());
  return text;
}

}  // namespace varnok

// ROUNDINT, FLOORINT, NUMTEXT, NUMPLAIN and NUMPICTURE, and the decimal writer
// beneath them and the date and time texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "text/text.hpp"

namespace varnok {
namespace {

// kMin doubles as the out-of-range answer of ROUNDINT and FLOORINT, so a true result of
// -2147483648 cannot be told apart from a failure.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
const long double kInf = std::numeric_limits<long double>::infinity();
const long double kNaN = std::numeric_limits<long double>::quiet_NaN();

// ROUNDINT rounds halves to even and FLOORINT rounds toward minus infinity; the two differ only
// for non-whole values, e.g. -0.5 gives 0 and -1.
struct IntCase {
  long double value;
  std::int32_t rounded;
  std::int32_t floored;
};

TEST(RoundIntAndFloorInt, RoundAndRangeRule) {
  // The range is checked after rounding, e.g. 2147483647.5 rounds to even 2147483648, past the
  // 32-bit top, so ROUNDINT gives kMin while its floor 2147483647 fits; -2147483648.5 floors to
  // -2147483649 and also gives kMin. Tiny values such as 1e-4000 only exist in long double, and
  // -1e-4000 still floors to -1.
  const IntCase cases[] = {
      {0, 0, 0},
      {-0.0L, 0, 0},
      {2.5L, 2, 2},
      {7.5L, 8, 7},
      {8.5L, 8, 8},
      {-0.5L, 0, -1},
      {-1.5L, -2, -2},
      {12.9L, 13, 12},
      {-3.2L, -3, -4},
      {0.5L, 0, 0},
      {1.5L, 2, 1},
      {0.49999999L, 0, 0},
      {0.5000001L, 1, 0},
      {-2.5L, -2, -3},
      {-2.6L, -3, -3},
      {3.0L, 3, 3},
      {std::nextafter(0.5L, 0.0L), 0, 0},
      {std::nextafter(0.5L, 1.0L), 1, 0},
      {std::nextafter(-0.5L, 0.0L), 0, -1},
      {1e-4000L, 0, 0},
      {-1e-4000L, 0, -1},
      // Near ties and whole numbers where a double would round differently.
      {1000000.5L + 0x1p-40L, 1000001, 1000000},
      {1000000.5L - 0x1p-40L, 1000000, 1000000},
      {-1000000.5L - 0x1p-40L, -1000001, -1000001},
      {std::nextafter(3.0L, 0.0L), 3, 2},
      {std::nextafter(-3.0L, 0.0L), -3, -3},
      {std::nextafter(-3.0L, -4.0L), -3, -4},
      {std::nextafter(2.5L, 3.0L), 3, 2},
      {std::nextafter(2.5L, 2.0L), 2, 2},
      {123456789.5L, 123456790, 123456789},
      {-123456788.5L, -123456788, -123456789},
      // The 32-bit range.
      {2147483647.0L, kMax, kMax},
      {2147483647.4L, kMax, kMax},
      {2147483647.5L, kMin, kMax},
      {2147483647.9L, kMin, kMax},
      {2147483648.0L, kMin, kMin},
      {1e10L, kMin, kMin},
      {-2147483648.0L, kMin, kMin},
      {-2147483648.5L, kMin, kMin},
      {-2147483648.2L, kMin, kMin},
      {-2147483648.7L, kMin, kMin},
      {-2147483647.5L, kMin, -2147483647 - 1},
      {-2147483646.5L, -2147483646, -2147483647},
      {-2147483649.0L, kMin, kMin},
      {1e4000L, kMin, kMin},
      {kInf, kMin, kMin},
      {-kInf, kMin, kMin},
      {kNaN, kMin, kMin},
  };
  // The message converts to double only for display, so 1e4000 prints as inf there.
  for (const IntCase& c : cases) {
    EXPECT_EQ(ROUNDINT(c.value), c.rounded) << static_cast<double>(c.value);
    EXPECT_EQ(FLOORINT(c.value), c.floored) << static_cast<double>(c.value);
  }
  // Through TEXTVALUE, as the using Parts do.
  EXPECT_EQ(ROUNDINT(TEXTVALUE("2.5")), 2);
  EXPECT_EQ(FLOORINT(TEXTVALUE("2.5")), 2);
  EXPECT_EQ(ROUNDINT(TEXTVALUE("7.5")), 8);
  EXPECT_EQ(ROUNDINT(TEXTVALUE("2147483648")), kMin);
  EXPECT_EQ(ROUNDINT(TEXTVALUE("99999999999")), kMin);
  EXPECT_EQ(ROUNDINT(TEXTVALUE("-2147483648")), kMin);
  EXPECT_EQ(ROUNDINT(TEXTVALUE("2147483647")), kMax);
  EXPECT_EQ(ROUNDINT(TEXTVALUE("1e9999")), kMin);
  EXPECT_EQ(FLOORINT(TEXTVALUE("-1e9999")), kMin);
}

// NUMTEXT puts a blank in the sign column of any value that is not negative, minus zero included;
// NUMPLAIN writes no column.
struct TextCase {
  long double value;
  std::string numtext;
  std::string numplain;
};

TEST(NumTextAndNumPlain, WriteDigitsWithAndWithoutSignColumn) {
  // Digits must be exact for any magnitude, not a 17-digit approximation: 2^100 gives all 31
  // digits. 4503599627370495.5 is 2^52 - 0.5, a tie that goes to the even 4503599627370496, and
  // 4503599627370496.5 stays at that same even neighbour.
  const TextCase cases[] = {
      {5, " 5", "5"},
      {0, " 0", "0"},
      {2024, " 2024", "2024"},
      {-5, "-5", "-5"},
      {-2147483648.0L, "-2147483648", "-2147483648"},
      {2147483647, " 2147483647", "2147483647"},
      {999999999999999.0L, " 999999999999999", "999999999999999"},
      {-999999999999999.0L, "-999999999999999", "-999999999999999"},
      {-0.0L, " 0", "0"},
      // Left to the implementer: round halves to even first; any magnitude.
      {2.5L, " 2", "2"},
      {3.5L, " 4", "4"},
      {2.4L, " 2", "2"},
      {-0.4L, " 0", "0"},
      {-0.5L, " 0", "0"},
      {-1.5L, "-2", "-2"},
      {1000000.5L + 0x1p-40L, " 1000001", "1000001"},
      {4503599627370495.5L, " 4503599627370496", "4503599627370496"},
      {4503599627370496.5L, " 4503599627370496", "4503599627370496"},
      {4503599627370497.5L, " 4503599627370498", "4503599627370498"},
      {-9007199254740993.0L, "-9007199254740993", "-9007199254740993"},
      {9223372036854775807.0L, " 9223372036854775807", "9223372036854775807"},
      {1e18L, " 1000000000000000000", "1000000000000000000"},
      {18446744073709551615.0L, " 18446744073709551615", "18446744073709551615"},
      {18446744073709551616.0L, " 18446744073709551616", "18446744073709551616"},
      {std::ldexp(1.0L, 100), " 1267650600228229401496703205376",
       "1267650600228229401496703205376"},
      {-std::ldexp(0xFFFFFFFFFFFFFFFFull * 1.0L, 36), "-1267650600228229401427983728640",
       "-1267650600228229401427983728640"},
      {kInf, " inf", "inf"},
      {-kInf, "-inf", "-inf"},
      {kNaN, " nan", "nan"},
  };
  // Each value is checked through both writers so the sign column is the only difference the table
  // allows.
  for (const TextCase& c : cases) {
    EXPECT_EQ(NUMTEXT(c.value), c.numtext) << static_cast<double>(c.value);
    EXPECT_EQ(NUMPLAIN(c.value), c.numplain) << static_cast<double>(c.value);
  }
  // The largest finite number: every one of its 4933 digits.
  const std::string largest = NUMPLAIN(std::numeric_limits<long double>::max());
  // Only the format with a 64-bit significand has these exact digits, so on other formats only the
  // sign check below runs.
  if (std::numeric_limits<long double>::digits == 64) {
    EXPECT_EQ(largest.size(), 4933u);
    EXPECT_EQ(largest.substr(0, 20), "11897314953572317650");
    EXPECT_EQ(largest.substr(largest.size() - 5), "70240");  // (2^64 - 1) * 2^16320
  }
  // The negated maximum must give the same digits behind a minus, so NUMTEXT and NUMPLAIN share
  // one digit writer.
  EXPECT_EQ(NUMTEXT(-std::numeric_limits<long double>::max()), "-" + largest);
}

// The picture's length is a minimum digit count, not a maximum: 100 with "00" stays "100", and a
// minus goes before the padding without counting toward it, so -1 gives "-01".
TEST(NumPicture, PadsToThePictureLength) {
  const struct {
    long double value;
    std::string picture, result;
  } cases[] = {
      {0, "00", "00"},
      {5, "00", "05"},
      {59, "00", "59"},
      {100, "00", "100"},
      {-1, "00", "-01"},
      {5, "0000", "0005"},
      {999, "0000", "0999"},
      {2024, "0000", "2024"},
      {10000, "0000", "10000"},
      {-5, "0000", "-0005"},
      {123, "00", "123"},
      {-15, "0000", "-0015"},
      {7, "0", "7"},
      {0, "0", "0"},
      {-2147483648.0L, "00", "-2147483648"},
      // Left to the implementer: an empty picture pads nothing; any picture
      // counts by its length only; non-whole values round halves to even.
      {7, "", "7"},
      {0, "", "0"},
      {7, "ab9", "007"},
      {7, std::string(2, '\0'), "07"},
      {2.5L, "00", "02"},
      {-0.2L, "00", "00"},
      {9.5L, "0", "10"},
      {kInf, "00", "inf"},
      {-kInf, "00", "-inf"},
      {kNaN, "00", "nan"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NUMPICTURE(c.value, c.picture), c.result)
        << static_cast<double>(c.value) << " with " << c.picture;
  }
  // A 30-byte picture pads to 30 digits, so the width is not capped below the picture length.
  EXPECT_EQ(NUMPICTURE(1, std::string(30, '0')), std::string(29, '0') + "1");
}

// Runs a writer on a buffer of "#" and gives what it wrote, failing when it
// wrote past the end it returned.
std::string written_by(const std::function<char*(char*)>& write) {
  // 48 bytes leaves room past the longest expected text, 31 bytes for the minimum 64-bit value at
  // width 30.
  char buffer[48];
  // The '#' filler is what later shows whether any byte past the returned end was touched.
  std::memset(buffer, '#', sizeof buffer);
  const char* const end = write(buffer);
  // The end must stay strictly inside the buffer, so at least one '#' remains to check.
  EXPECT_TRUE(end >= buffer && end < buffer + sizeof buffer);
  // Every byte from the returned end onward must still be '#', so a writer that writes more than
  // it reports fails here.
  for (const char* rest = end; rest < buffer + sizeof buffer; ++rest) EXPECT_EQ(*rest, '#');
  // The cast gives both iterators the type const char*, as the string's iterator-pair constructor
  // needs one type for both.
  return std::string(static_cast<const char*>(buffer), end);
}

// write_decimal pads the magnitude with zeros to the width and never truncates; write_picture puts
// a minus before that padding.
TEST(DecimalWriter, DigitsPicturesAndTails) {
  constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
  constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
  const struct {
    std::uint64_t magnitude;
    std::size_t width;
    const char* text;
  } decimals[] = {
      {0, 0, "0"},
      {0, 2, "00"},
      {9, 0, "9"},
      {10, 0, "10"},
      {99, 1, "99"},
      {100, 2, "100"},
      {7, 4, "0007"},
      {123456789, 9, "123456789"},
      {1, 9, "000000001"},
      {kTop, 0, "18446744073709551615"},
      {kTop, 22, "0018446744073709551615"},
  };
  for (const auto& c : decimals) {
    EXPECT_EQ(written_by([&](char* out) { return write_decimal(c.magnitude, c.width, out); }),
              c.text)
        << c.magnitude << " to " << c.width;
  }
  const struct {
    std::int64_t value;
    std::size_t width;
    const char* picture;  // write_picture(value, width)
    const char* tail;     // write_digit_tail(value, width)
  } signed_cases[] = {
      {5, 2, "05", "05"},
      {0, 2, "00", "00"},
      {123, 2, "123", "23"},
      {-5, 2, "-05", "-5"},
      {-15, 2, "-15", "15"},
      {2008, 4, "2008", "2008"},
      {100, 4, "0100", "0100"},
      {12345, 4, "12345", "2345"},
      {-1, 4, "-0001", "-1"},
      {5, 4, "0005", "05"},
      {5, 0, "5", ""},
      {kMin64, 2, "-9223372036854775808", "08"},
      {kMin64, 30, "-000000000009223372036854775808", "-9223372036854775808"},
  };
  for (const auto& c : signed_cases) {
    EXPECT_EQ(written_by([&](char* out) { return write_picture(c.value, c.width, out); }),
              c.picture)
        << c.value << " to " << c.width;
    EXPECT_EQ(written_by([&](char* out) { return write_digit_tail(c.value, c.width, out); }),
              c.tail)
        << c.value << " to " << c.width;
  }
  // two_digits must agree with NUMPICTURE's "00" picture over its whole range 0 to 99.
  for (std::uint32_t value = 0; value < 100; ++value) {
    EXPECT_EQ(std::string(two_digits(value), 2), NUMPICTURE(value, "00"));
  }
}

// Each signed minimum has a magnitude that does not fit its own type, and the 8-bit types must
// come out as numbers rather than characters.
TEST(DecimalWriter, DecimalTextOfEveryIntegerType) {
  // Each type's extremes, through the signed and the unsigned path.
  EXPECT_EQ(decimal_text(0), "0");
  EXPECT_EQ(decimal_text(-42), "-42");
  EXPECT_EQ(decimal_text(std::int8_t{-128}), "-128");
  EXPECT_EQ(decimal_text(std::uint8_t{255}), "255");
  EXPECT_EQ(decimal_text(std::uint16_t{65535}), "65535");
  EXPECT_EQ(decimal_text(std::numeric_limits<std::int32_t>::min()), "-2147483648");
  EXPECT_EQ(decimal_text(std::numeric_limits<std::uint32_t>::max()), "4294967295");
  EXPECT_EQ(decimal_text(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(decimal_text(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(decimal_text(std::size_t{1000}), "1000");
}

}  // namespace
}  // namespace varnok

// TEXTVALUE: every reading step, the radix form, correct rounding,
// locale independence and extreme inputs.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "text/text.hpp"

namespace varnok {
namespace {

// PREFIX, COUNT copies of DIGIT, then SUFFIX: long number texts. Built by
// appending, since GCC 12 at -O3 reports a false -Wrestrict inside
// "text" + std::string(...).
std::string digit_run(const char* prefix, std::size_t count, char digit, const char* suffix = "") {
  std::string text = prefix;
  text.append(count, digit);
  text += suffix;
  return text;
}

using namespace std::string_literals;

struct ValueCase {
  std::string text;
  long double value;
};

// EXPECT_EQ counts minus zero as equal to zero, so the sign bit is checked on its own: every zero
// result, from "-0" or "-1e-10000" alike, must be plus zero.
void expect_values(const ValueCase* begin, const ValueCase* end) {
  for (const ValueCase* c = begin; c != end; ++c) {
    const long double value = TEXTVALUE(c->text);
    EXPECT_EQ(value, c->value) << "text \"" << c->text << "\"";
    if (value == 0.0L) {
      EXPECT_FALSE(std::signbit(value)) << "minus zero from \"" << c->text << "\"";
    }
  }
}

TEST(TextValue, DecimalForm) {
  // Blanks, tabs and line feeds are skipped before the number, but CR, VT and FF end the reading,
  // so "\r7" gives 0. Leading zeros stay decimal ("08" is 8), d and D mark exponents like e, and
  // an exponent marker with no digit after it is ignored. The exponent is capped at 9999 before
  // scaling: "1" and 10000 zeros with "e-99999" becomes 10^10000 times 10^-9999, which is 10. Only
  // the first 18 significant digits are kept, truncated, and leading zeros do not count, so
  // "1234567890123456789" gives 1234567890123456780.
  const ValueCase cases[] = {
      // The documented examples.
      {"07", 7},
      {"09", 9},
      {"08", 8},
      {"0030", 30},
      {"12:30:45", 12},
      {"\t7", 7},
      {"\r7", 0},
      {"2.5", 2.5L},
      {".5", 0.5L},
      {"5.", 5},
      {"1e3", 1000},
      {"1d2", 100},
      {"1e", 1},
      {"12abc", 12},
      {"1 2", 1},
      {"1,5", 1},
      {"1.2.3", 1.2L},
      {"- 5", 0},
      {"+-5", 0},
      {"", 0},
      {"   ", 0},
      {"abc", 0},
      {".", 0},
      {"-", 0},
      {"+", 0},
      // Skipped bytes, signs, points.
      {" \t\n 42", 42},
      {"\n\n-3", -3},
      {"\v7", 0},
      {"\f7", 0},
      {"+5", 5},
      {"-5", -5},
      {"--5", 0},
      {"-.5", -0.5L},
      {"-5.", -5},
      {"-0", 0},
      {"-0.0e5", 0},
      {"0", 0},
      {"000", 0},
      {"2008", 2008},
      {"12:30", 12},
      {"7\r", 7},
      {"7\0"
       "8"s,
       7},
      {"\0"
       "7"s,
       0},
      {"3.14159", 3.14159L},
      {"0.1", 0.1L},
      {"-123.456", -123.456L},
      {"..5", 0},
      {".e5", 0},
      // Exponents.
      {"1E3", 1000},
      {"1D2", 100},
      {"2e+3", 2000},
      {"2e-3", 0.002L},
      {"5E-1", 0.5L},
      {"1e+", 1},
      {"1e-", 1},
      {"1d", 1},
      {"1e 5", 1},
      {"1.5e1", 15},
      {"1.e2", 100},
      {".5e1", 5},
      {"1e0005", 100000},
      {"1e3.5", 1000},
      {"e5", 0},
      {"-e5", 0},
      {"1e+-5", 1},
      {"1x5", 1},
      {"1E27", 1e27L},
      {"1e28", 1e28L},
      {"1e-27", 1e-27L},
      {"1e-28", 1e-28L},
      {"123e300", 123e300L},
      {"1e4000", 1e4000L},
      {"1e-4000", 1e-4000L},
      // The exponent cap: 9999.
      {"1e9999", HUGE_VALL},
      {"1e10000", HUGE_VALL},
      {"-1e99999", -HUGE_VALL},
      {"1e-9999", 0},
      {"1e-10000", 0},
      {"-1e-10000", 0},
      {digit_run("1", 10000, '0', "e-99999"), 10},
      {digit_run("1", 10000, '0', "e-9999"), 10},
      {digit_run("0.", 5000, '0', "1e99999"), HUGE_VALL},
      // At most 18 significant digits.
      {"123456789012345678", 123456789012345678.0L},
      {"1234567890123456789", 1234567890123456780.0L},
      {"12345678901234567891234", 12345678901234567800000.0L},
      {"99999999999999999999", 99999999999999999900.0L},
      {"0.1234567890123456789", 0.123456789012345678L},
      {"1.234567890123456789", 1.23456789012345678L},
      {"1234567890123456789.987", 1234567890123456780.0L},
      {"000000000000000000000000012345678901234567899", 12345678901234567800.0L},
      {"0.000000000000000000000000123456789012345678999", 1.23456789012345678e-25L},
      {"100000000000000000000000", 1e23L},
      {"0.0000000000000000000000000000001", 1e-31L},
      {"-1234567890123456789e-1", -123456789012345678.0L},
  };
  // expect_values takes a pointer range so one helper serves every table in this file.
  expect_values(std::begin(cases), std::end(cases));
}

TEST(TextValue, RadixForm) {
  // &H is hexadecimal, &B binary, and &O, &Q or a bare & octal; reading stops at the first byte
  // that is not a digit of the base, and no sign is allowed. A value within 16 bits with its top
  // bit set reads as signed (&HFFFF gives -1), likewise within 32 bits, unless the first digit is
  // 0. A directly following & turns the 16-bit case into 32 bits, && or ? keep it unsigned, and %
  // acts like no suffix; a blank before the suffix stops it from counting. More than 64 bits of
  // value gives 0.
  const ValueCase cases[] = {
      {"&H10", 16},
      {"&h1f", 31},
      {"&HfF", 255},
      {"&B101", 5},
      {"&b2", 0},
      {"&O17", 15},
      {"&o17", 15},
      {"&Q17", 15},
      {"&q8", 0},
      {"&17", 15},
      {"&18", 1},
      {"&9", 0},
      {"&", 0},
      {"&X1", 0},
      {"&H", 0},
      {"&H 1", 0},
      {"& H1", 0},
      {"&H-1", 0},
      {"&-1", 0},
      {"&H+1", 0},
      {"  &H10", 16},
      {"-&H10", 0},
      {"\t&B11", 3},
      {"&H1G", 1},
      {"&H10.5", 16},
      {"&1e3", 1},
      {"&H0", 0},
      {"&0", 0},
      {"&O", 0},
      // 16-bit and 32-bit sign rules.
      {"&HFFFF", -1},
      {"&H8000", -32768},
      {"&H7FFF", 32767},
      {"&O177777", -1},
      {"&B1000000000000000", -32768},
      {"&0177777", 65535},
      {"&H0FFFF", 65535},
      {"&HFFFF&", 65535},
      {"&HFFFF&&", 65535},
      {"&HFFFF?", 65535},
      {"&HFFFF%", -1},
      {"&H10000", 65536},
      {"&HFFFFFFFF", -1},
      {"&H80000000", -2147483648.0L},
      {"&H7FFFFFFF", 2147483647},
      {"&H0FFFFFFFF", 4294967295.0L},
      {"&HFFFFFFFF&", -1},
      {"&HFFFFFFFF&&", 4294967295.0L},
      {"&HFFFFFFFF?", 4294967295.0L},
      {"&HFFFFFFFF%", -1},
      {"&H100000000", 4294967296.0L},
      {"&HFFFFFFFFF", 68719476735.0L},
      {"&H8000 &", -32768},
      {"&HFFFF\0&"s, -1},
      // 64 bits and beyond.
      {"&HFFFFFFFFFFFFFFFF", 18446744073709551615.0L},
      {"&H10000000000000000", 0},
      {digit_run("&H", 70, 'F'), 0},
      {digit_run("&H", 62, '0', "8000"), 32768},  // first digit 0
      {digit_run("&H", 62, '0', "FFFFFFFF"), 4294967295.0L},
      {digit_run("&B1", 64, '0'), 0},
      {"&O1777777777777777777777", 18446744073709551615.0L},
      {"&O2000000000000000000000", 0},
  };
  expect_values(std::begin(cases), std::end(cases));
}

// With at most 18 digits the value must be the correctly rounded one, which
// glibc's strtold gives in the "C" locale.
TEST(TextValue, RoundsCorrectlyToExtendedPrecision) {
  // A fixed seed makes every run draw the same texts, so a failure repeats.
  std::mt19937_64 random(20240704);
  std::uniform_int_distribution<int> digit_count(1, 18);
  std::uniform_int_distribution<int> exponent(-5000, 5000);
  std::uniform_int_distribution<int> small_exponent(-40, 40);
  std::uniform_int_distribution<int> digit(0, 9);
  // Even rounds use exponents within 40, odd rounds up to 5000, far enough past the long double
  // range to reach overflow and underflow to zero, both checked against strtold.
  for (int round = 0; round < 20000; ++round) {
    std::string digits;
    const int count = digit_count(random);
    for (int k = 0; k < count; ++k) digits += static_cast<char>('0' + digit(random));
    const int e = round % 2 == 0 ? small_exponent(random) : exponent(random);
    const std::string text = digits + "e" + std::to_string(e);
    const long double expected = std::strtold(text.c_str(), nullptr);
    // ASSERT ends the test at the first mismatch instead of reporting up to 40000.
    ASSERT_EQ(TEXTVALUE(text), expected) << text;
    // The point form moves every digit after the point, so the same digits are also read as a
    // fraction with its exponent.
    const std::string with_point = "0." + digits + "e" + std::to_string(e);
    ASSERT_EQ(TEXTVALUE(with_point), std::strtold(with_point.c_str(), nullptr)) << with_point;
  }
  // Halfway cases and exact powers at the edges of the exact range.
  const char* const texts[] = {"9007199254740993",
                               "184467440737095516e1",
                               "123456789012345678e27",
                               "123456789012345678e-27",
                               "999999999999999999e28",
                               "1e-4951",
                               "3e-4951",
                               "1e-4950",
                               "118973149535723176e4915",
                               "118973149535723177e4915"};
  for (const char* text : texts) {
    EXPECT_EQ(TEXTVALUE(text), std::strtold(text, nullptr)) << text;
  }
}

TEST(TextValue, IgnoresTheLocale) {
  const char* const candidates[] = {
      "de_DE.UTF-8", "de_DE.utf8",  "de_DE",       "fr_FR.UTF-8", "fr_FR.utf8",          "fr_FR",
      "nl_NL.UTF-8", "ru_RU.UTF-8", "es_ES.UTF-8", "it_IT.UTF-8", "German_Germany.1252", "de-DE"};
  // The name is copied into a string, since the pointer setlocale returns may be overwritten by
  // the next setlocale call.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  const char* chosen = nullptr;
  for (const char* name : candidates) {
    if (std::setlocale(LC_ALL, name) != nullptr &&
        std::string(std::localeconv()->decimal_point) == ",") {
      chosen = name;
      break;
    }
  }
  // GTEST_SKIP returns from the test, so the locale must be restored before it.
  if (chosen == nullptr) {
    std::setlocale(LC_ALL, saved.c_str());
    GTEST_SKIP() << "no installed locale has a comma as its decimal point";
  }
  // In a locale whose decimal point is a comma, "1,5" must still stop at the comma and "2.5" still
  // read the point.
  const ValueCase cases[] = {
      {"2.5", 2.5L},
      {"1,5", 1},
      {"-0.125", -0.125L},
      {"1.5e40", 1.5e40L},
      {"0.1234567890123456789e-300", 0.123456789012345678e-300L},
      {"&HFFFF", -1},
  };
  for (const ValueCase& c : cases) {
    EXPECT_EQ(TEXTVALUE(c.text), c.value) << c.text << " in locale " << chosen;
  }
  EXPECT_EQ(NUMTEXT(2.5L), " 2");
  EXPECT_EQ(NUMPLAIN(std::ldexp(1.0L, 100)), "1267650600228229401496703205376");
  std::setlocale(LC_ALL, saved.c_str());
}

// With the 9999 cap, 99999 sevens stay far above the largest value even after e-99999. 10017
// digits with e-99999 become 10^10016 times 10^-9999, that is 1.77...e17, so the value is the
// first 18 digits, 177777777777777777.
TEST(TextValue, SurvivesExtremeInputs) {
  // 100,000 digits: the first 18 count, the rest only for the magnitude.
  const std::string many_digits = digit_run("1", 99999, '7');
  EXPECT_EQ(TEXTVALUE(many_digits), HUGE_VALL);
  EXPECT_EQ(TEXTVALUE(many_digits + "e-99999"), HUGE_VALL);  // the cap is 9999
  EXPECT_EQ(TEXTVALUE(digit_run("1", 10016, '7', "e-99999")), 177777777777777777.0L);
  EXPECT_EQ(TEXTVALUE(std::string(5000, '9')), HUGE_VALL);
  EXPECT_EQ(TEXTVALUE(digit_run("1", 4000, '0')), 1e4000L);
  // 0.000...5 with 99999 zeros is about 5e-100000, far below the smallest subnormal, and the
  // capped e99999 still leaves it there, so both give 0.
  EXPECT_EQ(TEXTVALUE(digit_run("0.", 99999, '0', "5")), 0);
  EXPECT_EQ(TEXTVALUE(digit_run("0.", 99999, '0', "5e99999")), 0);
  EXPECT_EQ(TEXTVALUE(std::string(100000, '0') + "42"), 42);
  EXPECT_EQ(TEXTVALUE(digit_run("0.", 100000, '3')), 0.333333333333333333L);
  EXPECT_EQ(TEXTVALUE(std::string(100000, ' ') + "5"), 5);
  // After the first point a second point has no digits to read, so a text of points gives 0.
  EXPECT_EQ(TEXTVALUE(std::string(100000, '.')), 0);
  // An exponent of a million digits saturates at 9999.
  EXPECT_EQ(TEXTVALUE(digit_run("1e", 1000000, '9')), HUGE_VALL);
  EXPECT_EQ(TEXTVALUE(digit_run("1e-", 1000000, '9')), 0);
  // Leading zeros in the exponent do not count toward the cap, so a million zeros then 3 still
  // gives 10^3.
  EXPECT_EQ(TEXTVALUE(digit_run("1e", 1000000, '0', "3")), 1000);
  // 70 hexadecimal digits do not fit 64 bits.
  EXPECT_EQ(TEXTVALUE(digit_run("&H", 70, 'A')), 0);
  // 70 zero digits still give a value within 64 bits, so the length of the digit run alone does
  // not turn the result into 0.
  EXPECT_EQ(TEXTVALUE(digit_run("&H", 70, '0')), 0);
  // The reading stops at the end of the view, not at a terminator: the bytes
  // after the view are digits here.
  const std::string backing = "12345&HFFFF";
  EXPECT_EQ(TEXTVALUE(std::string_view(backing).substr(0, 2)), 12);
  EXPECT_EQ(TEXTVALUE(std::string_view(backing).substr(5, 2)), 0);
  EXPECT_EQ(TEXTVALUE(std::string_view(backing).substr(5, 3)), 15);
  EXPECT_EQ(TEXTVALUE(std::string_view(backing).substr(5, 6)), -1);
  const std::string exponent_text = "1e55";
  EXPECT_EQ(TEXTVALUE(std::string_view(exponent_text).substr(0, 2)), 1);
  EXPECT_EQ(TEXTVALUE(std::string_view(exponent_text).substr(0, 3)), 1e5L);
  // A default-constructed view has no bytes at all, and reading it gives 0.
  EXPECT_EQ(TEXTVALUE(std::string_view()), 0);
}

}  // namespace
}  // namespace varnok

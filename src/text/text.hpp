// Text and number operations under the calendar, name and time routines.
// Texts are byte strings of any value, 0 included; positions count
// from 1. Read-only inputs are views; every result is a new text. No operation
// consults the C locale, throws on bad input, or reads outside its arguments;
// the only failure left open is exhausted memory (std::bad_alloc).
//
// Where the callers never pass an input, the answer chosen for it is stated at
// the operation ("Edge choice").
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace varnok {

// A list of short texts fixed at build time, numbered from 1; constexpr data.
using ConstantList = std::span<const std::string_view>;

// ---------------------------------------------------------------- length and comparison

// The number of bytes. Edge choice: a view longer than 2,147,483,647
// bytes counts as 2,147,483,647.
std::int32_t TEXTLENGTH(std::string_view text) noexcept;

// Equal byte for byte and of the same length; case matters.
bool SAMETEXT(std::string_view a, std::string_view b) noexcept;

// ---------------------------------------------------------------- sub-texts

// Up to `count` bytes from position `start`; a start past the end gives "".
// Edge choice: the result is always the bytes at the positions
// start .. start + count - 1 that exist, so a count below 1 gives "" and a
// start below 1 counts as 1 with the count reduced by the positions before 1
// (MIDTEXT("hello", 0, 2) is "h", MIDTEXT("hello", -1, 2) is "").
std::string MIDTEXT(std::string_view text, std::int32_t start, std::int32_t count);

// The last `count` bytes; a count at least the length gives the whole text.
// Edge choice: a count of 0 or less gives "".
std::string RIGHTTEXT(std::string_view text, std::int32_t count);

// `count` blanks (0x20); a count of 0 or less gives "".
std::string BLANKTEXT(std::int32_t count);

// One byte of value `code`. Edge choice: a code outside 0 to 255 gives the
// byte of its low 8 bits (256 gives 0x00, -1 gives 0xFF).
std::string CHARTEXT(std::int32_t code);

// ---------------------------------------------------------------- fields, search, replace

// Field `field` of `text` split at every non-overlapping occurrence of
// `delimiter`, scanned from the left; blanks kept; a field number past the
// last field gives "". Edge choice: an empty delimiter never occurs, so
// field 1 is the whole text and every other field is ""; a field number below
// 1 gives "".
std::string FIELDTEXT(std::string_view text, std::string_view delimiter, std::int32_t field);

// The position of the first byte of `text`, at or after `start`, that equals
// any byte of `set`; 0 when none, when text is empty, or when start lies past
// the end. Edge choice: an empty set finds nothing (0); a start below 1
// counts as 1.
std::int32_t FINDANY(std::int32_t start, std::string_view text, std::string_view set) noexcept;

// `text` with every non-overlapping match of `pattern`, scanned from the
// left, replaced by `replacement` (never rescanned). An empty pattern, an
// empty text or a pattern longer than the text gives the text unchanged.
std::string REPLACEALL(std::string_view pattern, std::string_view replacement,
                       std::string_view text);

// ---------------------------------------------------------------- lower-casing

// A to Z and the code page 437 capitals 0x80 0x8E 0x8F 0x90 0x99 0x9A 0xA5 to
// their small forms; every other byte unchanged. No locale.
std::string LOWERTEXT(std::string_view text);

// ---------------------------------------------------------------- constant lists

// Item `item` (from 1) of the list; below 1 or above the item count gives "".
std::string LISTITEM(std::int32_t item, ConstantList list);

// ---------------------------------------------------------------- numbers

// The number at the start of `text`, read in these steps (text_value.cpp
// carries the same numbers):
//  1. Blanks, tabs and line feeds are skipped; a carriage return is not
//     ("\r7" reads 0).
//  2. An "&" starts the radix form, read to its end: H or h (base 16), B or b
//     (2), O, o, Q or q (8), or a digit (8, that digit read first); the
//     digits of the base up to the first byte that is not one; then the
//     16- and 32-bit sign rules and the "&", "&&", "?" and "%" suffixes
//     ("&HFFFF" reads -1, "&HFFFF&" 65535).
//  3. One sign, "+" or "-", right before the number ("- 5" and "+-5" read 0).
//  4. Digits with at most one decimal point (".5", "5."); at most 18
//     significant digits take part, further whole digits count only for the
//     magnitude and further fraction digits are dropped.
//  5. No digit in the number part reads 0 ("", "abc", ".", "-").
//  6. An optional exponent: E, e, D or d, an optional sign, digits; capped at
//     9999; a letter without digits is exponent 0 ("1e" reads 1).
//  7. The digits times ten to the exponent, rounded once, correctly (to
//     nearest, ties to even), to long double, the sign applied; minus zero
//     reads +0.
// Reading ends at the first byte that does not continue the number ("12:30"
// reads 12). Edge choice: a magnitude beyond the long double range reads as
// +-infinity, one below its smallest subnormal as 0; an exponent below -9999
// counts as -9999 (the cap applies to its magnitude). Cost of a plain digit
// field ("2008", "07") is that of an integer parse: that path is defined
// inline at the end of this header.
inline long double TEXTVALUE(std::string_view text) noexcept;

// Nearest whole number, halves to the even neighbour; a result outside the
// signed 32-bit range, and infinities and NaN, give -2,147,483,648.
std::int32_t ROUNDINT(long double value) noexcept;

// Greatest whole number not above the value; then the range rule of ROUNDINT.
// Defined inline at the end of this header.
inline std::int32_t FLOORINT(long double value) noexcept;

// The sign column (" " for zero and positive numbers, "-" for negative ones)
// followed by the decimal digits of the magnitude without leading zeros.
// Edge choice, for NUMTEXT, NUMPLAIN and NUMPICTURE alike: a value that
// is not whole is first rounded to the nearest whole number, halves to the
// even neighbour (2.5 gives " 2", -0.4 gives " 0"); any finite magnitude is
// written with all its exact digits (1e30 has 31 of them, not 15 significant
// ones); infinity is written "inf" and NaN "nan" after the sign column, and
// NUMPICTURE does not pad them.
std::string NUMTEXT(long double value);

// NUMTEXT without the blank sign column: "5", "0", "-5".
std::string NUMPLAIN(long double value);

// The digits of the magnitude padded on the left with zeros to the length of
// `picture`, more digits kept whole, "-" in front of a negative number
// ("00": 5 gives "05", -1 gives "-01", 100 gives "100"). Edge choice: only
// the picture's length counts, whatever its characters; an empty picture
// writes the plain digits.
std::string NUMPICTURE(long double value, std::string_view picture);

// ---------------------------------------------------------------- decimal digits

// The one decimal writer: NUMTEXT, NUMPLAIN and NUMPICTURE, the clock texts,
// the date texts (MAKEDATE, DAYSTODATE) and the time texts (MAKETIME12) all
// write their digits with the functions below. They write into the caller's
// buffer, return the end of what they wrote, and allocate nothing.

// Room for the digits of any 64-bit magnitude (18,446,744,073,709,551,615).
inline constexpr std::size_t kMaxDecimalDigits = 20;

// "00" to "99", two characters a number: the digits of 0 to 99 at index 2n.
inline constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t n = 0; n < 100; ++n) {
    pairs[2 * n] = static_cast<char>('0' + n / 10);
    pairs[2 * n + 1] = static_cast<char>('0' + n % 10);
  }
  return pairs;
}();

// The two digits of a number from 0 to 99: two_digits(7) points at "07".
inline const char* two_digits(std::uint32_t value) noexcept {
  return &kDigitPairs[2 * static_cast<std::size_t>(value)];
}

// The decimal digits of `magnitude`, padded on the left with zeros to `width`
// digits; more digits are kept whole. write_decimal(7, 2, out) writes "07",
// (2024, 2) "2024", (0, 0) "0". At most max(width, 20) characters.
char* write_decimal(std::uint64_t magnitude, std::size_t width, char* out) noexcept;

// NUMPICTURE of a whole number: "-" for a negative one, then the digits of
// its magnitude as write_decimal writes them. (5, 2) writes "05", (-1, 2)
// "-01", (2024, 4) "2024", (10000, 4) "10000". At most max(width, 20) + 1
// characters.
char* write_picture(std::int64_t value, std::size_t width, char* out) noexcept;

// The last `count` characters of the number's text with a "0" sign column:
// "-" for a negative number and "0" for any other, then the digits of its
// magnitude; a text shorter than `count` is written whole. With count 2:
// 5 writes "05", 123 "23", -5 "-5", -15 "15"; with count 4: 2008 writes
// "2008", 100 "0100", 12345 "2345", -1 "-1". This is the right-hand part of
// NUMTEXT with its blank sign column made "0", the form of the date text's
// and the 12-hour time text's fields. At most `count` characters.
char* write_digit_tail(std::int64_t value, std::size_t count, char* out) noexcept;

// The decimal text of a whole number of any integer type, by write_decimal
// and write_picture: "-" before a negative one, no padding. 0 gives "0",
// -42 gives "-42", std::uint64_t{18446744073709551615u} all its 20 digits.
template <std::integral Number>
std::string decimal_text(Number value) {
  char text[1 + kMaxDecimalDigits];
  char* end;
  if constexpr (std::is_signed_v<Number>) {
    end = write_picture(static_cast<std::int64_t>(value), 0, text);
  } else {
    end = write_decimal(static_cast<std::uint64_t>(value), 0, text);
  }
  return std::string(text, static_cast<std::size_t>(end - text));
}

// ---------------------------------------------------------------- clock texts

// The local date as mm-dd-yyyy and the local time as hh:mm:ss (24-hour), each
// from one reading of the clock (platform::local_time, which tests can fix).
// Fields are written by write_picture with widths 2 and 4, like NUMPICTURE
// with "00" and "0000".
std::string TODAYTEXT();
std::string NOWTEXT();

// ---------------------------------------------------------------- inline parts
// TEXTVALUE's plain-digit path and FLOORINT live here so that a caller reading
// a date field, FLOORINT(TEXTVALUE(field)) as SPLITDATE does, keeps the number
// in registers: out of line, the long double would cross two calls through
// memory (returned on the x87 stack, passed on the machine stack). The pair's
// time against std::from_chars is in BENCHMARKS.md.

namespace text_detail {
// TEXTVALUE of any text by the seven reading steps (text_value.cpp).
long double text_value(std::string_view text) noexcept;
}  // namespace text_detail

inline long double TEXTVALUE(std::string_view text) noexcept {
  // A text of nothing but 1 to 18 digits (the date, time and list fields): a
  // whole number below 10^18, which long double holds exactly, so the value
  // is the one the seven steps give.
  if (!text.empty() && text.size() <= 18) {
    std::uint64_t value = 0;
    const char* digit = text.data();
    const char* const end = digit + text.size();
    for (; digit != end && static_cast<unsigned char>(*digit) - 48u < 10u; ++digit) {
      value = value * 10 + static_cast<unsigned>(*digit - '0');
    }
    // value < 10^18 < 2^63: the signed conversion is the cheap one.
    if (digit == end) return static_cast<long double>(static_cast<std::int64_t>(value));
  }
  return text_detail::text_value(text);
}

inline std::int32_t FLOORINT(long double value) noexcept {
  if (!(value >= -2147483648.0L && value < 2147483648.0L)) return INT32_MIN;
  // The double lies at most one unit above the floor (never below it).
  std::int64_t whole = static_cast<std::int64_t>(static_cast<double>(value));
  if (static_cast<long double>(whole) > value) --whole;
  return static_cast<std::int32_t>(whole);
}

}  // namespace varnok

// Numbers to integers and to decimal text.
//
// NUMTEXT, NUMPLAIN and NUMPICTURE first round their number to a whole number,
// halves to the even neighbour (ROUNDINT's rule without its 32-bit range), and
// then write the exact decimal digits of that whole number, however large.
// Infinities and NaN are written "inf" and "nan". No locale is consulted and
// nothing depends on the current floating-point rounding mode.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "text/text.hpp"

namespace varnok {
namespace {

constexpr std::int32_t kOutOfRange = std::numeric_limits<std::int32_t>::min();

// Below this magnitude near_whole() applies.
constexpr long double kTwoTo52 = 4503599627370496.0L;
constexpr long double kTwoTo64 = 18446744073709551616.0L;

// The nearest whole number, halves to the even neighbour, for |value| < 2^52.
// The whole part is found through double, whose conversion to an integer is
// cheap on every target; that double lies at most one unit off, and
// value - whole (exact in long double, below 2 in magnitude) tells the rest.
std::int64_t near_whole(long double value) noexcept {
  std::int64_t whole = static_cast<std::int64_t>(static_cast<double>(value));
  const long double fraction = value - static_cast<long double>(whole);
  if (fraction > 0.5L) {
    ++whole;
  } else if (fraction < -0.5L) {
    --whole;
  } else if (fraction == 0.5L || fraction == -0.5L) {
    if ((whole & 1) != 0) whole += fraction > 0 ? 1 : -1;  // to the even neighbour
  }
  return whole;
}

// The same rule for any finite value (libm; only for |value| >= 2^52).
long double round_half_even(long double value) noexcept {
  const long double magnitude = std::fabs(value);
  const long double whole = std::floor(magnitude);
  const long double fraction = magnitude - whole;  // exact (Sterbenz)
  long double rounded = whole;
  if (fraction > 0.5L || (fraction == 0.5L && std::fmod(whole, 2.0L) != 0.0L)) rounded += 1.0L;
  return value < 0 ? -rounded : rounded;
}

// Appends the decimal digits of a whole number 2^64 <= magnitude < infinity:
// magnitude = significand * 2^shift exactly, multiplied out in base 10^9.
void append_large_digits(std::string& text, long double magnitude) {
  constexpr int kBits =
      std::numeric_limits<long double>::digits < 64 ? std::numeric_limits<long double>::digits : 64;
  int exponent = 0;
  const long double fraction = std::frexp(magnitude, &exponent);
  const std::uint64_t significand = static_cast<std::uint64_t>(std::ldexp(fraction, kBits));
  int shift = exponent - kBits;  // >= 0 since magnitude >= 2^64
  constexpr std::uint32_t kLimb = 1000000000;
  std::vector<std::uint32_t> limbs;  // least significant first
  for (std::uint64_t rest = significand; rest != 0; rest /= kLimb) {
    limbs.push_back(static_cast<std::uint32_t>(rest % kLimb));
  }
  while (shift > 0) {
    const int step = shift < 29 ? shift : 29;
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs) {
      const std::uint64_t product = (static_cast<std::uint64_t>(limb) << step) + carry;
      limb = static_cast<std::uint32_t>(product % kLimb);
      carry = product / kLimb;
    }
    for (; carry != 0; carry /= kLimb) limbs.push_back(static_cast<std::uint32_t>(carry % kLimb));
    shift -= step;
  }
  char buffer[kMaxDecimalDigits];
  text.append(buffer, write_decimal(limbs.back(), 0, buffer));
  for (std::size_t index = limbs.size() - 1; index-- > 0;) {
    text.append(buffer, write_decimal(limbs[index], 9, buffer));  // nine digits a limb
  }
}

// "-" or `positive_sign`, then the digits of the rounded magnitude padded on
// the left with zeros to `width`.
std::string signed_text(long double value, std::string_view positive_sign, std::size_t width) {
  std::string text;
  if (std::isnan(value)) {
    text.append(positive_sign);
    text.append("nan");
    return text;
  }
  if (std::isinf(value)) {
    text.append(value < 0 ? std::string_view("-") : positive_sign);
    text.append("inf");
    return text;
  }
  char buffer[kMaxDecimalDigits];
  std::string_view digits;
  bool negative = false;
  long double large = 0.0L;  // the rounded magnitude when it is 2^64 or more
  if (std::fabs(value) < kTwoTo52) {
    const std::int64_t whole = near_whole(value);
    negative = whole < 0;
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(whole) : static_cast<std::uint64_t>(whole);
    digits = std::string_view(buffer, write_decimal(magnitude, 0, buffer));
  } else {
    const long double rounded = round_half_even(value);
    negative = rounded < 0;
    const long double magnitude = std::fabs(rounded);
    if (magnitude < kTwoTo64) {
      digits =
          std::string_view(buffer, write_decimal(static_cast<std::uint64_t>(magnitude), 0, buffer));
    } else {
      large = magnitude;
    }
  }
  const std::string_view sign = negative ? std::string_view("-") : positive_sign;
  if (large != 0.0L) {
    text.append(sign);
    append_large_digits(text, large);
    if (text.size() - sign.size() < width) {
      text.insert(sign.size(), width - (text.size() - sign.size()), '0');
    }
    return text;
  }
  text.reserve(sign.size() + (digits.size() < width ? width : digits.size()));
  text.append(sign);
  if (digits.size() < width) text.append(width - digits.size(), '0');
  text.append(digits);
  return text;
}

}  // namespace

std::int32_t ROUNDINT(long double value) noexcept {
  // The comparisons are false for NaN.
  if (!(value >= -2147483648.5L && value < 2147483647.5L)) return kOutOfRange;
  return static_cast<std::int32_t>(near_whole(value));
}

std::string NUMTEXT(long double value) {
  return signed_text(value, " ", 0);
}

std::string NUMPLAIN(long double value) {
  return signed_text(value, "", 0);
}

std::string NUMPICTURE(long double value, std::string_view picture) {
  return signed_text(value, "", picture.size());
}

// ---------------------------------------------------------------- decimal digits

namespace {

std::uint64_t magnitude_of(std::int64_t value) noexcept {
  // Unsigned negation is modular, so -2^63 has its magnitude 2^63 too.
  return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

}  // namespace

char* write_decimal(std::uint64_t magnitude, std::size_t width, char* out) noexcept {
  // The digits are made from the right, two at a time, into a buffer of
  // their own; then the padding and the digits go out in one piece each.
  char digits[kMaxDecimalDigits];
  char* first = digits + kMaxDecimalDigits;
  while (magnitude >= 100) {
    first -= 2;
    std::memcpy(first, two_digits(static_cast<std::uint32_t>(magnitude % 100)), 2);
    magnitude /= 100;
  }
  if (magnitude >= 10) {
    first -= 2;
    std::memcpy(first, two_digits(static_cast<std::uint32_t>(magnitude)), 2);
  } else {
    *--first = static_cast<char>('0' + magnitude);
  }
  const auto count = static_cast<std::size_t>(digits + kMaxDecimalDigits - first);
  if (width > count) {
    std::memset(out, '0', width - count);
    out += width - count;
  }
  std::memcpy(out, first, count);
  return out + count;
}

char* write_picture(std::int64_t value, std::size_t width, char* out) noexcept {
  if (value < 0) *out++ = '-';
  return write_decimal(magnitude_of(value), width, out);
}

char* write_digit_tail(std::int64_t value, std::size_t count, char* out) noexcept {
  char text[1 + kMaxDecimalDigits];
  text[0] = value < 0 ? '-' : '0';
  const char* const end = write_decimal(magnitude_of(value), 0, text + 1);
  const auto length = static_cast<std::size_t>(end - text);
  const std::size_t kept = length < count ? length : count;
  std::memcpy(out, end - kept, kept);
  return out + kept;
}

}  // namespace varnok

// TEXTVALUE: decimal and radix text to an extended-precision number.
//
// The decimal form is read in one pass into at most 18 significant digits (a
// 64-bit integer) and a decimal exponent; the value is then rounded once to
// long double. When the power of ten is exact in long double (10^0 to 10^27
// for a 64-bit significand) one multiplication or division gives the
// correctly rounded result; otherwise strtold converts the canonical text
// "<digits>e<exponent>", which holds no decimal point and so reads the same in
// every C locale. Nothing here reads past the text or overflows: digit counts
// and exponents are kept in 64 bits and saturate.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "text/text.hpp"

namespace varnok {
namespace {

constexpr int kMaxSignificantDigits = 18;
constexpr std::int32_t kMaxExponent = 9999;

constexpr int kSignificandBits = std::numeric_limits<long double>::digits;

// Largest k for which 10^k = 2^k * 5^k is exact in long double: 5^k must fit
// the significand (27 for a 64-bit significand, 22 for a 53-bit one; wider
// significands are served conservatively with 27).
constexpr int max_exact_power() {
  constexpr int kBits = kSignificandBits < 64 ? kSignificandBits : 64;
  std::uint64_t five = 1;
  int k = 0;
  while (true) {
    if (five > std::numeric_limits<std::uint64_t>::max() / 5) return k;
    five *= 5;
    if (kBits < 64 && (five >> (kBits % 64)) != 0) return k;
    ++k;
  }
}

constexpr int kMaxExactPower = max_exact_power();

// Integers up to this bound convert to long double without rounding.
constexpr std::uint64_t kExactIntegerLimit = kSignificandBits >= 64
                                                 ? std::numeric_limits<std::uint64_t>::max()
                                                 : (std::uint64_t{1} << kSignificandBits);

struct PowersOfTen {
  long double value[kMaxExactPower + 1];
};

constexpr PowersOfTen make_powers() {
  PowersOfTen powers{};
  long double power = 1.0L;
  for (int k = 0; k <= kMaxExactPower; ++k) {
    powers.value[k] = power;
    power *= 10.0L;
  }
  return powers;
}

constexpr PowersOfTen kPowersOfTen = make_powers();

inline bool is_digit(char byte) noexcept {
  return static_cast<unsigned char>(byte) - static_cast<unsigned>('0') < 10u;
}

// digits * 10^exponent rounded once to long double; digits < 10^18.
long double scale(std::uint64_t digits, std::int64_t exponent) noexcept {
  // digits < 10^18 < 2^63: the signed conversion is the cheap one.
  const long double whole = static_cast<long double>(static_cast<std::int64_t>(digits));
  if (exponent == 0 || digits == 0) return whole;
  if (digits <= kExactIntegerLimit) {
    if (exponent > 0 && exponent <= kMaxExactPower) return whole * kPowersOfTen.value[exponent];
    if (exponent < 0 && -exponent <= kMaxExactPower) return whole / kPowersOfTen.value[-exponent];
  }
  // Beyond these bounds every value with at most 18 digits overflows to
  // infinity or underflows to zero in any binary format up to 128 bits, so
  // clamping does not change the result and keeps the text short.
  constexpr std::int64_t kClamp = 20000;
  if (exponent > kClamp) exponent = kClamp;
  if (exponent < -kClamp) exponent = -kClamp;

  char buffer[48];
  char* out = buffer + sizeof buffer;
  *--out = '\0';
  std::uint64_t magnitude = static_cast<std::uint64_t>(exponent < 0 ? -exponent : exponent);
  do {
    *--out = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (exponent < 0) *--out = '-';
  *--out = 'e';
  do {
    *--out = static_cast<char>('0' + digits % 10);
    digits /= 10;
  } while (digits != 0);

  const int saved_errno = errno;
  const long double value = std::strtold(out, nullptr);
  errno = saved_errno;
  return value;
}

// The radix form after the "&" (`next` points right after it).
long double radix_value(const char* next, const char* end) noexcept {
  if (next == end) return 0.0L;
  unsigned base = 0;
  switch (*next) {
    case 'H':
    case 'h':
      base = 16;
      ++next;
      break;
    case 'B':
    case 'b':
      base = 2;
      ++next;
      break;
    case 'O':
    case 'o':
    case 'Q':
    case 'q':
      base = 8;
      ++next;
      break;
    default:
      if (!is_digit(*next)) return 0.0L;
      base = 8;  // the digit itself is the first one read
      break;
  }

  std::uint64_t value = 0;
  bool any_digit = false;
  bool first_is_zero = false;
  bool too_wide = false;
  for (; next != end; ++next) {
    const unsigned char byte = static_cast<unsigned char>(*next);
    unsigned digit;
    if (byte >= '0' && byte <= '9') {
      digit = byte - '0';
    } else if (byte >= 'A' && byte <= 'F') {
      digit = byte - 'A' + 10;
    } else if (byte >= 'a' && byte <= 'f') {
      digit = byte - 'a' + 10;
    } else {
      break;
    }
    if (digit >= base) break;
    if (!any_digit) first_is_zero = digit == 0;
    any_digit = true;
    if (too_wide) continue;
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / base) {
      too_wide = true;
    } else {
      value = value * base + digit;
    }
  }
  if (!any_digit || too_wide) return 0.0L;

  // Suffix: "&" keeps a 16-bit value positive, "&&" and "?" keep any value
  // positive, "%" (or anything else) changes nothing.
  bool keep16 = false;
  bool keep_all = false;
  if (next != end) {
    if (*next == '&') {
      if (end - next >= 2 && next[1] == '&') {
        keep_all = true;
      } else {
        keep16 = true;
      }
    } else if (*next == '?') {
      keep_all = true;
    }
  }
  if (!first_is_zero && !keep_all) {
    if (value < 0x10000u) {
      if (!keep16 && (value & 0x8000u) != 0) {
        return static_cast<long double>(static_cast<std::int64_t>(value) - 0x10000);
      }
    } else if (value <= 0xFFFFFFFFu && (value & 0x80000000u) != 0) {
      return static_cast<long double>(static_cast<std::int64_t>(value) - 0x100000000);
    }
  }
  return static_cast<long double>(value);
}

}  // namespace

// The plain-digit path is TEXTVALUE's own, inline in text.hpp; any text still
// reads the same here.
long double text_detail::text_value(std::string_view text) noexcept {
  const char* next = text.data();
  const char* const end = next + text.size();

  // 1. Blanks, tabs and line feeds before the number (not carriage returns).
  while (next != end && (*next == ' ' || *next == '\t' || *next == '\n')) ++next;
  if (next == end) return 0.0L;

  // 2. The radix form.
  if (*next == '&') return radix_value(next + 1, end);

  // 3. One sign, right before the number.
  bool negative = false;
  if (*next == '+' || *next == '-') {
    negative = *next == '-';
    ++next;
  }

  // 4. Digits with at most one point; at most 18 significant digits.
  std::uint64_t digits = 0;
  int significant = 0;
  std::int64_t exponent = 0;
  bool any_digit = false;
  bool after_point = false;
  for (; next != end; ++next) {
    const char byte = *next;
    if (is_digit(byte)) {
      any_digit = true;
      if (significant < kMaxSignificantDigits) {
        if (digits != 0 || byte != '0') {
          digits = digits * 10 + static_cast<unsigned>(byte - '0');
          ++significant;
        }
        if (after_point) --exponent;
      } else if (!after_point) {
        ++exponent;  // counts for the magnitude only
      }              // further fraction digits are dropped
    } else if (byte == '.' && !after_point) {
      after_point = true;
    } else {
      break;
    }
  }
  // 5. No digit, no number.
  if (!any_digit) return 0.0L;

  // 6. The exponent: a letter, an optional sign, digits; capped at 9999.
  if (next != end && (*next == 'E' || *next == 'e' || *next == 'D' || *next == 'd')) {
    ++next;
    bool exponent_negative = false;
    if (next != end && (*next == '+' || *next == '-')) {
      exponent_negative = *next == '-';
      ++next;
    }
    std::int32_t written = 0;
    for (; next != end && is_digit(*next); ++next) {
      if (written <= kMaxExponent) written = written * 10 + (*next - '0');
    }
    if (written > kMaxExponent) written = kMaxExponent;
    exponent += exponent_negative ? -written : written;
  }

  // 7. Rounded once to extended precision; minus zero reads 0.
  const long double magnitude = scale(digits, exponent);
  if (magnitude == 0.0L) return 0.0L;
  return negative ? -magnitude : magnitude;
}

}  // namespace varnok

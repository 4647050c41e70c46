// Numbers read from any text, and stored in integers. TEXTVALUE never gives
// NaN or minus zero, ignores what follows the number and the blanks before
// it, and for a decimal number of at most 18 significant digits gives the
// correctly rounded value that the C library's strtold gives. ROUNDINT and
// FLOORINT agree with the C library's rounding for every long double, the
// raw bit patterns of the fuzzer's bytes included, with anything outside the
// 32-bit range giving -2,147,483,648. The integer written by NUMPLAIN and
// NUMTEXT reads back as itself.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "fuzz_check.hpp"
#include "text/text.hpp"

namespace varnok::fuzz {
namespace {

constexpr std::int32_t kOutOfRange = std::numeric_limits<std::int32_t>::min();

bool same_value(long double a, long double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

std::string show(long double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.21Lg", value);
  return text;
}

// The 32-bit integer of a whole number, or kOutOfRange.
std::int32_t in_range(long double whole) {
  if (std::isnan(whole) || whole < -2147483648.0L || whole > 2147483647.0L) return kOutOfRange;
  return static_cast<std::int32_t>(whole);
}

void check_integers(long double value) {
  // nearbyint rounds halves to even in the default rounding mode.
  const std::int32_t rounded = ROUNDINT(value);
  require(rounded == in_range(std::nearbyint(value)), "ROUNDINT rounds to nearest, halves to even",
          show(value) + " gave " + std::to_string(rounded));
  const std::int32_t floored = FLOORINT(value);
  require(floored == in_range(std::floor(value)), "FLOORINT rounds toward minus infinity",
          show(value) + " gave " + std::to_string(floored));

  const std::string plain = NUMPLAIN(rounded);
  require(plain == std::to_string(rounded), "NUMPLAIN writes the integer's digits", plain);
  require(NUMTEXT(rounded) == (rounded < 0 ? "" : " ") + plain, "NUMTEXT adds the sign column");
  require(TEXTVALUE(NUMTEXT(rounded)) == rounded, "a written integer reads back as itself");
}

// The decimal number at the start of `text` as plain C text for strtold, when
// it has at most 18 significant digits; "" otherwise or for the radix form.
std::string as_c_number(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  std::string number;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) number += text[i++];
  bool point = false;
  int digits = 0;
  int significant = 0;    // from the first non-zero digit to the last one
  int since_nonzero = 0;  // digits since the first non-zero digit
  for (; i < text.size(); ++i) {
    const char byte = text[i];
    if (byte == '.' && !point) {
      point = true;
    } else if (byte >= '0' && byte <= '9') {
      ++digits;
      if (byte != '0' || since_nonzero > 0) ++since_nonzero;
      if (byte != '0') significant = since_nonzero;
    } else {
      break;
    }
    number += byte;
  }
  if (digits == 0 || significant > 18) return "";
  // An exponent letter counts only with digits after it (and a sign between).
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    std::size_t j = i + 1;
    bool negative = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) negative = text[j++] == '-';
    long exponent = 0;
    bool any = false;
    for (; j < text.size() && text[j] >= '0' && text[j] <= '9'; ++j) {
      any = true;
      if (exponent < 100000) exponent = exponent * 10 + (text[j] - '0');
    }
    if (any) {
      if (exponent > 9999) exponent = 9999;
      number += 'e' + std::string(negative ? "-" : "") + std::to_string(exponent);
    }
  }
  return number;
}

}  // namespace
}  // namespace varnok::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnok;
  const std::string text(reinterpret_cast<const char*>(data), size);

  const long double value = TEXTVALUE(text);
  fuzz::require(!std::isnan(value), "TEXTVALUE never gives NaN");
  fuzz::require(!(value == 0 && std::signbit(value)), "minus zero reads 0");
  fuzz::require(fuzz::same_value(TEXTVALUE(text + "z"), value),
                "what follows the number is ignored");
  fuzz::require(fuzz::same_value(TEXTVALUE(" \t\n" + text), value), "leading blanks are skipped");

  const std::string c_number = fuzz::as_c_number(text);
  if (!c_number.empty()) {
    const long double expected = std::strtold(c_number.c_str(), nullptr);
    fuzz::require(fuzz::same_value(value, expected), "a decimal number is rounded correctly",
                  c_number + " read " + fuzz::show(value) + ", not " + fuzz::show(expected));
  }
  fuzz::check_integers(value);

  // The first bytes as a long double's bit pattern: any of them, NaN,
  // infinities, subnormals and the encodings no arithmetic produces.
  long double raw = 0;
  std::memcpy(&raw, data, size < sizeof raw ? size : sizeof raw);
  fuzz::check_integers(raw);
  return 0;
}

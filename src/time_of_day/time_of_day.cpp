#include "time_of_day/time_of_day.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "text/text.hpp"

namespace varnok {
namespace {

constexpr std::int32_t kWholeRest = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kSecondsPerDay = 86400;

// 32-bit two's-complement arithmetic: the sum or product taken modulo 2^32.
// Unsigned arithmetic wraps by definition, and the conversion back to a signed
// 32-bit integer is modular since C++20.
std::int32_t wrap(std::uint32_t value) noexcept {
  return static_cast<std::int32_t>(value);
}
std::uint32_t bits(std::int32_t value) noexcept {
  return static_cast<std::uint32_t>(value);
}

// The 12-hour text of an hour as it is to be shown and its mark. Each number
// is the last two characters of its NUMTEXT with the blank sign column made
// "0" (write_digit_tail): 5 gives 05, 123 gives 23, -5 gives -5, -15 gives 15.
std::string time12_text(std::int32_t shown_hour, std::int32_t minute, std::int32_t second,
                        char mark) {
  char text[3 * 2 + 2 + 1];
  char* end = write_digit_tail(shown_hour, 2, text);
  *end++ = ':';
  end = write_digit_tail(minute, 2, end);
  *end++ = ':';
  end = write_digit_tail(second, 2, end);
  *end++ = mark;
  return std::string(text, end);
}

}  // namespace

void SPLITTIME(std::string& time, std::int32_t& hour, std::int32_t& minute, std::int32_t& second) {
  if (time.empty()) time = NOWTEXT();

  hour = ROUNDINT(TEXTVALUE(time));
  minute = ROUNDINT(TEXTVALUE(MIDTEXT(time, 4, 2)));
  second = TEXTLENGTH(time) > 6 ? ROUNDINT(TEXTVALUE(MIDTEXT(time, 7, kWholeRest))) : 0;

  // The marks may stand anywhere; the written 12-hour form has its mark last.
  if (FINDANY(1, time, "pP") != 0) {
    if (hour < 12) hour += 12;
  } else if (FINDANY(1, time, "aA") != 0) {
    if (hour == 12) hour = 0;
  }
}

void MAKETIME12(std::int32_t hour, std::int32_t minute, std::int32_t second, std::string& text) {
  const bool afternoon = hour >= 12;
  const std::int32_t shown_hour = hour > 12 ? hour - 12 : hour;
  text = time12_text(shown_hour, minute, second, afternoon ? 'p' : 'a');
}

void MAKETIME24(std::int32_t hour, std::int32_t minute, std::int32_t second, std::string& text) {
  std::string result = NUMPICTURE(hour, "00");
  result += ':';
  result += NUMPICTURE(minute, "00");
  result += ':';
  result += NUMPICTURE(second, "00");
  text = std::move(result);
}

std::string NOWTIME12() {
  std::string now = NOWTEXT();
  std::int32_t hour = 0;
  std::int32_t minute = 0;
  std::int32_t second = 0;
  SPLITTIME(now, hour, minute, second);
  // The hour after midnight is shown as 12 but is still morning: 00:30:05 is
  // 12:30:05a. MAKETIME12(12, ...) would mark it "p", the mark of noon.
  if (hour == 0) return time12_text(12, minute, second, 'a');
  std::string text;
  MAKETIME12(hour, minute, second, text);
  return text;
}

std::int32_t TIMETOSECONDS(std::string& time) {
  std::int32_t hour = 0;
  std::int32_t minute = 0;
  std::int32_t second = 0;
  SPLITTIME(time, hour, minute, second);
  return wrap(3600U * bits(hour) + 60U * bits(minute) + bits(second));
}

std::string SECONDSTOTIME(std::int32_t seconds) {
  // Division truncates toward zero and the remainder takes the sign of the
  // dividend, so every field of a negative number is 0 or negative.
  const std::int32_t hour = seconds / 3600;
  const std::int32_t within_hour = seconds % 3600;
  const std::int32_t minute = within_hour / 60;
  const std::int32_t second = within_hour % 60;
  std::string text;
  MAKETIME24(hour, minute, second, text);
  return text;
}

std::int32_t TIMEDIFF(std::string& first, std::string& second) {
  const std::int32_t from = TIMETOSECONDS(first);
  std::int32_t to = TIMETOSECONDS(second);
  if (from > to) to = wrap(bits(to) + bits(kSecondsPerDay));
  return wrap(bits(to) - bits(from));
}

}  // namespace varnok

// TODAYTEXT and NOWTEXT: one reading of the local clock each.
#include "platform/clock.hpp"
#include "text/text.hpp"

namespace varnok {
namespace {

// Three clock fields, each written by write_picture (the middle one to two
// digits), joined by `separator`. A longer number keeps all its digits and a
// negative one gets "-" in front; the clock gives neither.
std::string join_fields(std::int32_t first, std::size_t first_width, std::int32_t second,
                        std::int32_t third, std::size_t third_width, char separator) {
  // A 32-bit field with its sign and a width of at most 4 is at most 11
  // characters.
  char text[3 * 11 + 2];
  char* end = write_picture(first, first_width, text);
  *end++ = separator;
  end = write_picture(second, 2, end);
  *end++ = separator;
  end = write_picture(third, third_width, end);
  return std::string(text, end);
}

}  // namespace

std::string TODAYTEXT() {
  const platform::LocalTime now = platform::local_time();
  return join_fields(now.month, 2, now.day, now.year, 4, '-');
}

std::string NOWTEXT() {
  const platform::LocalTime now = platform::local_time();
  return join_fields(now.hour, 2, now.minute, now.second, 2, ':');
}

}  // namespace varnok

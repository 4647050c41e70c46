// TODAYTEXT and NOWTEXT: one reading of the local clock each.
#include "platform/clock.hpp"
#include "text/text.hpp"

namespace varnok {
namespace {

// Three clock fields zero-padded to their widths (the middle one to two
// digits), joined by `separator`. A longer number keeps all its digits and a
// negative one gets "-" in front; the clock gives neither.
std::string join_fields(std::int32_t first, std::size_t first_width, std::int32_t second,
                        std::int32_t third, std::size_t third_width, char separator) {
  std::string text = NUMPICTURE(first, std::string_view("0000", first_width));
  text += separator;
  text += NUMPICTURE(second, "00");
  text += separator;
  text += NUMPICTURE(third, std::string_view("0000", third_width));
  return text;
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

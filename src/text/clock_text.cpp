// TODAYTEXT and NOWTEXT: one reading of the local clock each.
#include "platform/platform.hpp"
#include "text/text.hpp"

namespace varnok {
namespace {

// Zero-padded to `width` digits; a longer number keeps all its digits and a
// negative one gets "-" in front (the clock never gives either).
void append_field(std::string& out, std::int32_t value, std::size_t width) {
  out += NUMPICTURE(value, std::string_view("0000", width));
}

}  // namespace

std::string TODAYTEXT() {
  const platform::LocalTime now = platform::local_time();
  std::string text;
  text.reserve(10);
  append_field(text, now.month, 2);
  text += '-';
  append_field(text, now.day, 2);
  text += '-';
  append_field(text, now.year, 4);
  return text;
}

std::string NOWTEXT() {
  const platform::LocalTime now = platform::local_time();
  std::string text;
  text.reserve(8);
  append_field(text, now.hour, 2);
  text += ':';
  append_field(text, now.minute, 2);
  text += ':';
  append_field(text, now.second, 2);
  return text;
}

}  // namespace varnok

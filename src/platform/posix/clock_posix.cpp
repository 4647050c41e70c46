// The local clock on POSIX systems.
#include <time.h>

#include "platform/clock.hpp"

namespace varnok::platform {

LocalTime system_local_time() {
  const time_t now = ::time(nullptr);
  struct tm parts {};
  ::localtime_r(&now, &parts);
  LocalTime result;
  result.year = parts.tm_year + 1900;
  result.month = parts.tm_mon + 1;
  result.day = parts.tm_mday;
  result.hour = parts.tm_hour;
  result.minute = parts.tm_min;
  result.second = parts.tm_sec > 59 ? 59 : parts.tm_sec;  // a leap second reads as :59
  return result;
}

}  // namespace varnok::platform

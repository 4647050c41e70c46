// The local clock on Windows. It needs no C runtime start-up: DATEMATH reads
// it when another program has loaded the executable without its entry point.
#include <windows.h>

#include "platform/clock.hpp"

namespace varnok::platform {

LocalTime system_local_time() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  LocalTime result;
  result.year = now.wYear;
  result.month = now.wMonth;
  result.day = now.wDay;
  result.hour = now.wHour;
  result.minute = now.wMinute;
  result.second = now.wSecond > 59 ? 59 : now.wSecond;
  return result;
}

}  // namespace varnok::platform

// A fixed local clock for the fuzz targets, so that an empty date or time
// text (today, now) reads the same on every run: 03-07-2008 13:45:07.
#pragma once

#include "platform/clock.hpp"

namespace varnok::fuzz {

inline platform::LocalTime fixed_local_time() {
  platform::LocalTime time;
  time.year = 2008;
  time.month = 3;
  time.day = 7;
  time.hour = 13;
  time.minute = 45;
  time.second = 7;
  return time;
}

inline constexpr char kFixedToday[] = "03-07-2008";
inline constexpr char kFixedNow[] = "13:45:07";

inline void fix_clock() {
  platform::set_clock_source(&fixed_local_time);
}

}  // namespace varnok::fuzz

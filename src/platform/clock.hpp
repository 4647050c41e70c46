// The local clock, the one piece of the operating system that the date and
// time routines read (TODAYTEXT and NOWTEXT). It stands apart from the rest of
// the platform layer (files, the error line) so that the calendar libraries
// carry nothing of the system but this.
//
//   varnok::platform::LocalTime now = varnok::platform::local_time();
//   // now.year, now.month (1 to 12), now.day, now.hour, now.minute, now.second
//
// A test or an embedding program fixes the time by installing its own source:
//
//   varnok::platform::LocalTime fixed() { return {2024, 7, 4, 13, 45, 7}; }
//   auto previous = varnok::platform::set_clock_source(&fixed);
//   ...                                   // TODAYTEXT() is "07-04-2024" now
//   varnok::platform::set_clock_source(previous);
#pragma once

#include <cstdint>

namespace varnok::platform {

// One reading of the local clock.
struct LocalTime {
  std::int32_t year = 0;
  std::int32_t month = 0;  // 1 to 12
  std::int32_t day = 0;    // 1 to 31
  std::int32_t hour = 0;   // 0 to 23
  std::int32_t minute = 0;
  std::int32_t second = 0;  // 0 to 59: a leap second reads as 59
};

using ClockSource = LocalTime (*)();

// Reads the local clock once, through the installed source.
LocalTime local_time();

// Installs the clock that local_time() reads; nullptr restores the system
// clock. Returns the previous source. The switch is atomic: a thread may
// install a source while others read the clock.
ClockSource set_clock_source(ClockSource source) noexcept;

// The operating system's own clock, whatever source is installed; each system
// implementation (posix/, win32/) provides it.
LocalTime system_local_time();

}  // namespace varnok::platform

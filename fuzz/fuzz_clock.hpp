// A fixed local clock for the fuzz targets, so that an empty date or time
// text (today, now) reads the same on every run: 03-07-2008 13:45:07.
//
// Including this header fixes the clock before the first input: it defines
// libFuzzer's LLVMFuzzerInitialize, which runs once at start-up. So include it
// in the fuzz target's own source file only (a second definition would not
// link), and define no LLVMFuzzerInitialize there.
#pragma once

#include "platform/clock.hpp"

namespace varnok::fuzz {

inline platform::LocalTime fixed_local_time() {
  return platform::LocalTime{2008, 3, 7, 13, 45, 7};
}

inline constexpr char kFixedToday[] = "03-07-2008";
inline constexpr char kFixedNow[] = "13:45:07";

inline void fix_clock() {
  platform::set_clock_source(&fixed_local_time);
}

}  // namespace varnok::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  varnok::fuzz::fix_clock();
  return 0;
}

// The clock every caller reads: the system's, or one a test installed.
#include "platform/platform.hpp"
#include "platform/system_clock.hpp"

namespace varnok::platform {
namespace {

// Constant-initialised: usable before (or without) the program's own start-up.
constinit ClockSource installed_clock = nullptr;

}  // namespace

LocalTime local_time() {
  return installed_clock != nullptr ? installed_clock() : system_local_time();
}

ClockSource set_clock_source(ClockSource source) noexcept {
  const ClockSource previous = installed_clock;
  installed_clock = source;
  return previous;
}

}  // namespace varnok::platform

// The clock every caller reads: the system's, or a source installed in its
// place.
#include "platform/clock.hpp"

#include <atomic>

namespace varnok::platform {
namespace {

// Constant-initialised (a lock-free atomic pointer needs no start-up), so the
// clock works in a program that loaded this module without running its
// start-up; atomic, so a source may be switched while another thread reads.
static_assert(std::atomic<ClockSource>::is_always_lock_free);
constinit std::atomic<ClockSource> installed_clock{nullptr};

}  // namespace

LocalTime local_time() {
  const ClockSource source = installed_clock.load(std::memory_order_acquire);
  return source != nullptr ? source() : system_local_time();
}

ClockSource set_clock_source(ClockSource source) noexcept {
  return installed_clock.exchange(source, std::memory_order_acq_rel);
}

}  // namespace varnok::platform

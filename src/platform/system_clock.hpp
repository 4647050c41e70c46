// Inside the platform layer: the operating system's own local clock, which
// each implementation provides and local_time() reads unless a test has
// installed another source.
#pragma once

#include "platform/platform.hpp"

namespace varnok::platform {

LocalTime system_local_time();

}  // namespace varnok::platform

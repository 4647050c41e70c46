// What the platform layer does the same way on every system, over the
// system's own pieces in posix/ and win32/.
#include "platform/platform.hpp"

#include <atomic>

#include "platform/system_files.hpp"

namespace varnok::platform {
namespace {

std::atomic<InterruptionCheck> interruption_check{nullptr};

}  // namespace

void set_interruption_check(InterruptionCheck check) {
  interruption_check.store(check);
}

bool stop_when_interrupted() {
  const InterruptionCheck check = interruption_check.load();
  return check != nullptr && check();
}

void write_error_line(const std::string& line) {
  std::string text = line;
  text += kLineEnd;
  write_error_text(text);
}

}  // namespace varnok::platform

// What the platform layer does the same way on every system, over the
// system's own pieces in posix/ and win32/.
#include "platform/platform.hpp"

#include <system_error>
#include <utility>

namespace varnok::platform {

bool Files::start_thread(std::thread& thread, std::function<void()> work) {
  try {
    thread = std::thread(std::move(work));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void write_error_line(const std::string& line) {
  std::string text = line;
  text += kLineEnd;
  write_error_text(text);
}

}  // namespace varnok::platform

// What the platform layer does the same way on every system, over the
// system's own pieces in posix/ and win32/.
#include "platform/platform.hpp"

namespace varnok::platform {

void write_error_line(const std::string& line) {
  std::string text = line;
  text += kLineEnd;
  write_error_text(text);
}

}  // namespace varnok::platform

// What the platform layer does the same way on every system, over the
// system's own pieces in posix/ and win32/.
#include "platform/platform.hpp"

#include <atomic>
#include <new>

#include <system_error>
#include <utility>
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

bool Files::start_thread(std::thread& thread, std::function<void()> work) {
  try {
    thread = std::thread(std::move(work));
    return true;
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {  // no memory for the thread's own state
    return false;
  }
}

FileHandle Files::open_regular_for_reading(const char* name, std::string& reason) {
  const FileHandle file = open_for_reading(name, reason);
  if (file == kInvalidFile || is_seekable(file)) return file;
  std::string ignored;
  close(file, ignored);
  reason = "not a regular file";
  return kInvalidFile;
}

bool Files::is_terminal(FileHandle) {
  return false;
}

void write_error_line(const std::string& line) {
  std::string text = line;
  text += kLineEnd;
  write_error_text(text);
}

}  // namespace varnok::platform

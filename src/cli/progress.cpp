// The progress line.
#include "cli/progress.hpp"

#include <cstdio>

#include "platform/platform.hpp"

namespace varnok::cli {

std::string byte_text(double bytes) {
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  std::size_t unit = 0;
  while (bytes >= 1024 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%.0f B", bytes);
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
  }
  return text;
}

Progress::Progress(std::uint64_t total, bool shown) : total_(total) {
  if (shown) thread_ = std::thread([this] { run(); });
}

Progress::~Progress() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Progress::run() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  std::size_t width = 0;  // of the line on the terminal, to erase it
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait_for(lock, kProgressInterval, [this] { return stopping_; });
    if (stopping_) break;
    const auto elapsed = Clock::now() - start;
    if (elapsed < kProgressDelay) continue;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const auto done = static_cast<double>(done_.load(std::memory_order_relaxed));
    std::string line = "varnok: " + byte_text(done);
    if (total_ > 0) {
      char percent[16];
      std::snprintf(percent, sizeof percent, " (%.0f%%)",
                    100.0 * done / static_cast<double>(total_));
      line += " of " + byte_text(static_cast<double>(total_)) + percent;
    }
    line += ", " + byte_text(done / seconds) + "/s";
    const std::size_t length = line.size();
    if (length < width) line.append(width - length, ' ');
    width = length;
    line.insert(line.begin(), '\r');
    platform::write_error_text(line);
  }
  if (width > 0) {
    std::string blank(width + 2, ' ');
    blank.front() = '\r';
    blank.back() = '\r';
    platform::write_error_text(blank);
  }
}

}  // namespace varnok::cli

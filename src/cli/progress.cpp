// The progress line.
#include "cli/progress.hpp"

#include <cstdio>
#include <mutex>
#include <system_error>

#include "cli/messages.hpp"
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

std::string progress_text(std::uint64_t done, std::uint64_t total, double rate,
                          std::size_t columns) {
  const std::string amount = byte_text(static_cast<double>(done));
  std::string percent;
  std::string of_total;
  if (total > 0) {
    char text[16];
    std::snprintf(text, sizeof text, "%.0f%%",
                  100.0 * static_cast<double>(done) / static_cast<double>(total));
    percent = text;
    of_total = amount + " of " + byte_text(static_cast<double>(total)) + " (" + percent + ")";
  } else {
    of_total = amount;
  }
  const std::string speed = byte_text(rate) + "/s";
  // From the whole line to the least that still says something.
  const std::string forms[] = {
      "varnok: " + of_total + ", " + speed,
      of_total + ", " + speed,
      of_total,
      total > 0 ? amount + " (" + percent + ")" : amount,
      total > 0 ? percent : amount,
  };
  for (const std::string& form : forms) {
    if (form.size() + 1 <= columns) return form;
  }
  return "";
}

namespace {

// The progress line's part of standard error: how many columns it takes
// now (0: none shows), guarded with every write to standard error.
std::mutex error_mutex;
std::size_t progress_columns = 0;

// Overwrites the progress line with blanks and goes back to the line's start.
// Call with error_mutex held.
void erase_progress() {
  if (progress_columns == 0) return;
  std::string blank(progress_columns + 2, ' ');
  blank.front() = '\r';
  blank.back() = '\r';
  platform::write_error_text(blank);
  progress_columns = 0;
}

}  // namespace

void error_line(const std::string& line) {
  const std::lock_guard<std::mutex> lock(error_mutex);
  erase_progress();
  platform::write_error_line(line);
}

void show_progress_line(const std::string& text, std::size_t columns) {
  const std::lock_guard<std::mutex> lock(error_mutex);
  if (text.empty() || columns == 0) {
    erase_progress();
    return;
  }
  // Blanks over what is left of a longer earlier line, within the width.
  std::string line = "\r" + text;
  const std::size_t cover = progress_columns < columns - 1 ? progress_columns : columns - 1;
  if (text.size() < cover) line.append(cover - text.size(), ' ');
  platform::write_error_text(line);
  progress_columns = text.size();
}

std::uint64_t progress_total(const std::vector<std::string>& inputs) {
  std::uint64_t total = 0;
  for (const std::string& input : inputs) {
    if (input == kStandardInputName) return 0;
    platform::FileIdentity identity;
    std::string reason;
    if (!platform::identify(input.c_str(), identity, reason)) continue;
    if (identity.kind == platform::FileKind::kOther) return 0;
    if (identity.kind == platform::FileKind::kRegular) {
      total += static_cast<std::uint64_t>(identity.size);
    }
  }
  return total;
}

Progress::Progress(std::uint64_t total, bool shown) : total_(total) {
  if (!shown) return;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread to spare: the run goes on without its progress line.
  }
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
  // A terminal that does not tell its width is taken as the usual 80 columns.
  constexpr std::size_t kUsualColumns = 80;
  const Clock::time_point start = Clock::now();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait_for(lock, kProgressInterval, [this] { return stopping_; });
    if (stopping_) break;
    const auto elapsed = Clock::now() - start;
    if (elapsed < kProgressDelay) continue;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const std::uint64_t done = done_.load(std::memory_order_relaxed);
    std::size_t columns = platform::standard_error_width();
    if (columns == 0) columns = kUsualColumns;
    show_progress_line(progress_text(done, total_, static_cast<double>(done) / seconds, columns),
                       columns);
  }
  show_progress_line("", 0);
}

}  // namespace varnok::cli

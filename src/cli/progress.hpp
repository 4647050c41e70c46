// The progress line of a long run: bytes done, percent (when the total is
// known) and rate, kept up to date on standard error by a thread of its own.
// It shows only when standard error is a terminal, the run is not quiet, and
// the run has taken longer than kProgressDelay; it is erased at the end.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace varnok::cli {

// About a second: shorter runs stay silent.
inline constexpr std::chrono::milliseconds kProgressDelay{1000};
inline constexpr std::chrono::milliseconds kProgressInterval{250};

// "12.3 MiB" and the like: bytes in binary units, one decimal past KiB.
std::string byte_text(double bytes);

class Progress {
 public:
  // `total` bytes expected, 0 when unknown; `shown` false makes it silent.
  Progress(std::uint64_t total, bool shown);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // The counter that the readers add their bytes to.
  std::atomic<std::uint64_t>* counter() { return &done_; }

 private:
  void run();

  std::uint64_t total_;
  std::atomic<std::uint64_t> done_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace varnok::cli

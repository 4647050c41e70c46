// The progress line of a long run: bytes done, percent (when the total is
// known) and rate, kept up to date on standard error by a thread of its own.
// It shows only when standard error is a terminal, the run is not quiet, and
// the run has taken longer than kProgressDelay; it is erased at the end.
//
// It fits the terminal's width as it is at each update (the rate, then the
// "varnok:" and the byte counts are left out on a narrow one; below a few
// columns there is no line), and it never wraps: a wrapped line could not be
// erased. Every other line on standard error goes through error_line
// (messages.hpp), which erases the progress line first, so that no error is
// glued onto it; it comes back at the next update.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varnok::cli {

// About a second: shorter runs stay silent.
inline constexpr std::chrono::milliseconds kProgressDelay{1000};
inline constexpr std::chrono::milliseconds kProgressInterval{250};

// "12.3 MiB" and the like: bytes in binary units, one decimal past KiB.
std::string byte_text(double bytes);

// The progress line for `done` of `total` bytes (0: unknown) at `rate` bytes
// a second, in at most `columns - 1` characters (the last column is left
// free: writing there wraps on some terminals); "" when nothing fits.
//
//   progress_text(13e6, 49e6, 3.5e6, 80)  // "varnok: 12.4 MiB of 46.7 MiB (27%), 3.3 MiB/s"
//   progress_text(13e6, 49e6, 3.5e6, 30)  // "12.4 MiB of 46.7 MiB (27%)"
//   progress_text(13e6, 49e6, 3.5e6, 6)   // "27%"
std::string progress_text(std::uint64_t done, std::uint64_t total, double rate,
                          std::size_t columns);

// Shows `text` as the progress line on a terminal `columns` wide, in place
// of the earlier one (blanks cover what is left of a longer one); "" erases
// it. Shares standard error with error_line (messages.hpp), which erases it before
// its line.
void show_progress_line(const std::string& text, std::size_t columns);

// The bytes of `inputs` together, for the percentage: the sizes of the
// regular files among them, asked by name (an input is opened once only, by
// its reader: closing a FIFO opened here could lose what its writer had put
// in); 0 (unknown) when one is standard input ("-") or neither a regular
// file nor missing. Edge choice: a name that cannot be asked about counts 0.
std::uint64_t progress_total(const std::vector<std::string>& inputs);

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

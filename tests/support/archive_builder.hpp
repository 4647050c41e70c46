// Test support: news archives from entries, scratch directories, and runs of
// the real converter binary.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <sys/types.h>
#endif

namespace varnok::test {

struct NewsEntry {
  NewsEntry(std::uint16_t day, std::string entry_text, std::uint16_t field = 0,
            std::optional<std::uint16_t> length = std::nullopt)
      : day_number(day),
        text(std::move(entry_text)),
        uninterpreted(field),
        declared_length(length) {}

  std::uint16_t day_number = 0;
  std::string text;
  std::uint16_t uninterpreted = 0;
  // The text length written in the header; the text's own length when unset.
  std::optional<std::uint16_t> declared_length;
};

// The archive bytes: the entry count (the number of entries unless given),
// then each entry's header and text.
std::string build_archive(const std::vector<NewsEntry>& entries);
std::string build_archive(std::uint16_t count, const std::vector<NewsEntry>& entries);

// The archive cut short after `length` bytes.
std::string cut(const std::string& archive, std::size_t length);

// A little-endian 16-bit number as two bytes.
std::string le16(std::uint16_t value);

// The report the converter writes for these (date text, flattened text) lines.
std::string expected_report(const std::vector<std::pair<std::string, std::string>>& lines);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// A fresh directory under the system's temporary directory, removed again.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The names of the entries in `directory`, sorted.
std::vector<std::string> file_names(const std::filesystem::path& directory);

struct RunResult {
  int exit_code = -1;  // 128 + the signal's number for a run ended by a signal (POSIX)
  std::string standard_error;
  bool timed_out = false;  // killed after the timeout
};

// Runs the converter binary (VARNOK_EXECUTABLE in the environment) with
// `directory` as its current directory. A run that takes longer than
// `timeout` is killed, so that a hang fails the test instead of blocking it.
RunResult run_converter(const std::filesystem::path& directory,
                        std::chrono::milliseconds timeout = std::chrono::minutes(2));

// Where a run in `directory` writes its standard error: beside the
// directory, so that the file is not among the run's own files.
std::filesystem::path standard_error_file(const std::filesystem::path& directory);

#if !defined(_WIN32)
// Starts the converter binary (VARNOK_EXECUTABLE) in `directory`, its
// standard error going to standard_error_file(directory), and returns the
// child's process id for the caller to wait for (run_converter does all that
// and the waiting; a test that signals the run while it works starts it here).
pid_t start_converter(const std::filesystem::path& directory);

// Makes the FIFO `fifo` hold `bytes` (at most the pipe buffer, 64 KiB on
// Linux) with a writer attached and no reader; returns that writer's
// descriptor (close-on-exec), which the caller closes.
int fifo_with_writer(const std::filesystem::path& fifo, const std::string& bytes);

// Lets a thread that waits in a read-only open of `fifo` go on (a writer
// comes and goes at once); does nothing when none waits.
void release_fifo_reader(const std::filesystem::path& fifo);
#endif

// A realistic archive of about `size` bytes (short and long texts, CR LF
// pairs), the same for the same seed.
std::string realistic_archive(std::uint64_t size, std::uint32_t seed);

// The small sample archive shipped in examples/.
std::string sample_archive();

}  // namespace varnok::test

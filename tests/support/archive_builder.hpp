// Test support: news archives from entries, scratch directories, and runs of
// the real converter binary.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

struct RunResult {
  int exit_code = -1;
  std::string standard_error;
};

// Runs the converter binary (VARNOK_EXECUTABLE in the environment) with
// `directory` as its current directory.
RunResult run_converter(const std::filesystem::path& directory);

// A realistic archive of about `size` bytes (short and long texts, CR LF
// pairs), the same for the same seed.
std::string realistic_archive(std::uint64_t size, std::uint32_t seed);

// The small sample archive shipped in examples/.
std::string sample_archive();

}  // namespace varnok::test

// Test support: what a file holds and when it was last modified, to show that
// a run left it alone.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

namespace varnok::test {

struct FileState {
  std::string bytes;
  std::filesystem::file_time_type modified;

  bool operator==(const FileState&) const = default;
};

FileState file_state(const std::filesystem::path& path);

// Moves the file's modification time a year into the past, so that any write
// during a run changes it visibly.
void backdate(const std::filesystem::path& path);

std::ostream& operator<<(std::ostream& out, const FileState& state);

}  // namespace varnok::test

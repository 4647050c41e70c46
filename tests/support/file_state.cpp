/*
 * Captures a file's bytes and modification time for equality checks, moves that time back, and
 * prints a state briefly for failure messages.
 */
#include "file_state.hpp"

#include <chrono>

#include "archive_builder.hpp"

namespace varnok::test {

FileState file_state(const std::filesystem::path& path) {
  return FileState{read_file(path), std::filesystem::last_write_time(path)};
}

void backdate(const std::filesystem::path& path) {
  std::filesystem::last_write_time(
      path, std::filesystem::last_write_time(path) - std::chrono::hours(24 * 365));
}

std::ostream& operator<<(std::ostream& out, const FileState& state) {
  // Contents longer than 40 bytes show only their first 40 followed by "...".
  const std::string shown =
      state.bytes.size() <= 40 ? state.bytes : state.bytes.substr(0, 40) + "...";
  return out << state.bytes.size() << " bytes \"" << shown << "\", modified at "
             << state.modified.time_since_epoch().count();
}

}  // namespace varnok::test

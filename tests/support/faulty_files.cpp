#include "faulty_files.hpp"

namespace varnok::test {

platform::FileHandle FaultyFiles::open(const char* name, platform::OpenMode mode,
                                       std::string& reason) {
  open_modes.push_back(mode);
  if (failing_opens.count(++opens) != 0) {
    reason = "injected open failure";
    return platform::kInvalidFile;
  }
  return platform::system_files().open(name, mode, reason);
}

bool FaultyFiles::truncate(platform::FileHandle file, std::string& reason) {
  return platform::system_files().truncate(file, reason);
}

std::int64_t FaultyFiles::read(platform::FileHandle file, void* buffer, std::size_t size,
                               std::string& reason) {
  if (failing_reads.count(++reads) != 0) {
    reason = "injected read failure";
    return platform::kReadFailed;
  }
  if (read_limit != 0 && size > read_limit) size = read_limit;
  return platform::system_files().read(file, buffer, size, reason);
}

bool FaultyFiles::write(platform::FileHandle file, const void* data, std::size_t size,
                        std::string& reason) {
  if (failing_writes.count(++writes) != 0) {
    reason = "injected write failure";
    return false;
  }
  return platform::system_files().write(file, data, size, reason);
}

bool FaultyFiles::close(platform::FileHandle file, std::string& reason) {
  return platform::system_files().close(file, reason);
}

InDirectory::InDirectory(const std::filesystem::path& directory)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(directory);
}

InDirectory::~InDirectory() {
  std::filesystem::current_path(previous_);
}

}  // namespace varnok::test

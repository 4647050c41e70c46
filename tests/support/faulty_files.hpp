// Test support: the system's files with failures injected at chosen calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace varnok::test {

class FaultyFiles final : public platform::Files {
 public:
  // Calls are counted from 1 per kind, in the order they come.
  std::set<int> failing_opens;
  std::set<int> failing_reads;
  std::set<int> failing_writes;
  // When not 0, every read gives at most this many bytes.
  std::size_t read_limit = 0;

  int opens = 0;
  int reads = 0;
  int writes = 0;
  std::vector<platform::OpenMode> open_modes;

  platform::FileHandle open(const char* name, platform::OpenMode mode,
                            std::string& reason) override;
  bool truncate(platform::FileHandle file, std::string& reason) override;
  std::int64_t read(platform::FileHandle file, void* buffer, std::size_t size,
                    std::string& reason) override;
  bool write(platform::FileHandle file, const void* data, std::size_t size,
             std::string& reason) override;
  bool close(platform::FileHandle file, std::string& reason) override;
};

// Makes `directory` the current directory for the lifetime of the object.
class InDirectory {
 public:
  explicit InDirectory(const std::filesystem::path& directory);
  ~InDirectory();
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace varnok::test

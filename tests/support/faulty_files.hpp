// Test support: files with failures injected at chosen calls, over the
// system's files or any other implementation of the platform seam.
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
  // Failures go to the system's files unless another implementation is given.
  FaultyFiles();
  explicit FaultyFiles(platform::Files& inner);

  // Calls are counted from 1 per kind, in the order they come; a call whose
  // number is in its set fails without reaching the files underneath.
  std::set<int> failing_opens;
  std::set<int> failing_truncates;
  std::set<int> failing_reads;
  std::set<int> failing_writes;
  std::set<int> failing_closes;
  // Replacements: a failing begin reaches nothing underneath; a failing
  // commit gives up underneath (abandon_replace), as a commit that fails
  // leaves nothing of the temporary file.
  std::set<int> failing_begin_replaces;
  std::set<int> failing_commit_replaces;
  // Reads by position (read_at) count and fail as reads.
  // When not 0, every read gives at most this many bytes.
  std::size_t read_limit = 0;

  int opens = 0;
  int truncates = 0;
  int reads = 0;
  int writes = 0;
  int closes = 0;
  int begin_replaces = 0;
  int commit_replaces = 0;
  int abandon_replaces = 0;
  std::vector<platform::OpenMode> open_modes;
  std::vector<std::string> open_names;
  // The size of every write call, failed ones included.
  std::vector<std::size_t> write_sizes;

  platform::FileHandle open(const char* name, platform::OpenMode mode,
                            std::string& reason) override;
  bool truncate(platform::FileHandle file, std::string& reason) override;
  std::int64_t read(platform::FileHandle file, void* buffer, std::size_t size,
                    std::string& reason) override;
  std::int64_t read_at(platform::FileHandle file, void* buffer, std::size_t size,
                       std::int64_t offset, std::string& reason) override;
  bool write(platform::FileHandle file, const void* data, std::size_t size,
             std::string& reason) override;
  bool close(platform::FileHandle file, std::string& reason) override;
  using platform::Files::begin_replace;
  bool begin_replace(const char* name, platform::Replacement& replacement, std::string& reason,
                     platform::WithoutTemporary without_temporary) override;
  bool commit_replace(platform::Replacement& replacement, std::string& reason) override;
  void abandon_replace(platform::Replacement& replacement) override;

 private:
  platform::Files& inner_;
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

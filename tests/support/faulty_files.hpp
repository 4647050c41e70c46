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
  // Opens are open, open_for_reading, open_regular_for_reading and
  // create_scratch (a failing one reaches nothing underneath).
  std::set<int> failing_opens;
  std::set<int> failing_reads;
  std::set<int> failing_writes;
  // A failing close still closes underneath, as the system's close does.
  std::set<int> failing_closes;
  std::set<int> failing_sizes;  // file_size
  std::set<int> failing_seeks;
  // Replacements: a failing begin reaches nothing underneath; a failing
  // commit gives up underneath (abandon_replace), as a commit that fails
  // leaves nothing of the temporary file. A commit puts a temporary in place
  // by a rename only where the replacement has a target: the commit of one
  // written straight through (a FIFO, standard output) or in place is a
  // close, and counts and fails as a close (closes, failing_closes), not as
  // a commit.
  std::set<int> failing_begin_replaces;
  std::set<int> failing_commit_replaces;
  // Thread starts (start_thread): a failing one starts nothing, as a system
  // out of threads.
  std::set<int> failing_thread_starts;
  // Reads by position (read_at) count and fail as reads.
  // When not 0, every read gives at most this many bytes.
  std::size_t read_limit = 0;

  int opens = 0;
  int reads = 0;
  int writes = 0;
  int closes = 0;
  int sizes = 0;
  int seeks = 0;
  int begin_replaces = 0;
  int commit_replaces = 0;
  int abandon_replaces = 0;
  int thread_starts = 0;
  std::vector<platform::OpenMode> open_modes;
  std::vector<std::string> open_names;  // "" for a scratch file
  // The size of every write call, failed ones included.
  std::vector<std::size_t> write_sizes;
  // Write calls on a handle whose earlier write failed (until it is closed):
  // a program must stop writing where a write failed, so every such call is a
  // fault of the program that a test reports.
  int writes_after_failed_write = 0;

  platform::FileHandle open(const char* name, platform::OpenMode mode,
                            std::string& reason) override;
  std::int64_t read(platform::FileHandle file, void* buffer, std::size_t size,
                    std::string& reason) override;
  std::int64_t read_at(platform::FileHandle file, void* buffer, std::size_t size,
                       std::int64_t offset, std::string& reason) override;
  bool write(platform::FileHandle file, const void* data, std::size_t size,
             std::string& reason) override;
  bool close(platform::FileHandle file, std::string& reason) override;
  platform::FileHandle open_for_reading(const char* name, std::string& reason) override;
  platform::FileHandle open_regular_for_reading(const char* name, std::string& reason) override;
  bool is_seekable(platform::FileHandle file) override;
  bool is_terminal(platform::FileHandle file) override;
  bool file_size(platform::FileHandle file, std::int64_t& size, std::string& reason) override;
  bool seek(platform::FileHandle file, std::int64_t offset, std::string& reason) override;
  platform::FileHandle standard_input() override;
  platform::FileHandle standard_output() override;
  platform::FileHandle create_scratch(std::string& reason) override;
  using platform::Files::begin_replace;
  bool begin_replace(const char* name, platform::Replacement& replacement, std::string& reason,
                     platform::WithoutTemporary without_temporary) override;
  bool commit_replace(platform::Replacement& replacement, std::string& reason) override;
  void abandon_replace(platform::Replacement& replacement) override;
  bool start_thread(std::thread& thread, std::function<void()> work) override;

 private:
  // Counts an open and tells whether it fails (then with `reason` set).
  bool open_fails(const char* name, platform::OpenMode mode, std::string& reason);

  platform::Files& inner_;
  std::set<platform::FileHandle> failed_writes_;  // handles whose write failed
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

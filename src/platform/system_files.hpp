// What the system's Files of both platforms share (a header of the platform
// room only): the reading calls and the standard streams go to the platform's
// own functions (platform.hpp, "streams"), scratch files to
// create_scratch_file ("names"). Each platform's Files derives from it and
// adds the calls that differ: opening for writing, reading, writing, closing
// and replacing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.hpp"

namespace varnok::platform {

// After a system call was interrupted by a signal: whether to fail with
// EINTR instead of making it again (the check set_interruption_check
// installed answers; false without one). The caller keeps its own copy of
// the error number: the check may change errno.
bool stop_when_interrupted();

class SystemFilesBase : public Files {
 public:
  FileHandle open_for_reading(const char* name, std::string& reason) override {
    return open_existing_for_reading(name, reason);
  }

  FileHandle open_regular_for_reading(const char* name, std::string& reason) override {
    return open_regular_file_for_reading(name, reason);
  }

  bool is_seekable(FileHandle file) override { return platform::is_seekable(file); }

  bool file_size(FileHandle file, std::int64_t& size, std::string& reason) override {
    return platform::file_size(file, size, reason);
  }

  bool seek(FileHandle file, std::int64_t offset, std::string& reason) override {
    return platform::seek(file, offset, reason);
  }

  FileHandle standard_input() override { return platform::standard_input(); }

  FileHandle standard_output() override { return platform::standard_output(); }

  bool is_terminal(FileHandle file) override { return platform::is_terminal(file); }

  FileHandle create_scratch(std::string& reason) override { return create_scratch_file(reason); }
};

}  // namespace varnok::platform

// Test and fuzz support: files kept in memory behind the platform seam, so a
// run touches no disk. Opens are exclusive like the system's: a file that is
// open cannot be opened again until it is closed. A replacement holds an
// existing file like an open and writes a temporary file (the name with
// ".partial" added, visible in `contents` until the commit or abandon).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/platform.hpp"

namespace varnok::test {

class MemoryFiles final : public platform::Files {
 public:
  // The files by name, with their bytes; tests put and inspect them here.
  std::map<std::string, std::string> contents;

  // The number of files open right now.
  std::size_t open_count() const { return open_.size(); }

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
  struct OpenFile {
    std::string name;
    platform::OpenMode mode;
    std::size_t position = 0;
  };

  // The open file behind a handle; null (with a reason) for an unknown one.
  OpenFile* find(platform::FileHandle file, std::string& reason);

  // Copies up to `size` bytes of a file open for reading from `position`
  // (taken as the file's end when past it) and moves `position` past them;
  // the count, or kReadFailed with the reason. read and read_at differ only
  // in the position they give.
  std::int64_t copy_out(const OpenFile& open_file, std::size_t& position, void* buffer,
                        std::size_t size, std::string& reason);

  std::map<platform::FileHandle, OpenFile> open_;
  platform::FileHandle next_handle_ = 3;
};

}  // namespace varnok::test

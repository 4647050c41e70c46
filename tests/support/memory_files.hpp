// Test and fuzz support: files kept in memory behind the platform seam, so a
// run touches no disk. Opens are exclusive like the system's: a file that is
// open cannot be opened again until it is closed. A replacement holds an
// existing file like an open and writes a temporary file (the name with
// ".partial" added, visible in `contents` until the commit or abandon).
//
// Besides regular files, which are seekable:
// - Names in `straight` are FIFO-like: a replacement of one is written
//   straight through (no temporary, no rename, nothing cut: the writes are
//   appended to what `contents` holds), a read-write open of one fails ("not
//   a regular file"), and no handle of one can be positioned, sized or read by
//   position.
// - Standard input reads contents[kStandardInput] (empty when absent) and
//   standard output appends to contents[kStandardOutput], both as a pipe
//   would: not seekable. They are never closed and not counted as open.
// - A scratch file (create_scratch) is seekable, open for reading and
//   writing, and gone from `contents` once closed.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive.hpp"
#include "platform/platform.hpp"

namespace varnok::test {

class MemoryFiles final : public platform::Files {
 public:
  static constexpr char kStandardInput[] = "<standard input>";
  static constexpr char kStandardOutput[] = "<standard output>";

  MemoryFiles();

  // The files by name, with their bytes; tests put and inspect them here.
  std::map<std::string, std::string> contents;

  // The names that are written straight through like a FIFO (see above).
  std::set<std::string> straight;

  // Whether standard output is a terminal (is_terminal); every other file
  // is none.
  bool standard_output_terminal = false;

  // The number of files open right now, the standard streams not counted.
  std::size_t open_count() const { return open_.size() - 2; }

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
  bool is_seekable(platform::FileHandle file) override;
  bool is_terminal(platform::FileHandle file) override {
    return standard_output_terminal && file == kStandardOutputHandle;
  }
  bool file_size(platform::FileHandle file, std::int64_t& size, std::string& reason) override;
  bool seek(platform::FileHandle file, std::int64_t offset, std::string& reason) override;
  platform::FileHandle standard_input() override { return kStandardInputHandle; }
  platform::FileHandle standard_output() override { return kStandardOutputHandle; }
  platform::FileHandle create_scratch(std::string& reason) override;
  using platform::Files::begin_replace;
  bool begin_replace(const char* name, platform::Replacement& replacement, std::string& reason,
                     platform::WithoutTemporary without_temporary) override;
  bool commit_replace(platform::Replacement& replacement, std::string& reason) override;
  void abandon_replace(platform::Replacement& replacement) override;

 private:
  static constexpr platform::FileHandle kStandardInputHandle = 0;
  static constexpr platform::FileHandle kStandardOutputHandle = 1;

  struct OpenFile {
    std::string name;
    platform::OpenMode mode;
    std::size_t position = 0;
    bool seekable = true;  // else a pipe or FIFO: writes append, no positions
    bool scratch = false;  // removed from `contents` when closed
    // Standard output and a replacement's output, which cannot be read.
    bool write_only = false;
  };

  // Whether a file of that name is open (a replacement's temporary too).
  bool is_open(const std::string& name) const;

  // A new handle for `file`.
  platform::FileHandle add(OpenFile file);

  // The open file behind a handle; null (with a reason) for an unknown one.
  OpenFile* find(platform::FileHandle file, std::string& reason);

  // The open file behind a handle when it is seekable; null with the reason
  // ("Illegal seek" for a pipe or FIFO) otherwise.
  OpenFile* find_seekable(platform::FileHandle file, std::string& reason);

  // Copies up to `size` bytes of a file open for reading from `position`
  // (taken as the file's end when past it) and moves `position` past them;
  // the count, or kReadFailed with the reason. read and read_at differ only
  // in the position they give.
  std::int64_t copy_out(const OpenFile& open_file, std::size_t& position, void* buffer,
                        std::size_t size, std::string& reason);

  std::map<platform::FileHandle, OpenFile> open_;
  platform::FileHandle next_handle_ = 3;
  int scratch_files_ = 0;
};

// The archives (name and bytes) put one after another into the stream that
// `open_stream(memory, out, name, failure)` gives on a file `name` of
// `memory`, and finished: what the stream wrote. `complete` says whether
// every put_archive and the finish succeeded.
//
//   stream_archives("all.csv", archives, complete, [&](auto& memory, auto out,
//                   const auto& name, auto& failure) {
//     return report::ReportStream(format, encoding, layout, memory, out, name, failure);
//   });
template <class OpenStream>
std::string stream_archives(const std::string& name,
                            const std::vector<std::pair<std::string, std::string>>& archives,
                            bool& complete, OpenStream open_stream) {
  MemoryFiles memory;
  std::string reason;
  const platform::FileHandle out =
      memory.open(name.c_str(), platform::OpenMode::kReadWrite, reason);
  archive::Failure failure;
  auto stream = open_stream(memory, out, name, failure);
  complete = true;
  for (const auto& [archive_name, bytes] : archives) {
    memory.contents[archive_name] = bytes;
    const platform::FileHandle in =
        memory.open(archive_name.c_str(), platform::OpenMode::kReadOnly, reason);
    complete = stream.put_archive(in, archive_name, archive_name) && complete;
    memory.close(in, reason);
  }
  complete = stream.finish() && complete;
  memory.close(out, reason);
  return memory.contents[name];
}

}  // namespace varnok::test

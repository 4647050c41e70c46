// What the programs need of the operating system besides the clock
// (platform/clock.hpp): files and the standard error line. Everything else
// reaches the system only through these two headers; posix/ and win32/ hold
// the two implementations. Internal to the programs: not installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace varnok::platform {

// ---------------------------------------------------------------- files

// An open file as the system knows it; kInvalidFile when nothing is open.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kInvalidFile = -1;

enum class OpenMode { kReadWrite, kReadOnly, kWriteOnly };

// Result of one read: the byte count (0 only at the end of the file), or
// kReadFailed when the system reports an error other than the end.
inline constexpr std::int64_t kReadFailed = -1;

// The file operations of a run. Tests replace them to inject failures; the
// program uses system_files().
class Files {
 public:
  virtual ~Files() = default;

  // Opens `name`, creating it empty with normal permissions if it does not
  // exist, positioned at its first byte. No sharing: a file that another
  // process holds open through this interface cannot be opened, and while it
  // is open no other such opener is admitted. On failure returns kInvalidFile
  // and puts the system's reason into `reason`.
  virtual FileHandle open(const char* name, OpenMode mode, std::string& reason) = 0;

  // Cuts the file to length 0 and positions at its first byte.
  virtual bool truncate(FileHandle file, std::string& reason) = 0;

  // Reads up to `size` bytes. A count below `size` does not by itself mean the
  // end of the file; only a result of 0 does.
  virtual std::int64_t read(FileHandle file, void* buffer, std::size_t size,
                            std::string& reason) = 0;

  // Writes all `size` bytes, or fails.
  virtual bool write(FileHandle file, const void* data, std::size_t size, std::string& reason) = 0;

  // Closes the file; false when the system reports that data may be lost.
  virtual bool close(FileHandle file, std::string& reason) = 0;
};

// The operating system's own files.
Files& system_files();

// ---------------------------------------------------------------- console

// Writes one line (a line end is added) to standard error.
void write_error_line(const std::string& line);

}  // namespace varnok::platform

// ================================================================ streams
// For programs that name their files on the command line (varnok): opening an
// existing file for reading only, its size and position, the standard
// streams, and whether standard error is a terminal. These work on the
// system's own handles, which system_files() reads, writes and closes.

namespace varnok::platform {

// Opens an existing file for reading only: it is neither created nor locked,
// and others may go on reading and writing it. kInvalidFile (with the system's
// reason) when it does not exist or cannot be read.
FileHandle open_existing_for_reading(const char* name, std::string& reason);

// Whether `file` can be positioned (a regular file; not a pipe or terminal).
bool is_seekable(FileHandle file);

// The size in bytes of a seekable file.
bool file_size(FileHandle file, std::int64_t& size, std::string& reason);

// Positions a seekable file at byte `offset` from its start (past the end is
// allowed: reads there give 0 bytes).
bool seek(FileHandle file, std::int64_t offset, std::string& reason);

// The standard streams as handles; never close them.
FileHandle standard_input();
FileHandle standard_output();

// Whether standard error is a terminal (a console on Windows).
bool standard_error_is_terminal();

// Writes `text` to standard error as it is (no line end is added).
void write_error_text(const std::string& text);

}  // namespace varnok::platform

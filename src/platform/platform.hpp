// What the program needs of the operating system: files, the local clock, the
// standard error line, and the byte strings that cross the DATEMATH boundary.
// Everything else in the program reaches the system only through this header;
// posix/ and win32/ hold the two implementations.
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

// ---------------------------------------------------------------- clock

// One reading of the local clock.
struct LocalTime {
  std::int32_t year = 0;
  std::int32_t month = 0;  // 1 to 12
  std::int32_t day = 0;    // 1 to 31
  std::int32_t hour = 0;   // 0 to 23
  std::int32_t minute = 0;
  std::int32_t second = 0;
};

using ClockSource = LocalTime (*)();

// Reads the local clock once, through the installed source.
LocalTime local_time();

// Installs the clock that local_time() reads; nullptr restores the system
// clock. Used by tests to fix the time. Returns the previous source.
ClockSource set_clock_source(ClockSource source) noexcept;

// ---------------------------------------------------------------- console

// Writes one line (a line end is added) to standard error.
void write_error_line(const std::string& line);

// ---------------------------------------------------------------- loading

// Makes the module that holds this code callable when another program has
// loaded it without running its start-up. On Windows a program that loads
// VarnokGameNews.exe with LoadLibraryA to call DATEMATH gets the image mapped
// and relocated, but the imports of an executable are left unbound (Wine never
// binds them); this binds them, using no C runtime function and no import of
// its own. Calling it again, or in a process that started the executable
// normally, changes nothing. Elsewhere there is nothing to do.
void bind_own_imports() noexcept;

// ---------------------------------------------------------------- byte strings

// The strings that cross the DATEMATH boundary, laid out as OLE automation
// strings: a 32-bit byte count right before the characters, a zero byte after
// them. A null pointer is the empty string.
using ByteString = char*;

// A new string holding `length` bytes copied from `data` (zero bytes when
// `data` is null); null if memory cannot be had.
ByteString allocate_byte_string(const char* data, std::uint32_t length) noexcept;

// Releases a string made by allocate_byte_string; null is ignored.
void free_byte_string(ByteString text) noexcept;

// The byte count of a string; 0 for null.
std::uint32_t byte_string_length(ByteString text) noexcept;

}  // namespace varnok::platform

// Where the Python package reads an archive from: a file named by a path, the
// bytes of a buffer (bytes, bytearray, memoryview), or a binary file object.
// Each is one platform::Files with one open handle, so that archive::Reader
// and archive::Survey read all three alike.
//
//   Source source = open_source(obj);   // raises FileNotFoundError, OSError
//   archive::Reader reader(source.files(), source.handle(), buffer, size, failure,
//                          source.name());
//
// Only a path touches the system, through the platform's files; a buffer is
// read from memory and a file object through its own readinto() (or read()),
// taking the interpreter's lock for that call only, so the C++ code around it
// runs with the lock released.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace varnok::python {

namespace py = pybind11;

// A Files that only reads, from one source; everything else fails with the
// reason "not supported by this source".
class ReadingFiles : public platform::Files {
 public:
  platform::FileHandle open(const char*, platform::OpenMode, std::string& reason) override;
  std::int64_t read_at(platform::FileHandle, void*, std::size_t, std::int64_t,
                       std::string& reason) override;
  bool write(platform::FileHandle, const void*, std::size_t, std::string& reason) override;
  bool close(platform::FileHandle, std::string& reason) override;
  bool begin_replace(const char*, platform::Replacement&, std::string& reason,
                     platform::WithoutTemporary) override;
  bool commit_replace(platform::Replacement&, std::string& reason) override;
  void abandon_replace(platform::Replacement&) override {}
  platform::FileHandle open_for_reading(const char*, std::string& reason) override;
  bool is_seekable(platform::FileHandle) override { return false; }
  bool file_size(platform::FileHandle, std::int64_t&, std::string& reason) override;
  bool seek(platform::FileHandle, std::int64_t, std::string& reason) override;
  platform::FileHandle standard_input() override { return platform::kInvalidFile; }
  platform::FileHandle standard_output() override { return platform::kInvalidFile; }
  platform::FileHandle create_scratch(std::string& reason) override;
};

// The bytes of a Python buffer, read front to back. The buffer object is held
// (and its view kept) until the source is closed.
class BufferFiles : public ReadingFiles {
 public:
  explicit BufferFiles(const py::object& object);
  ~BufferFiles() override;
  std::int64_t read(platform::FileHandle, void* buffer, std::size_t size,
                    std::string& reason) override;
  std::uint64_t size() const { return size_; }

 private:
  Py_buffer view_{};
  const unsigned char* data_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
};

// The first Python exception that a file object's method raised while the
// C++ code called it, kept to be raised again once that code has stopped.
class KeptError {
 public:
  // Keeps `error` unless one is kept already; its text goes into `reason`.
  // A StopIteration that the file object's `method` raised is kept as the
  // cause of a RuntimeError "the file object's METHOD raised StopIteration",
  // as Python turns one raised inside a generator (PEP 479): raised again
  // under the caller's loop, it would end that loop as if the archive had
  // ended there, the rest lost without a word.
  void keep(py::error_already_set& error, const char* method, std::string& reason);
  // Raises the exception kept, if any.
  void raise();
  // The garbage collector's calls (see ObjectFiles).
  int traverse(visitproc visit, void* arg);
  void clear();

 private:
  py::object type_, value_, trace_;
};

// A binary file object: readinto(memoryview) where it has one, else read(n).
// A Python exception raised by it is kept and raised again once the C++ code
// has stopped (see Source::raise_kept); the read fails with its text. As
// io.BufferedReader does, a read fails with OSError when readinto() returns
// a count below 0 or above the size asked, or no int, or read() more bytes
// than asked or no bytes-like object; with TypeError when read() returns str
// (a file object in text mode).
//
// readinto() gets a memoryview of a bytearray of this object's own, released
// when the call returns (a view the file object kept raises ValueError on
// use), and the bytes are copied out of it: a slice of the view that the file
// object kept holds that bytearray, never the reader's memory, and a
// bytearray still held so is not lent again.
class ObjectFiles : public ReadingFiles {
 public:
  explicit ObjectFiles(py::object file);
  std::int64_t read(platform::FileHandle, void* buffer, std::size_t size,
                    std::string& reason) override;
  // Raises the exception the file object raised, if any.
  void raise_kept();
  // The garbage collector's calls (the lock held): visit and drop the Python
  // objects held. A read after clear() fails with "the file object is gone".
  int traverse(visitproc visit, void* arg);
  void clear();

 private:
  // Reads through readinto() or read(); raises what Python raises.
  std::size_t read_into(void* buffer, std::size_t size);
  std::size_t read_bytes(void* buffer, std::size_t size);

  py::object file_;
  bool has_readinto_ = false;
  py::object lent_;  // the bytearray lent to readinto()
  KeptError kept_;
};

// A binary file object written through its own write(), which must take
// every byte: a short write goes on with the rest; a count that is not a
// whole number from 1 to the bytes given fails (0: nothing taken, which
// would repeat for ever), its reason stating the count as write() returned
// it ("the file object's write() returned 0 for 6 bytes (3 of 9 taken
// before)"). A Python exception raised by write() is kept, as
// ObjectFiles keeps one.
// Edge choice: a write() that returns None took everything (plain Python
// writers return nothing), unless the object is an io.RawIOBase, where None
// says that nothing was taken (a file that would block): that fails.
class ObjectSink : public ReadingFiles {
 public:
  explicit ObjectSink(py::object file);
  std::int64_t read(platform::FileHandle, void*, std::size_t, std::string& reason) override;
  bool write(platform::FileHandle, const void* data, std::size_t size,
             std::string& reason) override;
  // Raises the exception the file object raised, if any.
  void raise_kept();

 private:
  py::object file_;
  bool raw_ = false;
  KeptError kept_;
};

// One open source.
class Source {
 public:
  ~Source();
  Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  platform::Files& files() { return *files_; }
  platform::FileHandle handle() const { return handle_; }
  // How messages name it, as the file system's bytes (fs_text shows it):
  // the path, "bytes", or the file object's name.
  const std::string& name() const { return name_; }
  // Whether a path was opened (its size may be trusted: archive::trusted_size).
  bool named() const { return named_; }
  // The size when it is known for certain (a buffer), else -1.
  std::int64_t known_size() const { return known_size_; }
  // After a failed read: raises what a file object raised, else nothing.
  void raise_kept();
  // Closes a path opened here (nothing for the other sources).
  void close();
  // The garbage collector's calls for the file object (see ObjectFiles).
  int traverse(visitproc visit, void* arg);
  void clear();

 private:
  friend std::unique_ptr<Source> open_source(const py::object& object);
  std::unique_ptr<platform::Files> owned_;
  platform::Files* files_ = nullptr;
  ObjectFiles* object_files_ = nullptr;
  platform::FileHandle handle_ = platform::kInvalidFile;
  std::string name_;
  bool named_ = false;
  std::int64_t known_size_ = -1;
};

// A message or a name that carries names as the file system's bytes, as
// Python shows them: decoded as os.fsdecode decodes (a byte that is not
// UTF-8 becomes a surrogate escape, which os.fsencode turns back), so that
// no message ever fails to become a str.
py::str fs_text(std::string_view bytes);

// Opens `object` for reading: a str or os.PathLike is a path, an object with
// the buffer protocol its bytes, anything with readinto() or read() a file
// object (named by object_name). Raises OSError (see raise_os_error) when a
// path cannot be opened, ValueError for an empty path or one with a NUL
// byte, and TypeError for a file object in text mode (io.TextIOBase) and for
// anything else.
std::unique_ptr<Source> open_source(const py::object& object);

// The name of a file object as the file system's bytes: its `name` when
// that is a str (as os.fsencode gives it: a name from os.listdir that is not
// UTF-8 is carried as its own bytes; a surrogate that stands for no byte,
// such as U+D800, written as the escape \ud800) or bytes, else "file
// object".
std::string object_name(const py::object& file);

// The text of a path argument (str or os.PathLike, via os.fspath); bytes
// paths are taken as they are. ValueError for an empty path and for one
// with a NUL byte (which the system would cut it at).
std::string path_text(const py::object& object);

// Whether `object` is a path (str, bytes path or os.PathLike).
bool is_path(const py::object& object);

// Raises OSError for `path` with the system's `reason`, as Python's own
// calls raise it: with the system's error number (platform::error_code_of)
// the subclass of that number (FileNotFoundError, PermissionError,
// IsADirectoryError, ...) with errno, strerror (the reason) and filename set;
// without one a plain OSError "PATH: REASON" with strerror set, errno and
// filename left None (a filename without an errno would make str() read
// "[Errno None] ..."). The path and the reason are shown by fs_text.
// When a signal handler raised an exception during an interrupted system
// call (KeyboardInterrupt on Ctrl-C; see install_interruption_check), that
// exception is raised instead.
[[noreturn]] void raise_os_error(const std::string& path, const std::string& reason);

// Lets Ctrl-C stop a read that waits on a pipe or FIFO: installs the
// platform's interruption check, which runs Python's signal handlers (with
// the interpreter's lock) when a system call is interrupted, and stops the
// call when one raises; raise_os_error raises that exception.
void install_interruption_check();

}  // namespace varnok::python

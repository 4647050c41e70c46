// The sources of the Python package: a path through the platform's files, a
// buffer from memory, a file object through its own methods.
#include "python/sources.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace varnok::python {
namespace {

constexpr char kNotSupported[] = "not supported by this source";
// The one handle of a buffer or a file object (a Files of its own has only it).
constexpr platform::FileHandle kOnlyHandle = 0;

}  // namespace

platform::FileHandle ReadingFiles::open(const char*, platform::OpenMode, std::string& reason) {
  reason = kNotSupported;
  return platform::kInvalidFile;
}
bool ReadingFiles::truncate(platform::FileHandle, std::string& reason) {
  reason = kNotSupported;
  return false;
}
std::int64_t ReadingFiles::read_at(platform::FileHandle, void*, std::size_t, std::int64_t,
                                   std::string& reason) {
  reason = kNotSupported;
  return platform::kReadFailed;
}
bool ReadingFiles::write(platform::FileHandle, const void*, std::size_t, std::string& reason) {
  reason = kNotSupported;
  return false;
}
bool ReadingFiles::close(platform::FileHandle, std::string&) {
  return true;
}
bool ReadingFiles::begin_replace(const char*, platform::Replacement&, std::string& reason,
                                 platform::WithoutTemporary) {
  reason = kNotSupported;
  return false;
}
bool ReadingFiles::commit_replace(platform::Replacement&, std::string& reason) {
  reason = kNotSupported;
  return false;
}
platform::FileHandle ReadingFiles::open_for_reading(const char*, std::string& reason) {
  reason = kNotSupported;
  return platform::kInvalidFile;
}
bool ReadingFiles::file_size(platform::FileHandle, std::int64_t&, std::string& reason) {
  reason = kNotSupported;
  return false;
}
bool ReadingFiles::seek(platform::FileHandle, std::int64_t, std::string& reason) {
  reason = kNotSupported;
  return false;
}
platform::FileHandle ReadingFiles::create_scratch(std::string& reason) {
  reason = kNotSupported;
  return platform::kInvalidFile;
}

BufferFiles::BufferFiles(const py::object& object) {
  if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_SIMPLE) != 0) throw py::error_already_set();
  data_ = static_cast<const unsigned char*>(view_.buf);
  size_ = static_cast<std::uint64_t>(view_.len);
}

BufferFiles::~BufferFiles() {
  // Released with the interpreter's lock, which the owner's destructor holds.
  PyBuffer_Release(&view_);
}

std::int64_t BufferFiles::read(platform::FileHandle, void* buffer, std::size_t size, std::string&) {
  const std::uint64_t count = std::min<std::uint64_t>(size, size_ - position_);
  std::memcpy(buffer, data_ + position_, count);
  position_ += count;
  return static_cast<std::int64_t>(count);
}

std::int64_t ObjectFiles::read(platform::FileHandle, void* buffer, std::size_t size,
                               std::string& reason) {
  py::gil_scoped_acquire lock;
  try {
    if (py::hasattr(file_, "readinto")) {
      py::memoryview view = py::memoryview::from_memory(buffer, static_cast<py::ssize_t>(size));
      const py::object count = file_.attr("readinto")(view);
      // A file object that does not block returns None when nothing is there
      // yet; that is taken as the end.
      if (count.is_none()) return 0;
      return std::min<std::int64_t>(count.cast<std::int64_t>(), static_cast<std::int64_t>(size));
    }
    const py::object data = file_.attr("read")(size);
    if (data.is_none()) return 0;
    Py_buffer view;
    if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_SIMPLE) != 0) throw py::error_already_set();
    const std::size_t count = std::min(size, static_cast<std::size_t>(view.len));
    std::memcpy(buffer, view.buf, count);
    PyBuffer_Release(&view);
    return static_cast<std::int64_t>(count);
  } catch (py::error_already_set& error) {
    reason = error.what();
    if (!kept_value_) {
      kept_type_ = error.type();
      kept_value_ = error.value();
      kept_trace_ = error.trace();
    }
  }
  return platform::kReadFailed;
}

void ObjectFiles::raise_kept() {
  if (!kept_value_) return;
  PyErr_Restore(kept_type_.release().ptr(), kept_value_.release().ptr(),
                kept_trace_.release().ptr());
  throw py::error_already_set();
}

ObjectSink::ObjectSink(py::object file) : file_(std::move(file)) {
  raw_ = py::isinstance(file_, py::module_::import("io").attr("RawIOBase"));
}

std::int64_t ObjectSink::read(platform::FileHandle, void*, std::size_t, std::string& reason) {
  reason = kNotSupported;
  return platform::kReadFailed;
}

bool ObjectSink::write(platform::FileHandle, const void* data, std::size_t size,
                       std::string& reason) {
  py::gil_scoped_acquire lock;
  const auto* bytes = static_cast<const char*>(data);
  try {
    while (size > 0) {
      // A copy, so that nothing the file object keeps can reach our buffer.
      const py::object count = file_.attr("write")(py::bytes(bytes, size));
      if (count.is_none() && !raw_) return true;
      if (count.is_none()) {
        reason = "the file object's write() took nothing (a file that would block)";
        return false;
      }
      if (!PyLong_Check(count.ptr())) {
        reason = "the file object's write() returned a " +
                 std::string(py::str(py::type::handle_of(count).attr("__name__"))) +
                 ", not a count";
        return false;
      }
      long long written = PyLong_AsLongLong(count.ptr());
      if (written == -1 && PyErr_Occurred() != nullptr) PyErr_Clear();  // out of range
      if (written <= 0 || static_cast<unsigned long long>(written) > size) {
        reason = "the file object's write() returned " + std::to_string(written) + " for " +
                 std::to_string(size) + " bytes";
        return false;
      }
      bytes += written;
      size -= static_cast<std::size_t>(written);
    }
    return true;
  } catch (py::error_already_set& error) {
    reason = error.what();
    if (!kept_value_) {
      kept_type_ = error.type();
      kept_value_ = error.value();
      kept_trace_ = error.trace();
    }
  }
  return false;
}

void ObjectSink::raise_kept() {
  if (!kept_value_) return;
  PyErr_Restore(kept_type_.release().ptr(), kept_value_.release().ptr(),
                kept_trace_.release().ptr());
  throw py::error_already_set();
}

Source::~Source() {
  close();
}

void Source::close() {
  if (named_ && handle_ != platform::kInvalidFile) {
    std::string ignored;
    files_->close(handle_, ignored);
  }
  handle_ = platform::kInvalidFile;
}

void Source::raise_kept() {
  if (object_files_ != nullptr) object_files_->raise_kept();
}

bool is_path(const py::object& object) {
  return py::isinstance<py::str>(object) || py::hasattr(object, "__fspath__");
}

std::string path_text(const py::object& object) {
  const py::object path = py::module_::import("os").attr("fspath")(object);
  if (py::isinstance<py::bytes>(path)) return path.cast<std::string>();
  // A name that is not UTF-8 came from the file system as surrogate escapes:
  // os.fsencode gives its bytes back.
  return py::module_::import("os").attr("fsencode")(path).cast<std::string>();
}

void raise_os_error(const std::string& path, const std::string& reason) {
  platform::FileIdentity identity;
  std::string ignored;
  const bool missing = platform::identify(path.c_str(), identity, ignored) &&
                       identity.kind == platform::FileKind::kMissing;
  const py::object name = py::module_::import("os").attr("fsdecode")(py::bytes(path));
  // FileNotFoundError reads "[Errno 2] No such file or directory: 'NAME'";
  // any other failure "NAME: REASON", as varnok words it, with the name in
  // its filename.
  py::object error;
  if (missing) {
    error = py::reinterpret_borrow<py::object>(PyExc_FileNotFoundError)(ENOENT, reason, name);
  } else {
    error = py::reinterpret_borrow<py::object>(PyExc_OSError)(
        py::str(name).attr("__add__")(py::str(": " + reason)));
    error.attr("filename") = name;
    error.attr("strerror") = py::str(reason);
  }
  PyErr_SetObject(missing ? PyExc_FileNotFoundError : PyExc_OSError, error.ptr());
  throw py::error_already_set();
}

std::unique_ptr<Source> open_source(const py::object& object) {
  auto source = std::make_unique<Source>();
  if (is_path(object)) {
    const std::string path = path_text(object);
    std::string reason;
    platform::FileHandle handle;
    {
      py::gil_scoped_release unlocked;
      handle = platform::open_existing_for_reading(path.c_str(), reason);
    }
    if (handle == platform::kInvalidFile) raise_os_error(path, reason);
    source->files_ = &platform::system_files();
    source->handle_ = handle;
    source->name_ = path;
    source->named_ = true;
    return source;
  }
  if (PyObject_CheckBuffer(object.ptr())) {
    auto files = std::make_unique<BufferFiles>(object);
    source->known_size_ = static_cast<std::int64_t>(files->size());
    source->files_ = files.get();
    source->owned_ = std::move(files);
    source->handle_ = kOnlyHandle;
    source->name_ = "bytes";
    return source;
  }
  if (py::hasattr(object, "readinto") || py::hasattr(object, "read")) {
    auto files = std::make_unique<ObjectFiles>(object);
    source->object_files_ = files.get();
    source->files_ = files.get();
    source->owned_ = std::move(files);
    source->handle_ = kOnlyHandle;
    const py::object name = py::getattr(object, "name", py::none());
    source->name_ = py::isinstance<py::str>(name) ? name.cast<std::string>() : "file object";
    return source;
  }
  throw py::type_error(
      "source must be a path (str or os.PathLike), a bytes-like object or a binary file object, "
      "not " +
      std::string(py::str(py::type::handle_of(object).attr("__name__"))));
}

}  // namespace varnok::python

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

ObjectFiles::ObjectFiles(py::object file)
    : file_(std::move(file)), has_readinto_(py::hasattr(file_, "readinto")) {}

namespace {

// The name of the type of `object`, for a message.
std::string type_name(const py::handle object) {
  return py::str(py::type::handle_of(object).attr("__name__"));
}

[[noreturn]] void raise_python(PyObject* type, const std::string& message) {
  PyErr_SetString(type, message.c_str());
  throw py::error_already_set();
}

// Releases a memoryview lent to Python code. One that cannot be released
// (the file object made a buffer of it that it keeps) holds its bytearray,
// which is then not lent again.
void release(const py::object& view) {
  PyObject* const released = PyObject_CallMethod(view.ptr(), "release", nullptr);
  if (released == nullptr) {
    PyErr_Clear();
  } else {
    Py_DECREF(released);
  }
}

}  // namespace

std::size_t ObjectFiles::read_into(void* buffer, std::size_t size) {
  const auto length = static_cast<py::ssize_t>(size);
  // A new bytearray when the last one is held elsewhere (a kept slice of its
  // view) or is of another size.
  if (!lent_ || Py_REFCNT(lent_.ptr()) > 1 || PyByteArray_Size(lent_.ptr()) != length) {
    lent_ = py::reinterpret_steal<py::object>(PyByteArray_FromStringAndSize(nullptr, length));
    if (!lent_) throw py::error_already_set();
  }
  const py::object view = py::reinterpret_steal<py::object>(PyMemoryView_FromObject(lent_.ptr()));
  if (!view) throw py::error_already_set();
  py::object count;
  try {
    count = file_.attr("readinto")(view);
  } catch (py::error_already_set&) {
    release(view);
    throw;
  }
  release(view);
  // A file object that does not block returns None when nothing is there
  // yet; that is taken as the end.
  if (count.is_none()) return 0;
  if (!PyLong_Check(count.ptr())) {
    raise_python(PyExc_OSError, "readinto() returned " + type_name(count) + ", not int");
  }
  int overflow = 0;
  const long long number = PyLong_AsLongLongAndOverflow(count.ptr(), &overflow);
  if (overflow != 0 || number < 0 || number > length) {
    raise_python(PyExc_OSError,
                 "readinto() returned invalid length " + std::string(py::str(count)) +
                     " (should have been between 0 and " + std::to_string(size) + ")");
  }
  std::memcpy(buffer, PyByteArray_AsString(lent_.ptr()), static_cast<std::size_t>(number));
  return static_cast<std::size_t>(number);
}

std::size_t ObjectFiles::read_bytes(void* buffer, std::size_t size) {
  const py::object data = file_.attr("read")(size);
  if (data.is_none()) return 0;
  if (py::isinstance<py::str>(data)) {
    raise_python(PyExc_TypeError,
                 "the file object is in text mode (read() returned str, not bytes); open it in "
                 "binary mode ('rb')");
  }
  if (!PyObject_CheckBuffer(data.ptr())) {
    raise_python(PyExc_OSError, "read() returned " + type_name(data) + ", not bytes");
  }
  Py_buffer view;
  if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_SIMPLE) != 0) throw py::error_already_set();
  const auto count = static_cast<std::size_t>(view.len);
  if (count <= size) std::memcpy(buffer, view.buf, count);
  PyBuffer_Release(&view);
  if (count > size) {
    raise_python(PyExc_OSError, "read() returned " + std::to_string(count) +
                                    " bytes, more than the " + std::to_string(size) + " asked");
  }
  return count;
}

std::int64_t ObjectFiles::read(platform::FileHandle, void* buffer, std::size_t size,
                               std::string& reason) {
  py::gil_scoped_acquire lock;
  if (!file_) {
    reason = "the file object is gone";
    return platform::kReadFailed;
  }
  try {
    return static_cast<std::int64_t>(has_readinto_ ? read_into(buffer, size)
                                                   : read_bytes(buffer, size));
  } catch (py::error_already_set& error) {
    kept_.keep(error, has_readinto_ ? "readinto()" : "read()", reason);
  }
  return platform::kReadFailed;
}

void ObjectFiles::raise_kept() {
  kept_.raise();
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
  const std::size_t given = size;
  // "(3 of 9 taken before)" after a short write.
  const auto taken_before = [&] {
    return given == size ? std::string()
                         : " (" + std::to_string(given - size) + " of " + std::to_string(given) +
                               " taken before)";
  };
  try {
    while (size > 0) {
      // A copy, so that nothing the file object keeps can reach our buffer.
      const py::object count = file_.attr("write")(py::bytes(bytes, size));
      if (count.is_none() && !raw_) return true;
      if (count.is_none()) {
        reason =
            "the file object's write() took nothing (a file that would block)" + taken_before();
        return false;
      }
      if (!PyLong_Check(count.ptr())) {
        reason = "the file object's write() returned a " + type_name(count) + ", not a count";
        return false;
      }
      int overflow = 0;
      const long long written = PyLong_AsLongLongAndOverflow(count.ptr(), &overflow);
      if (overflow != 0 || written <= 0 || static_cast<unsigned long long>(written) > size) {
        // The count as int writes it (not a subclass's own __str__), however large.
        const py::object digits =
            py::reinterpret_steal<py::object>(PyNumber_ToBase(count.ptr(), 10));
        if (!digits) throw py::error_already_set();
        reason = "the file object's write() returned " + digits.cast<std::string>() + " for " +
                 std::to_string(size) + " bytes" + taken_before();
        return false;
      }
      bytes += written;
      size -= static_cast<std::size_t>(written);
    }
    return true;
  } catch (py::error_already_set& error) {
    kept_.keep(error, "write()", reason);
  }
  return false;
}

void ObjectSink::raise_kept() {
  kept_.raise();
}

int ObjectFiles::traverse(visitproc visit, void* arg) {
  Py_VISIT(file_.ptr());
  return kept_.traverse(visit, arg);
}

void ObjectFiles::clear() {
  // Each dropped after it is taken out: what its destruction runs finds it
  // gone already.
  py::object file = std::move(file_);
  kept_.clear();
}

void KeptError::keep(py::error_already_set& error, const char* method, std::string& reason) {
  if (error.matches(PyExc_StopIteration)) {
    const py::object& stop = error.value();
    if (error.trace()) PyException_SetTraceback(stop.ptr(), error.trace().ptr());
    const py::object runtime = py::reinterpret_borrow<py::object>(PyExc_RuntimeError)(
        "the file object's " + std::string(method) + " raised StopIteration");
    // Both steal a reference.
    PyException_SetCause(runtime.ptr(), stop.inc_ref().ptr());
    PyException_SetContext(runtime.ptr(), stop.inc_ref().ptr());
    reason = py::str(runtime);
    if (value_) return;
    type_ = py::reinterpret_borrow<py::object>(PyExc_RuntimeError);
    value_ = runtime;
    trace_ = py::object();
    return;
  }
  reason = error.what();
  if (value_) return;
  type_ = error.type();
  value_ = error.value();
  trace_ = error.trace();
}

void KeptError::raise() {
  if (!value_) return;
  PyErr_Restore(type_.release().ptr(), value_.release().ptr(), trace_.release().ptr());
  throw py::error_already_set();
}

int KeptError::traverse(visitproc visit, void* arg) {
  Py_VISIT(type_.ptr());
  Py_VISIT(value_.ptr());
  Py_VISIT(trace_.ptr());
  return 0;
}

void KeptError::clear() {
  // Each dropped after it is taken out: what its destruction runs finds it
  // gone already.
  py::object type = std::move(type_);
  py::object value = std::move(value_);
  py::object trace = std::move(trace_);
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

int Source::traverse(visitproc visit, void* arg) {
  return object_files_ != nullptr ? object_files_->traverse(visit, arg) : 0;
}

void Source::clear() {
  if (object_files_ != nullptr) object_files_->clear();
}

bool is_path(const py::object& object) {
  return py::isinstance<py::str>(object) || py::hasattr(object, "__fspath__");
}

py::str fs_text(std::string_view bytes) {
  PyObject* const text =
      PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<py::ssize_t>(bytes.size()));
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

std::string path_text(const py::object& object) {
  const py::object path = py::module_::import("os").attr("fspath")(object);
  // A name that is not UTF-8 came from the file system as surrogate escapes:
  // os.fsencode gives its bytes back.
  std::string text = py::isinstance<py::bytes>(path)
                         ? path.cast<std::string>()
                         : py::module_::import("os").attr("fsencode")(path).cast<std::string>();
  if (text.empty()) throw py::value_error("the path is empty");
  if (text.find('\0') != std::string::npos) {
    throw py::value_error("embedded null byte in the path " + std::string(py::repr(path)));
  }
  return text;
}

namespace {

// The exception a signal handler raised during an interrupted system call,
// until raise_os_error raises it (guarded by the interpreter's lock; never
// destroyed at exit, when the interpreter may be gone).
PyObject* interrupted_type = nullptr;
PyObject* interrupted_value = nullptr;
PyObject* interrupted_trace = nullptr;

bool run_signal_handlers() {
  // Once the interpreter is being ended no handler runs: the call goes on.
  if (Py_IsInitialized() == 0) return false;
  const py::gil_scoped_acquire lock;
  if (PyErr_CheckSignals() == 0) return false;
  if (interrupted_value == nullptr) {
    PyErr_Fetch(&interrupted_type, &interrupted_value, &interrupted_trace);
    // KeyboardInterrupt is raised without a value: made here, so that one is kept.
    PyErr_NormalizeException(&interrupted_type, &interrupted_value, &interrupted_trace);
  } else {
    PyErr_Clear();
  }
  return true;
}

}  // namespace

void install_interruption_check() {
  platform::set_interruption_check(&run_signal_handlers);
}

void raise_os_error(const std::string& path, const std::string& reason) {
  if (interrupted_value != nullptr) {
    PyErr_Restore(interrupted_type, interrupted_value, interrupted_trace);
    interrupted_type = interrupted_value = interrupted_trace = nullptr;
    throw py::error_already_set();
  }
  const py::str name = fs_text(path);
  // A reason may name a file too ("cannot create a temporary file in DIR: ...").
  const py::str because = fs_text(reason);
  const int code = platform::error_code_of(reason);
  py::object error;
  if (code != 0) {
    // OSError(errno, strerror, filename) is made as the subclass of errno:
    // "[Errno 2] No such file or directory: 'NAME'".
    error = py::reinterpret_borrow<py::object>(PyExc_OSError)(code, because, name);
  } else {
    // "NAME: REASON", as varnok words it. A filename without an errno would
    // make str() "[Errno None] REASON: 'NAME'", so it is left None.
    error = py::reinterpret_borrow<py::object>(PyExc_OSError)(fs_text(path + ": " + reason));
    error.attr("strerror") = because;
  }
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

std::string object_name(const py::object& file) {
  const py::object name = py::getattr(file, "name", py::none());
  std::string text;
  if (py::isinstance<py::bytes>(name)) {
    text = name.cast<std::string>();
  } else if (py::isinstance<py::str>(name)) {
    // os.fsencode's bytes; a lone surrogate that stands for no byte is
    // written out as its escape instead.
    PyObject* bytes = PyUnicode_EncodeFSDefault(name.ptr());
    if (bytes == nullptr) {
      PyErr_Clear();
      bytes = PyUnicode_AsEncodedString(name.ptr(), "utf-8", "backslashreplace");
      if (bytes == nullptr) throw py::error_already_set();
    }
    text = py::reinterpret_steal<py::bytes>(bytes).cast<std::string>();
  }
  return text.empty() ? "file object" : text;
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
  if (py::isinstance(object, py::module_::import("io").attr("TextIOBase"))) {
    throw py::type_error("source is a file object in text mode; open it in binary mode ('rb')");
  }
  if (py::hasattr(object, "readinto") || py::hasattr(object, "read")) {
    auto files = std::make_unique<ObjectFiles>(object);
    source->object_files_ = files.get();
    source->files_ = files.get();
    source->owned_ = std::move(files);
    source->handle_ = kOnlyHandle;
    source->name_ = object_name(object);
    return source;
  }
  throw py::type_error(
      "source must be a path (str or os.PathLike), a bytes-like object or a binary file object, "
      "not " +
      std::string(py::str(py::type::handle_of(object).attr("__name__"))));
}

}  // namespace varnok::python

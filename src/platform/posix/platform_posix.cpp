// POSIX side of the platform layer.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.hpp"

namespace varnok::platform {
namespace {

std::string reason_of(int error) {
  if (error == EWOULDBLOCK) return "the file is in use by another process";
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return text;
}

int to_descriptor(FileHandle file) {
  return static_cast<int>(file);
}

class PosixFiles final : public Files {
 public:
  FileHandle open(const char* name, OpenMode mode, std::string& reason) override {
    int flags = O_CREAT | O_CLOEXEC;
    switch (mode) {
      case OpenMode::kReadWrite:
        flags |= O_RDWR;
        break;
      case OpenMode::kReadOnly:
        flags |= O_RDONLY;
        break;
      case OpenMode::kWriteOnly:
        flags |= O_WRONLY;
        break;
    }
    int descriptor;
    do {
      descriptor = ::open(name, flags, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
      reason = reason_of(errno);
      return kInvalidFile;
    }
    // No sharing: an exclusive lock, taken at once; a file another process
    // holds counts as one that cannot be opened.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
      reason = reason_of(errno);
      ::close(descriptor);
      return kInvalidFile;
    }
    return descriptor;
  }

  bool truncate(FileHandle file, std::string& reason) override {
    // An empty file is left alone: cutting it would make some file systems
    // (ext4) flush the whole new content to disk when it is closed.
    struct stat status {};
    if (::fstat(to_descriptor(file), &status) != 0) {
      reason = reason_of(errno);
      return false;
    }
    if (status.st_size != 0 && ::ftruncate(to_descriptor(file), 0) != 0) {
      reason = reason_of(errno);
      return false;
    }
    if (::lseek(to_descriptor(file), 0, SEEK_SET) < 0) {
      reason = reason_of(errno);
      return false;
    }
    return true;
  }

  std::int64_t read(FileHandle file, void* buffer, std::size_t size, std::string& reason) override {
    for (;;) {
      const ssize_t count = ::read(to_descriptor(file), buffer, size);
      if (count >= 0) return count;
      if (errno == EINTR) continue;
      reason = reason_of(errno);
      return kReadFailed;
    }
  }

  bool write(FileHandle file, const void* data, std::size_t size, std::string& reason) override {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t count = ::write(to_descriptor(file), next, size);
      if (count < 0) {
        if (errno == EINTR) continue;
        reason = reason_of(errno);
        return false;
      }
      next += count;
      size -= static_cast<std::size_t>(count);
    }
    return true;
  }

  bool close(FileHandle file, std::string& reason) override {
    if (::close(to_descriptor(file)) != 0 && errno != EINTR) {
      reason = reason_of(errno);
      return false;
    }
    return true;
  }
};

}  // namespace

Files& system_files() {
  static PosixFiles files;
  return files;
}

void write_error_line(const std::string& line) {
  std::string text = line;
  text += '\n';
  const char* next = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t count = ::write(STDERR_FILENO, next, left);
    if (count < 0) {
      if (errno == EINTR) continue;
      return;
    }
    next += count;
    left -= static_cast<std::size_t>(count);
  }
}

}  // namespace varnok::platform

// ================================================================ streams

namespace varnok::platform {

FileHandle open_existing_for_reading(const char* name, std::string& reason) {
  int descriptor;
  do {
    descriptor = ::open(name, O_RDONLY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) {
    reason = reason_of(errno);
    return kInvalidFile;
  }
  // A directory opens for reading but gives no bytes: say so now.
  struct stat status {};
  if (::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
    ::close(descriptor);
    reason = reason_of(EISDIR);
    return kInvalidFile;
  }
  return descriptor;
}

bool is_seekable(FileHandle file) {
  struct stat status {};
  return ::fstat(to_descriptor(file), &status) == 0 && S_ISREG(status.st_mode);
}

bool file_size(FileHandle file, std::int64_t& size, std::string& reason) {
  struct stat status {};
  if (::fstat(to_descriptor(file), &status) != 0) {
    reason = reason_of(errno);
    return false;
  }
  size = status.st_size;
  return true;
}

bool seek(FileHandle file, std::int64_t offset, std::string& reason) {
  if (::lseek(to_descriptor(file), static_cast<off_t>(offset), SEEK_SET) < 0) {
    reason = reason_of(errno);
    return false;
  }
  return true;
}

FileHandle standard_input() {
  return STDIN_FILENO;
}

FileHandle standard_output() {
  return STDOUT_FILENO;
}

bool standard_error_is_terminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

void write_error_text(const std::string& text) {
  const char* next = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t count = ::write(STDERR_FILENO, next, left);
    if (count < 0) {
      if (errno == EINTR) continue;
      return;
    }
    next += count;
    left -= static_cast<std::size_t>(count);
  }
}

}  // namespace varnok::platform

// Win32 side of the platform layer: files and the error line.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/platform.hpp"

namespace varnok::platform {
namespace {

// The system's message for `error` as one line, without the line end that
// FormatMessage appends.
std::string reason_of(DWORD error) {
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
    return "the file is in use by another process";
  }
  constexpr DWORD kFlags =
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK;
  char buffer[512];
  DWORD length =
      FormatMessageA(kFlags, nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buffer,
                     sizeof buffer, nullptr);
  if (length == 0) {
    length = FormatMessageA(kFlags, nullptr, error, 0, buffer, sizeof buffer, nullptr);
  }
  std::string text(buffer, length);
  // Line ends and trailing blanks (MAX_WIDTH_MASK turns line breaks into blanks).
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty()) text = "system error " + std::to_string(error);
  return text;
}

HANDLE to_handle(FileHandle file) {
  return reinterpret_cast<HANDLE>(file);
}

// ReadFile and WriteFile take 32-bit counts.
constexpr std::size_t kLargestTransfer = 1u << 30;

class Win32Files final : public Files {
 public:
  FileHandle open(const char* name, OpenMode mode, std::string& reason) override {
    DWORD access = 0;
    switch (mode) {
      case OpenMode::kReadWrite:
        access = GENERIC_READ | GENERIC_WRITE;
        break;
      case OpenMode::kReadOnly:
        access = GENERIC_READ;
        break;
      case OpenMode::kWriteOnly:
        access = GENERIC_WRITE;
        break;
    }
    // Share mode 0: no other opener while the file is open here, and no open
    // here while another process holds it. The handle is not inherited.
    const HANDLE file =
        CreateFileA(name, access, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      reason = reason_of(GetLastError());
      return kInvalidFile;
    }
    return reinterpret_cast<FileHandle>(file);
  }

  bool truncate(FileHandle file, std::string& reason) override {
    if (SetFilePointer(to_handle(file), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        !SetEndOfFile(to_handle(file))) {
      reason = reason_of(GetLastError());
      return false;
    }
    return true;
  }

  std::int64_t read(FileHandle file, void* buffer, std::size_t size, std::string& reason) override {
    DWORD count = 0;
    const DWORD wanted = static_cast<DWORD>(size < kLargestTransfer ? size : kLargestTransfer);
    if (ReadFile(to_handle(file), buffer, wanted, &count, nullptr)) return count;
    const DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
    reason = reason_of(error);
    return kReadFailed;
  }

  bool write(FileHandle file, const void* data, std::size_t size, std::string& reason) override {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
      DWORD count = 0;
      const DWORD wanted = static_cast<DWORD>(size < kLargestTransfer ? size : kLargestTransfer);
      if (!WriteFile(to_handle(file), next, wanted, &count, nullptr)) {
        reason = reason_of(GetLastError());
        return false;
      }
      if (count == 0) {
        reason = reason_of(ERROR_WRITE_FAULT);
        return false;
      }
      next += count;
      size -= count;
    }
    return true;
  }

  bool close(FileHandle file, std::string& reason) override {
    if (!CloseHandle(to_handle(file))) {
      reason = reason_of(GetLastError());
      return false;
    }
    return true;
  }
};

}  // namespace

Files& system_files() {
  static Win32Files files;
  return files;
}

void write_error_line(const std::string& line) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  std::string text = line;
  text += "\r\n";
  const char* next = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    DWORD count = 0;
    if (!WriteFile(error, next, static_cast<DWORD>(left), &count, nullptr) || count == 0) return;
    next += count;
    left -= count;
  }
}

}  // namespace varnok::platform

// ================================================================ streams

namespace varnok::platform {

FileHandle open_existing_for_reading(const char* name, std::string& reason) {
  // Others may keep reading, writing, renaming or deleting the file.
  const HANDLE file =
      CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    reason = reason_of(GetLastError());
    return kInvalidFile;
  }
  return reinterpret_cast<FileHandle>(file);
}

bool is_seekable(FileHandle file) {
  return GetFileType(to_handle(file)) == FILE_TYPE_DISK;
}

bool file_size(FileHandle file, std::int64_t& size, std::string& reason) {
  LARGE_INTEGER value;
  if (!GetFileSizeEx(to_handle(file), &value)) {
    reason = reason_of(GetLastError());
    return false;
  }
  size = value.QuadPart;
  return true;
}

bool seek(FileHandle file, std::int64_t offset, std::string& reason) {
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  if (!SetFilePointerEx(to_handle(file), distance, nullptr, FILE_BEGIN)) {
    reason = reason_of(GetLastError());
    return false;
  }
  return true;
}

FileHandle standard_input() {
  return reinterpret_cast<FileHandle>(GetStdHandle(STD_INPUT_HANDLE));
}

FileHandle standard_output() {
  return reinterpret_cast<FileHandle>(GetStdHandle(STD_OUTPUT_HANDLE));
}

bool standard_error_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void write_error_text(const std::string& text) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  const char* next = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    DWORD count = 0;
    if (!WriteFile(error, next, static_cast<DWORD>(left), &count, nullptr) || count == 0) return;
    next += count;
    left -= count;
  }
}

}  // namespace varnok::platform

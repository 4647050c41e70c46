// Win32 side of the platform layer: files and the error line.
// rand_s, from the C runtime's stdlib.h.
#define _CRT_RAND_S
#include <stdlib.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/platform.hpp"
#include "platform/system_files.hpp"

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

// ------------------------------------------------- temporaries and Ctrl-C
//
// A temporary file of a replacement is recorded in a list while it exists. A
// console control event (Ctrl-C, Ctrl-Break, the console closed) runs the
// handler on a thread of its own: it marks every recorded temporary for
// deletion through its open handle, so that the system removes it when the
// process ends, and keeps the list's lock, so that no commit can follow. Then
// the next handler, by default the system's, ends the process.

// Guards the list; the handler takes it and never gives it back.
SRWLOCK slots_lock = SRWLOCK_INIT;
std::vector<HANDLE> temporaries;  // open temporaries, any number

void mark_for_deletion(HANDLE file) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

BOOL WINAPI remove_temporaries_and_stop(DWORD) {
  AcquireSRWLockExclusive(&slots_lock);
  for (const HANDLE file : temporaries) mark_for_deletion(file);
  return FALSE;  // the next handler ends the process, still holding the lock
}

// Records the temporary. Call with the lock held.
void arm_temporary(HANDLE file) {
  temporaries.push_back(file);
  if (temporaries.size() == 1) SetConsoleCtrlHandler(remove_temporaries_and_stop, TRUE);
}

// Call with the lock held.
void disarm_temporary(HANDLE file) {
  const auto found = std::find(temporaries.begin(), temporaries.end(), file);
  if (found == temporaries.end()) return;
  temporaries.erase(found);
  if (temporaries.empty()) SetConsoleCtrlHandler(remove_temporaries_and_stop, FALSE);
}

// Letters and digits that no other program can guess, for a temporary's name
// (rand_s: the system's generator, RtlGenRandom).
std::string random_part() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<unsigned> counter{0};
  std::string text;
  for (int k = 0; k < 10; ++k) {
    unsigned value = 0;
    if (rand_s(&value) != 0) {
      // Not expected; what differs from one call and one run to the next.
      LARGE_INTEGER now{};
      QueryPerformanceCounter(&now);
      value = static_cast<unsigned>(now.QuadPart) ^ (GetCurrentProcessId() << 12) ^
              (counter++ * 2654435761u);
    }
    text += kAlphabet[value % 62];
  }
  return text;
}

// The folder of `path` as a message names it.
std::string folder_of(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  if (separator == std::string::npos) return "the current directory";
  return path.substr(0, separator == 0 ? 1 : separator);
}

// Closes and removes the temporary file of `replacement` and releases the
// held file; what a failed or abandoned replacement leaves is the earlier file.
void discard(Replacement& replacement) {
  AcquireSRWLockExclusive(&slots_lock);
  if (replacement.output != kInvalidFile) CloseHandle(to_handle(replacement.output));
  if (!replacement.temporary.empty()) {
    DeleteFileA(replacement.temporary.c_str());
    disarm_temporary(to_handle(replacement.output));
  }
  ReleaseSRWLockExclusive(&slots_lock);
  if (replacement.held != kInvalidFile) CloseHandle(to_handle(replacement.held));
  replacement = Replacement{};
}

// The path of the file behind `file` after links, or "" when the system
// cannot tell.
std::string final_path(HANDLE file) {
  char path[MAX_PATH * 4];
  const DWORD length = GetFinalPathNameByHandleA(file, path, sizeof path, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= sizeof path) return std::string();
  return std::string(path, length);
}

// In place (WithoutTemporary::kWriteInPlace): the held file, or one opened
// or created by its name as open() does when there is none, cut to length 0.
bool begin_in_place(const char* name, Replacement& replacement, std::string& reason) {
  if (replacement.held == kInvalidFile) {
    const HANDLE made =
        CreateFileA(name, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made == INVALID_HANDLE_VALUE) {
      reason = reason_of(GetLastError());
      discard(replacement);
      return false;
    }
    replacement.held = reinterpret_cast<FileHandle>(made);
  }
  const HANDLE file = to_handle(replacement.held);
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
      !SetEndOfFile(file)) {
    reason = reason_of(GetLastError());
    discard(replacement);
    return false;
  }
  replacement.output = replacement.held;
  replacement.held = kInvalidFile;
  replacement.target.clear();
  return true;
}

// ReadFile and WriteFile take 32-bit counts.
constexpr std::size_t kLargestTransfer = 1u << 30;

class Win32Files final : public SystemFilesBase {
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

  std::int64_t read(FileHandle file, void* buffer, std::size_t size, std::string& reason) override {
    DWORD count = 0;
    const DWORD wanted = static_cast<DWORD>(size < kLargestTransfer ? size : kLargestTransfer);
    if (ReadFile(to_handle(file), buffer, wanted, &count, nullptr)) return count;
    const DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
    reason = reason_of(error);
    return kReadFailed;
  }

  std::int64_t read_at(FileHandle file, void* buffer, std::size_t size, std::int64_t offset,
                       std::string& reason) override {
    // A handle opened for synchronous use reads at the OVERLAPPED offset and
    // waits; the file position ends past the bytes read.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD count = 0;
    const DWORD wanted = static_cast<DWORD>(size < kLargestTransfer ? size : kLargestTransfer);
    if (ReadFile(to_handle(file), buffer, wanted, &count, &at)) return count;
    const DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF) return 0;
    reason = reason_of(error);
    return kReadFailed;
  }

  bool write(FileHandle file, const void* data, std::size_t size, std::string& reason) override {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
      DWORD count = 0;
      const DWORD wanted = static_cast<DWORD>(size < kLargestTransfer ? size : kLargestTransfer);
      if (!WriteFile(to_handle(file), next, wanted, &count, nullptr)) {
        const DWORD error = GetLastError();
        reason =
            error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA ? kClosedPipe : reason_of(error);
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

  bool begin_replace(const char* name, Replacement& replacement, std::string& reason,
                     WithoutTemporary without_temporary) override {
    replacement = Replacement{};
    // Held as open() holds a file (share mode 0), for writing as writing it
    // in place would need: a read-only file is not replaced either.
    HANDLE held =
        CreateFileA(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    if (held == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_NOT_FOUND) {
        reason = reason_of(error);
        return false;
      }
      replacement.target = name;
    } else if (GetFileType(held) != FILE_TYPE_DISK) {
      // Straight through: a device (NUL, CON) or a pipe.
      CloseHandle(held);
      const HANDLE output = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (output == INVALID_HANDLE_VALUE) {
        reason = reason_of(GetLastError());
        return false;
      }
      replacement.output = reinterpret_cast<FileHandle>(output);
      return true;
    } else {
      replacement.held = reinterpret_cast<FileHandle>(held);
      // A symbolic link stays: its target gets the new content.
      replacement.target = final_path(held);
      if (replacement.target.empty()) replacement.target = name;
      BY_HANDLE_FILE_INFORMATION information{};
      if (GetFileInformationByHandle(held, &information)) {
        constexpr DWORD kKept =
            FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        if ((information.dwFileAttributes & kKept) != 0)
          attributes = information.dwFileAttributes & kKept;
      }
    }

    // Beside the target, so that the move stays on one volume; under a
    // random name, created only if nothing has that name, else another.
    // DELETE access lets the Ctrl-C handler mark it for deletion through the
    // handle.
    AcquireSRWLockExclusive(&slots_lock);
    HANDLE output = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 100 && output == INVALID_HANDLE_VALUE; ++attempt) {
      replacement.temporary = replacement.target + "." + random_part() + ".partial";
      output = CreateFileA(replacement.temporary.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE,
                           nullptr, CREATE_NEW, attributes, nullptr);
      error = GetLastError();
      if (output == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS &&
          error != ERROR_ALREADY_EXISTS)
        break;
    }
    if (output != INVALID_HANDLE_VALUE) arm_temporary(output);
    ReleaseSRWLockExclusive(&slots_lock);
    if (output == INVALID_HANDLE_VALUE) {
      replacement.temporary.clear();
      if (without_temporary == WithoutTemporary::kWriteInPlace &&
          (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT)) {
        return begin_in_place(name, replacement, reason);
      }
      // A folder that is missing is the name's own failure.
      reason = error == ERROR_PATH_NOT_FOUND
                   ? reason_of(error)
                   : "cannot create a temporary file in " + folder_of(replacement.target) + ": " +
                         reason_of(error);
      discard(replacement);
      return false;
    }
    replacement.output = reinterpret_cast<FileHandle>(output);
    return true;
  }

  bool commit_replace(Replacement& replacement, std::string& reason) override {
    if (replacement.target.empty()) {
      // Written straight through.
      const bool closed = close(replacement.output, reason);
      replacement = Replacement{};
      return closed;
    }
    // The held file must be closed before the move can replace it: share
    // mode 0 keeps out the move as it keeps out every other opener. So the
    // earlier content stays in place until the move, which replaces it whole
    // or not at all; a process that opens the file in between makes the move
    // fail, and the earlier content stays.
    AcquireSRWLockExclusive(&slots_lock);
    bool moved = false;
    if (!CloseHandle(to_handle(replacement.output))) {
      reason = reason_of(GetLastError());
    } else {
      if (replacement.held != kInvalidFile) CloseHandle(to_handle(replacement.held));
      replacement.held = kInvalidFile;
      moved = MoveFileExA(replacement.temporary.c_str(), replacement.target.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
      if (!moved) reason = reason_of(GetLastError());
    }
    if (!moved) DeleteFileA(replacement.temporary.c_str());
    disarm_temporary(to_handle(replacement.output));
    replacement.output = kInvalidFile;
    ReleaseSRWLockExclusive(&slots_lock);
    replacement.temporary.clear();
    discard(replacement);  // the held file, if the close failed
    return moved;
  }

  void abandon_replace(Replacement& replacement) override { discard(replacement); }
};

}  // namespace

Files& system_files() {
  static Win32Files files;
  return files;
}

// The console handler runs on a thread of its own and takes the lock that
// every creation and move of a temporary holds: nothing to set up.
void watch_stop_signals() {}

// The reasons come from FormatMessage, not from POSIX error numbers.
int error_code_of(const std::string&) {
  return 0;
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

FileHandle open_regular_file_for_reading(const char* name, std::string& reason) {
  // Looked at first, so that nothing but a file on a disk is opened at all.
  const DWORD attributes = GetFileAttributesA(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    reason = reason_of(GetLastError());
    return kInvalidFile;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    reason = reason_of(ERROR_DIRECTORY);
    return kInvalidFile;
  }
  const FileHandle file = open_existing_for_reading(name, reason);
  if (file == kInvalidFile || is_seekable(file)) return file;
  CloseHandle(to_handle(file));
  reason = "not a regular file";
  return kInvalidFile;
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

bool open_missing_standard_streams() {
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE current = GetStdHandle(which);
    if (current != nullptr && current != INVALID_HANDLE_VALUE) continue;
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // Standard output for reading: a write to it fails, as it would have on
    // the missing handle.
    const HANDLE null_device =
        CreateFileW(L"NUL", which == STD_ERROR_HANDLE ? GENERIC_WRITE : GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
    if (null_device == INVALID_HANDLE_VALUE) return false;
    if (!SetStdHandle(which, null_device)) {
      CloseHandle(null_device);
      return false;
    }
  }
  return true;
}

FileHandle standard_input() {
  return reinterpret_cast<FileHandle>(GetStdHandle(STD_INPUT_HANDLE));
}

FileHandle standard_output() {
  return reinterpret_cast<FileHandle>(GetStdHandle(STD_OUTPUT_HANDLE));
}

bool is_terminal(FileHandle file) {
  // A console: a character device that has a console mode (NUL has none).
  const HANDLE handle = to_handle(file);
  DWORD mode = 0;
  return GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode) != 0;
}

bool standard_error_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool standard_input_is_terminal() {
  // A console's input handle; a file, a pipe or NUL is read.
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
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

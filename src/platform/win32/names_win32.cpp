// Win32 side of the names section of platform.hpp: file identities, folders
// made on demand, scratch files and the console's width. Names are in the
// ANSI code page, as everywhere in the Win32 platform layer.
#include <windows.h>

#include <cstring>

#include "platform/platform.hpp"

namespace varnok::platform {
namespace {

std::string reason_of(DWORD error) {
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
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty()) text = "system error " + std::to_string(error);
  return text;
}

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

bool identify_handle(HANDLE file, FileIdentity& identity, std::string& reason) {
  identity = FileIdentity{};
  if (GetFileType(file) != FILE_TYPE_DISK) {
    identity.kind = FileKind::kOther;
    return true;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file, &information)) {
    reason = reason_of(GetLastError());
    return false;
  }
  const bool folder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  identity.kind = folder ? FileKind::kOther : FileKind::kRegular;
  identity.volume = information.dwVolumeSerialNumber;
  identity.index = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  if (!folder) {
    identity.size = static_cast<std::int64_t>((std::uint64_t{information.nFileSizeHigh} << 32) |
                                              information.nFileSizeLow);
  }
  return true;
}

bool identify_name(const std::string& name, FileIdentity& identity, std::string& reason,
                   int depth) {
  identity = FileIdentity{};
  // \\.\PIPE\x and the like: opening a pipe would take one of its instances.
  if (name.size() >= 4 && is_separator(name[0]) && is_separator(name[1]) &&
      (name[2] == '.' || name[2] == '?') && is_separator(name[3])) {
    identity.kind = FileKind::kOther;
    return true;
  }
  // No access right asked: the file is not read, and no sharing is denied.
  // Backup semantics: a folder opens too.
  const HANDLE file =
      CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    const bool told = identify_handle(file, identity, reason);
    CloseHandle(file);
    return told;
  }
  const DWORD error = GetLastError();
  if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
    reason = reason_of(error);
    return false;
  }
  // Missing: the folder above it, and the last part of the name.
  char full[MAX_PATH * 4];
  char* last_part = nullptr;
  const DWORD length = GetFullPathNameA(name.c_str(), sizeof full, full, &last_part);
  if (length == 0 || length >= sizeof full) {
    reason = reason_of(length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  std::string whole(full, length);
  while (whole.size() > 3 && is_separator(whole.back())) whole.pop_back();
  std::size_t cut = whole.size();
  while (cut > 0 && !is_separator(whole[cut - 1])) --cut;
  std::string last = whole.substr(cut);
  // Names are compared as the system compares them: without regard to case.
  CharUpperBuffA(last.data(), static_cast<DWORD>(last.size()));
  if (cut == 0 || cut == whole.size() || depth > MAX_PATH) {
    // Nothing above it (a drive that does not exist): the whole name.
    CharUpperBuffA(whole.data(), static_cast<DWORD>(whole.size()));
    identity.kind = FileKind::kMissing;
    identity.rest = whole;
    return true;
  }
  if (!identify_name(whole.substr(0, cut), identity, reason, depth + 1)) return false;
  if (identity.kind == FileKind::kMissing) {
    identity.rest += "\\" + last;
  } else {
    identity.kind = FileKind::kMissing;
    identity.size = -1;
    identity.rest = last;
  }
  return true;
}

}  // namespace

bool identify(const char* name, FileIdentity& identity, std::string& reason) {
  if (*name == '\0') {
    identity = FileIdentity{};
    reason = reason_of(ERROR_FILE_NOT_FOUND);
    return false;
  }
  return identify_name(name, identity, reason, 0);
}

bool identify(FileHandle file, FileIdentity& identity, std::string& reason) {
  return identify_handle(reinterpret_cast<HANDLE>(file), identity, reason);
}

bool create_directories(const char* name, std::string& reason) {
  std::string whole = name;
  while (whole.size() > 1 && is_separator(whole.back())) whole.pop_back();
  DWORD first_error = ERROR_SUCCESS;
  // Each folder from the top down. A drive ("C:") or a share's name cannot
  // be made and need not be: only failures other than "exists" count, and
  // only when the whole name is no folder at the end.
  for (std::size_t end = 0; end <= whole.size(); ++end) {
    if (end != whole.size() && !is_separator(whole[end])) continue;
    if (end == 0 || whole[end - 1] == ':' || is_separator(whole[end - 1])) continue;
    const std::string folder = whole.substr(0, end);
    if (!CreateDirectoryA(folder.c_str(), nullptr)) {
      const DWORD error = GetLastError();
      if (error != ERROR_ALREADY_EXISTS && first_error == ERROR_SUCCESS) first_error = error;
    }
  }
  const DWORD attributes = GetFileAttributesA(whole.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return true;
  }
  reason = reason_of(first_error != ERROR_SUCCESS ? first_error : ERROR_ALREADY_EXISTS);
  return false;
}

std::string scratch_folder() {
  char folder[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof folder, folder);
  if (length == 0 || length > sizeof folder) return "";
  return std::string(folder, length);
}

FileHandle create_scratch_file(std::string& reason) {
  char folder[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof folder, folder);
  if (length == 0 || length > sizeof folder) {
    reason = reason_of(length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
    return kInvalidFile;
  }
  // GetTempFileName makes an empty file of a name of its own; it is opened
  // again to be deleted on close, and removed here if that open fails.
  char name[MAX_PATH + 1];
  if (GetTempFileNameA(folder, "vnk", 0, name) == 0) {
    reason = reason_of(GetLastError());
    return kInvalidFile;
  }
  const HANDLE file =
      CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    reason = reason_of(GetLastError());
    DeleteFileA(name);
    return kInvalidFile;
  }
  return reinterpret_cast<FileHandle>(file);
}

std::string missing_file_reason() {
  return reason_of(ERROR_FILE_NOT_FOUND);
}

std::size_t standard_error_width() {
  CONSOLE_SCREEN_BUFFER_INFO information{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &information)) return 0;
  const int columns = information.srWindow.Right - information.srWindow.Left + 1;
  return columns > 0 ? static_cast<std::size_t>(columns) : 0;
}

}  // namespace varnok::platform

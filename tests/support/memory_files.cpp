#include "memory_files.hpp"

#include <algorithm>
#include <cstring>

namespace varnok::test {

namespace {
constexpr char kInUse[] = "the file is in use by another process";
}  // namespace

platform::FileHandle MemoryFiles::open(const char* name, platform::OpenMode mode,
                                       std::string& reason) {
  for (const auto& [handle, file] : open_) {
    if (file.name == name) {
      reason = kInUse;
      return platform::kInvalidFile;
    }
  }
  contents.try_emplace(name);
  const platform::FileHandle handle = next_handle_++;
  open_.emplace(handle, OpenFile{name, mode, 0});
  return handle;
}

MemoryFiles::OpenFile* MemoryFiles::find(platform::FileHandle file, std::string& reason) {
  const auto found = open_.find(file);
  if (found == open_.end()) {
    reason = "bad file handle";
    return nullptr;
  }
  return &found->second;
}

bool MemoryFiles::truncate(platform::FileHandle file, std::string& reason) {
  OpenFile* open_file = find(file, reason);
  if (open_file == nullptr) return false;
  if (open_file->mode == platform::OpenMode::kReadOnly) {
    reason = "the file is open for reading only";
    return false;
  }
  contents[open_file->name].clear();
  open_file->position = 0;
  return true;
}

std::int64_t MemoryFiles::copy_out(const OpenFile& open_file, std::size_t& position, void* buffer,
                                   std::size_t size, std::string& reason) {
  if (open_file.mode == platform::OpenMode::kWriteOnly) {
    reason = "the file is open for writing only";
    return platform::kReadFailed;
  }
  const std::string& bytes = contents[open_file.name];
  position = std::min(position, bytes.size());
  const std::size_t count = std::min(size, bytes.size() - position);
  if (count > 0) std::memcpy(buffer, bytes.data() + position, count);
  position += count;
  return static_cast<std::int64_t>(count);
}

std::int64_t MemoryFiles::read(platform::FileHandle file, void* buffer, std::size_t size,
                               std::string& reason) {
  OpenFile* open_file = find(file, reason);
  if (open_file == nullptr) return platform::kReadFailed;
  return copy_out(*open_file, open_file->position, buffer, size, reason);
}

std::int64_t MemoryFiles::read_at(platform::FileHandle file, void* buffer, std::size_t size,
                                  std::int64_t offset, std::string& reason) {
  OpenFile* open_file = find(file, reason);
  if (open_file == nullptr) return platform::kReadFailed;
  std::size_t position = static_cast<std::size_t>(offset);  // the file's own position stays
  return copy_out(*open_file, position, buffer, size, reason);
}

bool MemoryFiles::write(platform::FileHandle file, const void* data, std::size_t size,
                        std::string& reason) {
  OpenFile* open_file = find(file, reason);
  if (open_file == nullptr) return false;
  if (open_file->mode == platform::OpenMode::kReadOnly) {
    reason = "the file is open for reading only";
    return false;
  }
  std::string& bytes = contents[open_file->name];
  const std::size_t end = open_file->position + size;
  if (bytes.size() < end) bytes.resize(end, '\0');
  if (size > 0) std::memcpy(bytes.data() + open_file->position, data, size);
  open_file->position = end;
  return true;
}

bool MemoryFiles::close(platform::FileHandle file, std::string& reason) {
  if (open_.erase(file) == 0) {
    reason = "bad file handle";
    return false;
  }
  return true;
}

bool MemoryFiles::begin_replace(const char* name, platform::Replacement& replacement,
                                std::string& reason, platform::WithoutTemporary) {
  // Every folder takes a temporary file: the fallback in place never applies.
  replacement = platform::Replacement{};
  const std::string temporary = std::string(name) + ".partial";
  for (const auto& [handle, file] : open_) {
    if (file.name == name || file.name == temporary) {
      reason = kInUse;
      return false;
    }
  }
  if (contents.count(name) != 0) {
    replacement.held = next_handle_++;
    open_.emplace(replacement.held, OpenFile{name, platform::OpenMode::kReadOnly, 0});
  }
  replacement.target = name;
  replacement.temporary = temporary;
  contents[temporary].clear();
  replacement.output = next_handle_++;
  open_.emplace(replacement.output, OpenFile{temporary, platform::OpenMode::kWriteOnly, 0});
  return true;
}

bool MemoryFiles::commit_replace(platform::Replacement& replacement, std::string& reason) {
  if (open_.count(replacement.output) == 0) {
    reason = "bad file handle";
    abandon_replace(replacement);
    return false;
  }
  contents[replacement.target] = std::move(contents[replacement.temporary]);
  contents.erase(replacement.temporary);
  open_.erase(replacement.output);
  open_.erase(replacement.held);
  replacement = platform::Replacement{};
  return true;
}

void MemoryFiles::abandon_replace(platform::Replacement& replacement) {
  if (!replacement.temporary.empty()) contents.erase(replacement.temporary);
  open_.erase(replacement.output);
  open_.erase(replacement.held);
  replacement = platform::Replacement{};
}

}  // namespace varnok::test

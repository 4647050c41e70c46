/*
 * Keeps whole files as strings in `contents` keyed by name, and open files in open_ keyed by
 * handle, each with its name, mode, position and flags. Names in `straight` behave as pipes: not
 * seekable, written by appending, and never opened read-write. Standard input and output are
 * handles installed at construction that close refuses. A replacement writes to the name plus
 * ".partial"; commit moves those bytes over the target and abandon drops them, while a held
 * read-only handle keeps an existing target in use.
 */
#include "memory_files.hpp"

#include <algorithm>
#include <cstring>

namespace varnok::test {

namespace {
constexpr char kInUse[] = "the file is in use by another process";
constexpr char kNotRegular[] = "not a regular file";
constexpr char kIllegalSeek[] = "Illegal seek";
constexpr char kNoSuchFile[] = "No such file or directory";
}  // namespace

MemoryFiles::MemoryFiles() {
  // Standard input is not seekable; its bytes are read from contents under kStandardInput, and
  // without an entry it reads as empty. Standard output is write-only, so reading it fails.
  open_.emplace(kStandardInputHandle,
                OpenFile{kStandardInput, platform::OpenMode::kReadOnly, 0, false, false});
  open_.emplace(kStandardOutputHandle,
                OpenFile{kStandardOutput, platform::OpenMode::kReadWrite, 0, false, false, true});
}

bool MemoryFiles::is_open(const std::string& name) const {
  // A linear scan by name: a name open under any handle makes open, open_for_reading and
  // begin_replace fail as in use, so each file has at most one handle.
  for (const auto& [handle, file] : open_) {
    if (file.name == name) return true;
  }
  return false;
}

platform::FileHandle MemoryFiles::add(OpenFile file) {
  // Handles come from a counter that only rises, so a closed handle's number is never given out
  // again here.
  const platform::FileHandle handle = next_handle_++;
  open_.emplace(handle, std::move(file));
  return handle;
}

platform::FileHandle MemoryFiles::open(const char* name, platform::OpenMode mode,
                                       std::string& reason) {
  if (is_open(name)) {
    reason = kInUse;
    return platform::kInvalidFile;
  }
  const bool fifo = straight.count(name) != 0;
  // A name in `straight` stands for a FIFO, which cannot be opened read-write.
  if (fifo && mode == platform::OpenMode::kReadWrite) {
    reason = kNotRegular;
    return platform::kInvalidFile;
  }
  // Creates an empty file only when missing; existing bytes stay, and with the position at 0
  // writes overwrite from the start without truncating: 3 bytes written to a 10-byte file leave
  // its last 7.
  contents.try_emplace(name);
  return add(OpenFile{name, mode, 0, !fifo, false});
}

platform::FileHandle MemoryFiles::open_for_reading(const char* name, std::string& reason) {
  // Unlike open, reading never creates a file.
  if (contents.count(name) == 0) {
    reason = kNoSuchFile;
    return platform::kInvalidFile;
  }
  if (is_open(name)) {
    reason = kInUse;
    return platform::kInvalidFile;
  }
  return add(OpenFile{name, platform::OpenMode::kReadOnly, 0, straight.count(name) == 0, false});
}

platform::FileHandle MemoryFiles::create_scratch(std::string&) {
  // A name no test gives; gone from `contents` when closed.
  const std::string name = "<scratch " + std::to_string(++scratch_files_) + ">";
  // Scratch files are numbered "<scratch 1>", "<scratch 2>" and so on; this cannot fail, so the
  // reason is never set.
  contents[name].clear();
  return add(OpenFile{name, platform::OpenMode::kReadWrite, 0, true, true});
}

MemoryFiles::OpenFile* MemoryFiles::find(platform::FileHandle file, std::string& reason) {
  const auto found = open_.find(file);
  if (found == open_.end()) {
    reason = "bad file handle";
    return nullptr;
  }
  return &found->second;
}

MemoryFiles::OpenFile* MemoryFiles::find_seekable(platform::FileHandle file, std::string& reason) {
  OpenFile* open_file = find(file, reason);
  // An unknown handle keeps find's reason; a known but unseekable one gets "Illegal seek".
  if (open_file != nullptr && !open_file->seekable) {
    reason = kIllegalSeek;
    return nullptr;
  }
  return open_file;
}

bool MemoryFiles::is_seekable(platform::FileHandle file) {
  std::string ignored;
  return find_seekable(file, ignored) != nullptr;
}

bool MemoryFiles::file_size(platform::FileHandle file, std::int64_t& size, std::string& reason) {
  const OpenFile* open_file = find_seekable(file, reason);
  if (open_file == nullptr) return false;
  size = static_cast<std::int64_t>(contents[open_file->name].size());
  return true;
}

bool MemoryFiles::seek(platform::FileHandle file, std::int64_t offset, std::string& reason) {
  OpenFile* open_file = find_seekable(file, reason);
  if (open_file == nullptr) return false;
  // Any offset is accepted, even past the end: a later read clamps it, and a later write fills the
  // gap with zero bytes.
  open_file->position = static_cast<std::size_t>(offset);
  return true;
}

std::int64_t MemoryFiles::copy_out(const OpenFile& open_file, std::size_t& position, void* buffer,
                                   std::size_t size, std::string& reason) {
  // write_only is set on standard output and on replacement outputs.
  if (open_file.write_only) {
    reason = "the file is open for writing only";
    return platform::kReadFailed;
  }
  const auto found = contents.find(open_file.name);  // standard input may be absent: empty
  const std::size_t length = found == contents.end() ? 0 : found->second.size();
  // Clamping makes a read past the end return 0, as at end of file; with 10 bytes, position 7 and
  // size 5, count is 3 and the position becomes 10.
  position = std::min(position, length);
  const std::size_t count = std::min(size, length - position);
  if (count > 0) std::memcpy(buffer, found->second.data() + position, count);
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
  const OpenFile* open_file = find_seekable(file, reason);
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
  // On a pipe every write goes to the end, whatever the position.
  if (!open_file->seekable) open_file->position = bytes.size();  // a pipe appends
  const std::size_t end = open_file->position + size;
  // Growing pads with zero bytes, which a write past the end leaves in the gap.
  if (bytes.size() < end) bytes.resize(end, '\0');
  if (size > 0) std::memcpy(bytes.data() + open_file->position, data, size);
  open_file->position = end;
  return true;
}

bool MemoryFiles::close(platform::FileHandle file, std::string& reason) {
  // Standard handles are refused before the lookup, so they stay open for the object's whole
  // lifetime.
  if (file == kStandardInputHandle || file == kStandardOutputHandle) {
    reason = "a standard stream is never closed";
    return false;
  }
  const auto found = open_.find(file);
  if (found == open_.end()) {
    reason = "bad file handle";
    return false;
  }
  // Only scratch files lose their bytes on close; other files keep theirs after their handles go.
  if (found->second.scratch) contents.erase(found->second.name);
  open_.erase(found);
  return true;
}

bool MemoryFiles::begin_replace(const char* name, platform::Replacement& replacement,
                                std::string& reason, platform::WithoutTemporary) {
  // Every folder takes a temporary file: the fallback in place never applies.
  replacement = platform::Replacement{};
  const std::string temporary = std::string(name) + ".partial";
  // Either name being open fails the begin, so two replacements of one name cannot overlap.
  if (is_open(name) || is_open(temporary)) {
    reason = kInUse;
    return false;
  }
  if (straight.count(name) != 0) {
    // Straight through: no target, no temporary; the writes append.
    contents.try_emplace(name);
    // The output is not seekable, so every write appends to the existing bytes.
    replacement.output = add(OpenFile{name, platform::OpenMode::kReadWrite, 0, false, false, true});
    return true;
  }
  if (contents.count(name) != 0) {
    // An existing target gets a read-only held handle, so it counts as open and other opens of it
    // fail until commit or abandon; a new target gets none.
    replacement.held = add(OpenFile{name, platform::OpenMode::kReadOnly, 0, true, false});
  }
  replacement.target = name;
  replacement.temporary = temporary;
  // Clearing also drops bytes left over under the temporary's name.
  contents[temporary].clear();
  replacement.output =
      add(OpenFile{temporary, platform::OpenMode::kReadWrite, 0, true, false, true});
  return true;
}

bool MemoryFiles::commit_replace(platform::Replacement& replacement, std::string& reason) {
  // A commit whose output handle is already gone abandons the rest and fails.
  if (open_.count(replacement.output) == 0) {
    reason = "bad file handle";
    abandon_replace(replacement);
    return false;
  }
  if (!replacement.target.empty()) {
    // The temporary's bytes replace the target's contents whole.
    contents[replacement.target] = std::move(contents[replacement.temporary]);
    contents.erase(replacement.temporary);
  }
  open_.erase(replacement.output);
  open_.erase(replacement.held);
  replacement = platform::Replacement{};
  return true;
}

void MemoryFiles::abandon_replace(platform::Replacement& replacement) {
  // Only the temporary's bytes go; the target keeps its contents, and bytes written straight
  // through remain.
  if (!replacement.temporary.empty()) contents.erase(replacement.temporary);
  open_.erase(replacement.output);
  open_.erase(replacement.held);
  replacement = platform::Replacement{};
}

}  // namespace varnok::test

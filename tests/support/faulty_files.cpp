/*
 * Wraps another platform::Files implementation, counting each call by kind and failing, with an
 * injected reason, the calls whose numbers are in the public failing sets, while all other calls
 * pass through to the inner files. Every kind of open goes through open_fails, which also records
 * its mode and name; read and read_at share one counter, and a commit without a target counts as a
 * close. Handles whose write failed are remembered until they are closed, committed or abandoned,
 * so writes_after_failed_write shows a program writing on after a failure. InDirectory switches
 * the current directory for its own lifetime.
 */
#include "faulty_files.hpp"

#include <utility>

namespace varnok::test {

FaultyFiles::FaultyFiles() : inner_(platform::system_files()) {}

FaultyFiles::FaultyFiles(platform::Files& inner) : inner_(inner) {}

bool FaultyFiles::open_fails(const char* name, platform::OpenMode mode, std::string& reason) {
  open_modes.push_back(mode);
  open_names.emplace_back(name);
  // Pre-incremented, so the first open is number 1: with failing_opens = {2}, the second open of
  // any kind fails and the first and third pass through. Mode and name are recorded even for a
  // failing open.
  if (failing_opens.count(++opens) == 0) return false;
  reason = "injected open failure";
  return true;
}

platform::FileHandle FaultyFiles::open(const char* name, platform::OpenMode mode,
                                       std::string& reason) {
  if (open_fails(name, mode, reason)) return platform::kInvalidFile;
  return inner_.open(name, mode, reason);
}

platform::FileHandle FaultyFiles::open_for_reading(const char* name, std::string& reason) {
  if (open_fails(name, platform::OpenMode::kReadOnly, reason)) return platform::kInvalidFile;
  return inner_.open_for_reading(name, reason);
}

platform::FileHandle FaultyFiles::open_regular_for_reading(const char* name, std::string& reason) {
  if (open_fails(name, platform::OpenMode::kReadOnly, reason)) return platform::kInvalidFile;
  return inner_.open_regular_for_reading(name, reason);
}

platform::FileHandle FaultyFiles::create_scratch(std::string& reason) {
  // A scratch file has no name, so "" is recorded, and it counts as a read-write open.
  if (open_fails("", platform::OpenMode::kReadWrite, reason)) return platform::kInvalidFile;
  return inner_.create_scratch(reason);
}

// is_terminal, is_seekable, standard_input and standard_output are neither counted nor failable.
bool FaultyFiles::is_terminal(platform::FileHandle file) {
  return inner_.is_terminal(file);
}

bool FaultyFiles::is_seekable(platform::FileHandle file) {
  return inner_.is_seekable(file);
}

bool FaultyFiles::file_size(platform::FileHandle file, std::int64_t& size, std::string& reason) {
  if (failing_sizes.count(++sizes) != 0) {
    reason = "injected size failure";
    return false;
  }
  return inner_.file_size(file, size, reason);
}

bool FaultyFiles::seek(platform::FileHandle file, std::int64_t offset, std::string& reason) {
  if (failing_seeks.count(++seeks) != 0) {
    reason = "injected seek failure";
    return false;
  }
  return inner_.seek(file, offset, reason);
}

platform::FileHandle FaultyFiles::standard_input() {
  return inner_.standard_input();
}

platform::FileHandle FaultyFiles::standard_output() {
  return inner_.standard_output();
}

std::int64_t FaultyFiles::read(platform::FileHandle file, void* buffer, std::size_t size,
                               std::string& reason) {
  if (failing_reads.count(++reads) != 0) {
    reason = "injected read failure";
    return platform::kReadFailed;
  }
  // The request is shortened before the inner read, so callers see short reads: with read_limit 3,
  // a request for 10 bytes gets at most 3. A read_limit of 0 means no limit.
  if (read_limit != 0 && size > read_limit) size = read_limit;
  return inner_.read(file, buffer, size, reason);
}

std::int64_t FaultyFiles::read_at(platform::FileHandle file, void* buffer, std::size_t size,
                                  std::int64_t offset, std::string& reason) {
  // read_at shares the reads counter with read, so failing_reads = {2} fails the second read of
  // either kind.
  if (failing_reads.count(++reads) != 0) {
    reason = "injected read failure";
    return platform::kReadFailed;
  }
  if (read_limit != 0 && size > read_limit) size = read_limit;
  return inner_.read_at(file, buffer, size, offset, reason);
}

bool FaultyFiles::write(platform::FileHandle file, const void* data, std::size_t size,
                        std::string& reason) {
  // Recorded before the failure check, so failed writes appear in write_sizes too.
  write_sizes.push_back(size);
  // Checked before this call's own failure: a handle joins failed_writes_ only after a failure, so
  // the failing write is not counted, but every later write on that handle is, whether it then
  // succeeds or fails.
  if (failed_writes_.count(file) != 0) ++writes_after_failed_write;
  if (failing_writes.count(++writes) != 0) {
    failed_writes_.insert(file);
    reason = "injected write failure";
    return false;
  }
  return inner_.write(file, data, size, reason);
}

bool FaultyFiles::close(platform::FileHandle file, std::string& reason) {
  // Cleared first, so a handle value reused after this close starts without a failure mark.
  failed_writes_.erase(file);
  // A failed close still releases the file, as the system's close does.
  const bool closed = inner_.close(file, reason);
  // The inner close has already run, so an injected failure returns false for a file that is in
  // fact closed, and the inner reason is overwritten.
  if (failing_closes.count(++closes) != 0) {
    reason = "injected close failure";
    return false;
  }
  return closed;
}

bool FaultyFiles::begin_replace(const char* name, platform::Replacement& replacement,
                                std::string& reason, platform::WithoutTemporary without_temporary) {
  if (failing_begin_replaces.count(++begin_replaces) != 0) {
    reason = "injected begin_replace failure";
    return false;
  }
  return inner_.begin_replace(name, replacement, reason, without_temporary);
}

bool FaultyFiles::commit_replace(platform::Replacement& replacement, std::string& reason) {
  // The commit releases the output handle whatever its outcome, so its failed-write mark goes with
  // it.
  failed_writes_.erase(replacement.output);
  if (replacement.target.empty()) {
    // Written straight through or in place: the commit only closes.
    const bool closed = inner_.commit_replace(replacement, reason);
    // Counted in closes, after the inner commit, and commit_replaces is left alone, so
    // failing_closes and not failing_commit_replaces picks these commits.
    if (failing_closes.count(++closes) != 0) {
      reason = "injected close failure";
      return false;
    }
    return closed;
  }
  if (failing_commit_replaces.count(++commit_replaces) != 0) {
    // The inner replacement is abandoned before failure is reported, so no temporary file or held
    // handle outlives the failed commit.
    inner_.abandon_replace(replacement);
    reason = "injected commit_replace failure";
    return false;
  }
  return inner_.commit_replace(replacement, reason);
}

void FaultyFiles::abandon_replace(platform::Replacement& replacement) {
  failed_writes_.erase(replacement.output);
  // There is no failure set for abandon_replace; it is only counted.
  ++abandon_replaces;
  inner_.abandon_replace(replacement);
}

InDirectory::InDirectory(const std::filesystem::path& directory)
    : previous_(std::filesystem::current_path()) {
  // previous_ is captured in the member initializer before the change, so the destructor returns
  // to the directory that was current at construction.
  std::filesystem::current_path(directory);
}

InDirectory::~InDirectory() {
  std::filesystem::current_path(previous_);
}

bool FaultyFiles::start_thread(std::thread& thread, std::function<void()> work) {
  // A failing start returns false without touching `thread` or running `work`.
  if (failing_thread_starts.count(++thread_starts) != 0) return false;
  return inner_.start_thread(thread, std::move(work));
}

}  // namespace varnok::test

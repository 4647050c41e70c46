// OutputFile on the platform's replacement of a file whole: the content is
// written to a temporary file beside the target and renamed over it by the
// commit, so a failed or interrupted run leaves an earlier file as it was and
// no temporary file. Outputs written straight through get a scratch file in
// front when asked to.
#include "platform/output_file.hpp"

#include <memory>

namespace varnok::platform {

bool OutputFile::begin(const std::string& name, bool whole, std::string& reason) {
  abandon();
  if (!files_.begin_replace(name.c_str(), replacement_, reason)) return false;
  replacing_ = true;
  // An empty target: written straight through (Replacement).
  if (!replacement_.target.empty()) {
    handle_ = replacement_.output;
    return true;
  }
  destination_ = replacement_.output;
  return begin_straight(whole, reason);
}

bool OutputFile::begin_standard_output(bool whole, std::string& reason) {
  abandon();
  destination_ = files_.standard_output();
  return begin_straight(whole, reason);
}

bool OutputFile::begin_sink(Files& sink_files, FileHandle sink, std::string& reason) {
  abandon();
  destination_files_ = &sink_files;
  destination_ = sink;
  return begin_straight(true, reason);
}

bool OutputFile::begin_straight(bool whole, std::string& reason) {
  if (!whole) {
    handle_ = destination_;
    return true;
  }
  scratch_ = files_.create_scratch(reason);
  if (scratch_ == kInvalidFile) {
    reason = "cannot make a scratch file in " + scratch_folder() + ": " + reason;
    abandon();
    return false;
  }
  handle_ = scratch_;
  return true;
}

bool OutputFile::copy_scratch(std::string& reason) {
  if (!files_.seek(scratch_, 0, reason)) return false;
  constexpr std::size_t kCopyBufferSize = std::size_t{256} * 1024;
  const auto buffer = std::make_unique<char[]>(kCopyBufferSize);
  for (;;) {
    const std::int64_t count = files_.read(scratch_, buffer.get(), kCopyBufferSize, reason);
    if (count == kReadFailed) return false;
    if (count == 0) return true;
    if (!destination_files_->write(destination_, buffer.get(), static_cast<std::size_t>(count),
                                   reason)) {
      return false;
    }
  }
}

bool OutputFile::commit(std::string& reason) {
  if (scratch_ != kInvalidFile) {
    const bool copied = copy_scratch(reason);
    std::string ignored;
    files_.close(scratch_, ignored);
    scratch_ = kInvalidFile;
    if (!copied) {
      abandon();
      return false;
    }
  }
  handle_ = kInvalidFile;
  destination_ = kInvalidFile;
  destination_files_ = &files_;
  if (!replacing_) return true;
  replacing_ = false;
  return files_.commit_replace(replacement_, reason);
}

void OutputFile::abandon() {
  if (scratch_ != kInvalidFile) {
    std::string ignored;
    files_.close(scratch_, ignored);
    scratch_ = kInvalidFile;
  }
  handle_ = kInvalidFile;
  destination_ = kInvalidFile;
  destination_files_ = &files_;
  if (!replacing_) return;
  replacing_ = false;
  files_.abandon_replace(replacement_);
}

}  // namespace varnok::platform

// OutputFile on the platform's files.
//
// REPLACEMENT PENDING: until the platform offers replacement of a whole file
// (write beside the target under a temporary name, rename when complete),
// this writes the target in place: a failed run leaves a partial file. Once
// platform::Files has begin_replace / commit_replace / abandon_replace, these
// three functions become calls of them and nothing else in varnok changes.
#include "cli/output.hpp"

namespace varnok::cli {

bool OutputFile::begin(const std::string& name, std::string& reason) {
  name_ = name;
  handle_ = files_.open(name.c_str(), platform::OpenMode::kWriteOnly, reason);
  if (handle_ == platform::kInvalidFile) return false;
  if (!files_.truncate(handle_, reason)) {
    abandon();
    return false;
  }
  return true;
}

bool OutputFile::commit(std::string& reason) {
  const platform::FileHandle file = handle_;
  handle_ = platform::kInvalidFile;
  return files_.close(file, reason);
}

void OutputFile::abandon() {
  if (handle_ == platform::kInvalidFile) return;
  std::string ignored;
  files_.close(handle_, ignored);
  handle_ = platform::kInvalidFile;
}

}  // namespace varnok::cli

// OutputFile on the platform's files: a replacement of the whole file
// (platform::Files::begin_replace), written beside the target under a
// temporary name and renamed over it when complete.
#include "cli/output.hpp"

namespace varnok::cli {

bool OutputFile::begin(const std::string& name, std::string& reason) {
  abandon();
  return files_.begin_replace(name.c_str(), replacement_, reason);
}

bool OutputFile::commit(std::string& reason) {
  return files_.commit_replace(replacement_, reason);
}

void OutputFile::abandon() {
  if (replacement_.output == platform::kInvalidFile) return;
  files_.abandon_replace(replacement_);
}

}  // namespace varnok::cli

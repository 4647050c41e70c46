// OutputFile on the platform's replacement of a file whole: the content is
// written to a temporary file beside the target and renamed over it by the
// commit, so a failed or interrupted run leaves an earlier file as it was and
// no temporary file.
#include "cli/output.hpp"

namespace varnok::cli {

bool OutputFile::begin(const std::string& name, std::string& reason) {
  name_ = name;
  if (!files_.begin_replace(name.c_str(), replacement_, reason)) return false;
  started_ = true;
  return true;
}

bool OutputFile::commit(std::string& reason) {
  started_ = false;
  return files_.commit_replace(replacement_, reason);
}

void OutputFile::abandon() {
  if (!started_) return;
  started_ = false;
  files_.abandon_replace(replacement_);
}

}  // namespace varnok::cli

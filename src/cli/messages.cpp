// The names and quotations in varnok's messages, and the failure line.
#include "cli/messages.hpp"

#include "code_pages/code_pages.hpp"
#include "platform/platform.hpp"

namespace varnok::cli {

std::string input_name(const std::string& name) {
  return name == kStandardInputName ? "standard input" : shown(name);
}

std::string output_name(const std::string& name) {
  return name == kStandardOutputName ? "standard output" : shown(name);
}

void report_failure(const std::string& file, const std::string& reason) {
  // A reader that stopped reading standard output (`| head`) is no failure
  // to tell; the run ends all the same.
  if (file == output_name(kStandardOutputName) && reason == platform::kClosedPipe) return;
  error_line("varnok: " + file + ": " + reason);
}

void warn(const std::string& file, const std::string& note) {
  report_failure(file, note);
}

void report_failure(const archive::Failure& failure) {
  report_failure(failure.file, failure.reason);
}

}  // namespace varnok::cli

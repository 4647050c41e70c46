// The names and quotations in varnok's messages, and the failure line.
#include "cli/messages.hpp"

#include "code_pages/code_pages.hpp"

namespace varnok::cli {

std::string input_name(const std::string& name) {
  return name == kStandardInputName ? "standard input" : shown(name);
}

std::string output_name(const std::string& name) {
  return name == kStandardOutputName ? "standard output" : shown(name);
}

void report_failure(const std::string& file, const std::string& reason) {
  error_line("varnok: " + file + ": " + reason);
}

void warn(const std::string& file, const std::string& note) {
  report_failure(file, note);
}

void report_failure(const archive::Failure& failure) {
  report_failure(failure.file, failure.reason);
}

}  // namespace varnok::cli

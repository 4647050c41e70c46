// InputFile: standard input or a file opened for reading; the outputs'
// names; the comparison of outputs with inputs by the files they name, and
// standard output.
#include "cli/output.hpp"

#include <memory>
#include <utility>

#include "cli/messages.hpp"

namespace varnok::cli {

// Any file held before is closed first. "-" takes standard input but leaves named_ false, so
// close() never closes it; on a failed open, `reason` comes from open_for_reading and the handle
// stays invalid.
bool InputFile::open(const std::string& name, std::string& reason) {
  close();
  if (name == kStandardInputName) {
    handle_ = files_.standard_input();
    named_ = false;
  } else {
    handle_ = files_.open_for_reading(name.c_str(), reason);
    named_ = handle_ != platform::kInvalidFile;
  }
  return handle_ != platform::kInvalidFile;
}

// The handle is reset in every case, so a second close, or an open after it, does nothing more.
void InputFile::close() {
  // Only read: a failed close loses nothing.
  if (named_) {
    std::string ignored;
    files_.close(handle_, ignored);
  }
  named_ = false;
  handle_ = platform::kInvalidFile;
}

bool begin_output(OutputFile& output, const std::string& name, bool whole, std::string& reason) {
  return name == kStandardOutputName ? output.begin_standard_output(whole, reason)
                                     : output.begin(name, whole, reason);
}

// Returns the first clash found, or "" when there is none. Each output is checked against the
// inputs before the earlier outputs, so with outputs out.csv and out.csv the second one is
// reported as the same file as the output out.csv.
std::string same_file_problem(const std::vector<std::string>& inputs,
                              const std::vector<std::string>& outputs) {
  using platform::FileIdentity;
  using platform::FileKind;
  // Identities of the inputs that are regular files, or missing (the run
  // fails on those anyway, but not after writing over one of their names).
  std::vector<std::pair<const std::string*, FileIdentity>> regular_inputs;
  for (const std::string& input : inputs) {
    FileIdentity identity;
    std::string reason;
    const bool told = input == kStandardInputName
                          ? platform::identify(platform::standard_input(), identity, reason)
                          : platform::identify(input.c_str(), identity, reason);
    if (told && identity.kind != FileKind::kOther) regular_inputs.emplace_back(&input, identity);
  }
  std::vector<std::pair<const std::string*, FileIdentity>> earlier_outputs;
  for (const std::string& output : outputs) {
    FileIdentity identity;
    std::string reason;
    const bool told = output == kStandardOutputName
                          ? platform::identify(platform::standard_output(), identity, reason)
                          : platform::identify(output.c_str(), identity, reason);
    // An output that cannot be identified, or is of kind kOther, is neither checked nor kept for
    // the outputs after it.
    if (!told || identity.kind == FileKind::kOther) continue;
    for (const auto& [input, input_identity] : regular_inputs) {
      if (platform::same_file(identity, input_identity)) {
        return output_name(output) + ": is the same file as the input " + input_name(*input);
      }
    }
    for (const auto& [earlier, earlier_identity] : earlier_outputs) {
      if (platform::same_file(identity, earlier_identity)) {
        return output_name(output) + ": is the same file as the output " + output_name(*earlier);
      }
    }
    earlier_outputs.emplace_back(&output, identity);
  }
  return "";
}

// Returns true only after it has reported the failure, when the output is "-" and standard output
// is a terminal; otherwise nothing is written or reported.
bool refused_terminal(platform::Files& files, const std::string& output, const char* what) {
  if (output != kStandardOutputName || !files.is_terminal(files.standard_output())) return false;
  std::string reason = "is a terminal, and ";
  reason += what;
  reason += " is binary (name a file with -o, or pipe it)";
  report_failure(output_name(output), reason);
  return true;
}

// Writes the whole text to standard output; false with `reason` set when the write fails.
bool write_standard_output(platform::Files& files, const std::string& text, std::string& reason) {
  return files.write(files.standard_output(), text.data(), text.size(), reason);
}

}  // namespace varnok::cli

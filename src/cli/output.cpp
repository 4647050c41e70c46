// InputFile: standard input or a file opened for reading. OutputFile on the
// platform's replacement of a file whole: the content is
// written to a temporary file beside the target and renamed over it by the
// commit, so a failed or interrupted run leaves an earlier file as it was and
// no temporary file. Outputs written straight through get a scratch file in
// front when asked to. Then the comparison of outputs with inputs by the
// files they name, and standard output.
#include "cli/output.hpp"

#include <memory>
#include <utility>

#include "cli/messages.hpp"

namespace varnok::cli {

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

void InputFile::close() {
  // Only read: a failed close loses nothing.
  if (named_) {
    std::string ignored;
    files_.close(handle_, ignored);
  }
  named_ = false;
  handle_ = platform::kInvalidFile;
}

bool OutputFile::begin(const std::string& name, bool whole, std::string& reason) {
  abandon();
  if (name == kStandardOutputName) {
    destination_ = files_.standard_output();
  } else {
    if (!files_.begin_replace(name.c_str(), replacement_, reason)) return false;
    replacing_ = true;
    // An empty target: written straight through (platform::Replacement).
    if (!replacement_.target.empty()) {
      handle_ = replacement_.output;
      return true;
    }
    destination_ = replacement_.output;
  }
  if (!whole) {
    handle_ = destination_;
    return true;
  }
  scratch_ = files_.create_scratch(reason);
  if (scratch_ == platform::kInvalidFile) {
    reason = "cannot make a scratch file in " + platform::scratch_folder() + ": " + reason;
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
    if (count == platform::kReadFailed) return false;
    if (count == 0) return true;
    if (!files_.write(destination_, buffer.get(), static_cast<std::size_t>(count), reason)) {
      return false;
    }
  }
}

bool OutputFile::commit(std::string& reason) {
  if (scratch_ != platform::kInvalidFile) {
    const bool copied = copy_scratch(reason);
    std::string ignored;
    files_.close(scratch_, ignored);
    scratch_ = platform::kInvalidFile;
    if (!copied) {
      abandon();
      return false;
    }
  }
  handle_ = platform::kInvalidFile;
  destination_ = platform::kInvalidFile;
  if (!replacing_) return true;
  replacing_ = false;
  return files_.commit_replace(replacement_, reason);
}

void OutputFile::abandon() {
  if (scratch_ != platform::kInvalidFile) {
    std::string ignored;
    files_.close(scratch_, ignored);
    scratch_ = platform::kInvalidFile;
  }
  handle_ = platform::kInvalidFile;
  destination_ = platform::kInvalidFile;
  if (!replacing_) return;
  replacing_ = false;
  files_.abandon_replace(replacement_);
}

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

bool write_standard_output(platform::Files& files, const std::string& text, std::string& reason) {
  return files.write(files.standard_output(), text.data(), text.size(), reason);
}

}  // namespace varnok::cli

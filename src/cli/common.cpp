// Pieces shared by the varnok commands.
#include "cli/cli.hpp"
#include "code_pages/code_pages.hpp"
#include "text/text.hpp"

namespace varnok::cli {

std::string shown(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  std::size_t characters = 0;
  for (std::size_t offset = 0; offset < text.size(); ++characters) {
    if (characters == kShownCharacters) return out + "...";
    char32_t character = 0;
    std::size_t length = 0;
    if (!read_utf8_character(text, offset, character, length)) {
      length = 1;  // a byte that does not start a character: escaped alone
    } else if (character >= 0x20 && (character < 0x7F || character >= 0xA0)) {
      out.append(text.substr(offset, length));
      offset += length;
      continue;
    }
    // A control (C0, DEL, or C1 in its two UTF-8 bytes) or a stray byte.
    for (std::size_t k = offset; k < offset + length; ++k) {
      const auto byte = static_cast<unsigned char>(text[k]);
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
    offset += length;
  }
  return out;
}

std::string output_stem(const std::string& archive) {
  const std::size_t slash = archive.find_last_of("/\\");
  std::string name = slash == std::string::npos ? archive : archive.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

std::string convert_output(const ConvertOptions& options, const std::string& archive) {
  if (!options.out_directory.empty()) {
    return options.out_directory + "/" + output_stem(archive) +
           report::file_extension(options.format);
  }
  return options.output.empty() ? kStandardOutputName : options.output;
}

std::string input_name(const std::string& name) {
  return name == kStandardInputName ? "standard input" : shown(name);
}

std::string output_name(const std::string& name) {
  return name == kStandardOutputName ? "standard output" : shown(name);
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

void report_failure(const std::string& file, const std::string& reason) {
  error_line("varnok: " + file + ": " + reason);
}

bool write_standard_output(platform::Files& files, const std::string& text, std::string& reason) {
  return files.write(platform::standard_output(), text.data(), text.size(), reason);
}

namespace {

std::string plural(std::uint64_t count, const char* one, const char* many) {
  return decimal_text(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string problem_text(const archive::Problem& problem) {
  using Kind = archive::Problem::Kind;
  const std::string missing = plural(problem.bytes, "byte", "bytes") + " missing";
  switch (problem.kind) {
    case Kind::kCountCutShort:
      return "the entry count is cut short, " + missing;
    case Kind::kHeaderCutShort:
      return "entry " + decimal_text(problem.entry) + ": header cut short, " + missing;
    case Kind::kTextCutShort:
      return "entry " + decimal_text(problem.entry) + ": text cut short, " + missing;
    case Kind::kEntriesMissing:
      return (problem.entry == problem.last_entry ? "entry " + decimal_text(problem.entry)
                                                  : "entries " + decimal_text(problem.entry) +
                                                        " to " + decimal_text(problem.last_entry)) +
             ": missing, " + plural(problem.bytes, "byte", "bytes") + " of headers at least";
    case Kind::kTrailing:
      break;
  }
  return (problem.more ? "more than " : "") + plural(problem.bytes, "byte", "bytes") +
         " after the last entry";
}

std::string problems_text(const std::vector<archive::Problem>& problems) {
  std::string text;
  for (const archive::Problem& problem : problems) {
    if (!text.empty()) text += "; ";
    text += problem_text(problem);
  }
  return text;
}

bool trusted_size(platform::Files& files, platform::FileHandle file, bool& trusted,
                  std::int64_t& size, std::string& reason) {
  trusted = false;
  size = 0;
  std::string ignored;
  if (!platform::is_seekable(file) || !platform::file_size(file, size, ignored)) return true;
  char byte;
  if (size > 0) {
    const std::int64_t last = files.read_at(file, &byte, 1, size - 1, reason);
    if (last == platform::kReadFailed) return false;
    trusted = last == 1;
  } else {
    trusted = true;
  }
  if (trusted) {
    const std::int64_t past = files.read_at(file, &byte, 1, size, reason);
    if (past == platform::kReadFailed) return false;
    trusted = past == 0;
  }
  // Windows moves the position with a read at an offset: back to the start.
  return platform::seek(file, 0, reason);
}

}  // namespace varnok::cli

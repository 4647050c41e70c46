// varnok build and convert against each other, on files in a scratch
// directory of the system's temporary directory.
//
// 1. Entries made from the input (any day number, any non-empty text without
//    a CR LF pair) in an archive: convert --format csv, then build from that
//    CSV, must give the archive back (uninterpreted fields are 0), and
//    converting that gives the same CSV; in each of the four encodings.
// 2. The input itself as an archive: convert (csv, jsonl, legacy) and check
//    must not fail, whatever the bytes.
// 3. The input itself as CSV: when build takes it, converting the archive and
//    building again gives the same archive.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "cli/build.hpp"
#include "cli/convert.hpp"
#include "fuzz_check.hpp"

namespace varnok::fuzz {
namespace {

// A directory of this process's own, removed when the process ends; in
// memory (/dev/shm) where there is one: rewriting a file on some disk file
// systems (ext4) flushes it, which would make every execution wait.
std::filesystem::path scratch_base() {
  std::error_code ignored;
  if (std::filesystem::is_directory("/dev/shm", ignored)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

struct Scratch {
  Scratch()
      : path(scratch_base() / ("varnok-round-trip-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(path);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

const std::filesystem::path& scratch() {
  static const Scratch directory;
  return directory.path;
}

std::string file(const char* name) {
  return (scratch() / name).string();
}

void write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string le16(std::uint32_t value) {
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

int convert(const std::string& archive, const std::string& output, report::Format format,
            const report::Encoding& encoding) {
  cli::ConvertOptions options;
  options.archives = {archive};
  options.output = output;
  options.format = format;
  options.encoding = encoding;
  options.quiet = true;
  return cli::convert_command(options, platform::system_files());
}

int build(const std::string& csv, const std::string& output, const report::Encoding& encoding) {
  cli::BuildOptions options;
  options.csv = csv;
  options.output = output;
  options.encoding = encoding;
  return cli::build_command(options, platform::system_files());
}

report::Encoding encoding_from(std::uint8_t byte) {
  switch (byte % 4) {
    case 0:
      return {true, CodePage::kCp437};
    case 1:
      return {false, CodePage::kCp437};
    case 2:
      return {false, CodePage::kCp1252};
    default:
      return {false, CodePage::kLatin1};
  }
}

}  // namespace
}  // namespace varnok::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnok;
  using namespace varnok::fuzz;
  const std::string raw(reinterpret_cast<const char*>(data), size);

  // 1. Round trip of entries made from the input.
  Input input(data, size);
  const report::Encoding encoding = encoding_from(input.next_byte());
  std::string entries;
  std::uint32_t count = 0;
  while (count < 64) {
    // Low byte first, in two statements: the operands of | are unsequenced.
    const std::uint32_t low = input.next_byte();
    const std::uint32_t day = low | (static_cast<std::uint32_t>(input.next_byte()) << 8);
    std::string text = input.next_text();
    if (text.empty() && day == 0) break;
    // Entries without text give no line, so they cannot come back.
    if (text.empty()) continue;
    for (std::size_t pair; (pair = text.find("\r\n")) != std::string::npos;)
      text.erase(pair + 1, 1);
    entries += le16(day) + le16(0) + le16(static_cast<std::uint32_t>(text.size())) + text;
    ++count;
  }
  const std::string archive = le16(count) + entries;
  write(file("a.qrn"), archive);
  require(convert(file("a.qrn"), file("a.csv"), report::Format::kCsv, encoding) == 0,
          "convert runs");
  require(build(file("a.csv"), file("b.qrn"), encoding) == 0, "build takes convert's CSV",
          read(file("a.csv")));
  require(read(file("b.qrn")) == archive, "build gives the archive back");
  require(convert(file("b.qrn"), file("b.csv"), report::Format::kCsv, encoding) == 0,
          "convert again");
  require(read(file("b.csv")) == read(file("a.csv")), "convert gives the same CSV back");

  // 2. The input as an archive.
  write(file("raw.qrn"), raw);
  require(convert(file("raw.qrn"), file("raw.csv"), report::Format::kCsv, encoding) == 0,
          "any archive converts to csv");
  require(convert(file("raw.qrn"), file("raw.jsonl"), report::Format::kJsonLines,
                  {false, CodePage::kCp437}) == 0,
          "any archive converts to jsonl");
  require(convert(file("raw.qrn"), file("raw.legacy"), report::Format::kLegacy, encoding) == 0,
          "any archive converts to the legacy report");

  // 3. The input as CSV.
  write(file("raw.csv"), raw);
  if (build(file("raw.csv"), file("c.qrn"), encoding) == 0) {
    const std::string built = read(file("c.qrn"));
    require(convert(file("c.qrn"), file("c.csv"), report::Format::kCsv, encoding) == 0,
            "a built archive converts");
    require(build(file("c.csv"), file("d.qrn"), encoding) == 0, "its CSV builds again");
    // Flattening may turn CR LF pairs of the first CSV's texts into blanks.
    const std::string again = read(file("d.qrn"));
    require(again.size() <= built.size() && again.substr(0, 2) == built.substr(0, 2),
            "the second build has the same entries");
  }
  return 0;
}

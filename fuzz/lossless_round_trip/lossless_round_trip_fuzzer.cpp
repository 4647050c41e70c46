// The lossless round trip through varnok build, on files in a scratch
// directory of the system's temporary directory (in memory where there is
// one).
//
// 1. Entries made from the input (any day number, any reserved field, any
//    text, empty or with CR LF pairs) in a sound archive, written as lossless
//    JSON Lines in an encoding: build --format jsonl must give the archive
//    back byte for byte, in raw, latin1, cp437 and cp1252 (each holds every
//    byte).
// 2. The input itself as JSON Lines: when build takes it, the archive
//    written as lossless JSON Lines and built again is the same archive.
//
// The lossless lines are written here, one object per entry with the keys
// entry, day, date, text and reserved, the text byte by byte in the JSON field
// writer's forms of the encoding (report::encoding_row): what `convert
// --format jsonl --lossless` writes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "archive/archive.hpp"
#include "cli/build.hpp"
#include "fuzz_check.hpp"
#include "report/report.hpp"
#include "text/text.hpp"

namespace varnok::fuzz {
namespace {

// A directory of this process's own, removed when the process ends; in
// memory (/dev/shm) where there is one, so that rewriting a file does not
// wait for a disk.
std::filesystem::path scratch_base() {
  std::error_code ignored;
  if (std::filesystem::is_directory("/dev/shm", ignored)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

struct Scratch {
  Scratch()
      : path(scratch_base() /
             ("varnok-lossless-round-trip-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(path);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

std::string file(const char* name) {
  static const Scratch directory;
  return (directory.path / name).string();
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

int build(const std::string& input, const std::string& output, const report::Encoding& encoding) {
  cli::BuildOptions options;
  options.input = input;
  options.output = output;
  options.format = report::Format::kJsonLines;
  options.encoding = encoding;
  return cli::build_command(options, platform::system_files());
}

// The lossless JSON Lines of a sound archive, in `encoding`.
std::string lossless_lines(const std::string& archive, const report::Encoding& encoding) {
  const report::FieldForms& forms = *report::encoding_row(encoding).json;
  const auto number = [&](std::size_t offset) {
    return archive::little_endian(reinterpret_cast<const unsigned char*>(archive.data()) + offset);
  };
  const std::uint32_t count = number(0);
  std::string lines;
  std::size_t offset = archive::kCountSize;
  for (std::uint32_t entry = 1; entry <= count; ++entry) {
    const std::uint16_t day = number(offset);
    const std::uint16_t reserved = number(offset + 2);
    const std::uint16_t length = number(offset + 4);
    offset += archive::kHeaderSize;
    char date[16];
    const char* date_end = calendar_text::write_iso_date(day, date);
    lines += "{\"entry\": " + decimal_text(entry) + ", \"day\": " + decimal_text(day) +
             ", \"date\": \"" + std::string(date, static_cast<std::size_t>(date_end - date)) +
             "\", \"text\": \"";
    for (std::size_t k = 0; k < length; ++k) {
      const report::FieldForm& form = forms[static_cast<unsigned char>(archive[offset + k])];
      lines.append(form.bytes, form.length);
    }
    offset += length;
    lines += "\", \"reserved\": " + decimal_text(reserved) + "}\n";
  }
  return lines;
}

report::Encoding encoding_from(std::uint8_t byte) {
  switch (byte % 4) {
    case 0:
      return {true, CodePage::kCp437};
    case 1:
      return {false, CodePage::kLatin1};
    case 2:
      return {false, CodePage::kCp437};
    default:
      return {false, CodePage::kCp1252};
  }
}

}  // namespace
}  // namespace varnok::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnok;
  using namespace varnok::fuzz;

  // 1. A sound archive made from the input, through lossless JSON Lines.
  Input input(data, size);
  const report::Encoding encoding = encoding_from(input.next_byte());
  std::string entries;
  std::uint32_t count = 0;
  while (count < 64) {
    // Low byte first: the operands of | are read in no set order.
    const auto next_number = [&input] {
      const auto low = static_cast<std::uint32_t>(input.next_byte());
      const auto high = static_cast<std::uint32_t>(input.next_byte());
      return low | (high << 8);
    };
    const std::uint32_t day = next_number();
    const std::uint32_t reserved = next_number();
    const std::string text = input.next_text();
    if (day == 0 && reserved == 0 && text.empty()) break;
    entries += le16(day) + le16(reserved) + le16(static_cast<std::uint32_t>(text.size())) + text;
    ++count;
  }
  const std::string archive = le16(count) + entries;
  const std::string lines = lossless_lines(archive, encoding);
  write(file("a.jsonl"), lines);
  require(build(file("a.jsonl"), file("a.qrn"), encoding) == 0, "build takes lossless lines",
          lines);
  require(read(file("a.qrn")) == archive, "build gives the archive back", lines);

  // 2. The input as JSON Lines.
  write(file("raw.jsonl"), std::string(reinterpret_cast<const char*>(data), size));
  if (build(file("raw.jsonl"), file("b.qrn"), encoding) == 0) {
    const std::string built = read(file("b.qrn"));
    write(file("b.jsonl"), lossless_lines(built, encoding));
    require(build(file("b.jsonl"), file("c.qrn"), encoding) == 0,
            "build takes the lossless lines of what it built");
    require(read(file("c.qrn")) == built, "the same archive again");
  }
  return 0;
}

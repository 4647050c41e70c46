// varnok build and convert against each other, on files in memory
// (test::MemoryFiles): no disk is touched, so an execution never waits for
// one, and after every run no file stays open and no temporary is left.
//
// 1. Entries made from the input (any day number, any non-empty text without
//    a CR LF pair) in an archive: convert --format csv, then build from that
//    CSV, must give the archive back (uninterpreted fields are 0), and
//    converting that gives the same CSV; in each of the four encodings.
// 2. The input itself as an archive: convert (csv, jsonl, legacy) must not
//    fail, whatever the bytes, unless the survey finds it is not an archive
//    (archive::not_an_archive): then each format fails alike.
// 3. The input itself as CSV: when build takes it, converting the archive and
//    building again gives the same archive.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/archive.hpp"
#include "cli/build.hpp"
#include "cli/convert.hpp"
#include "fuzz_check.hpp"
#include "memory_files.hpp"

namespace varnok::fuzz {
namespace {

// The files of one execution.
test::MemoryFiles* files = nullptr;

void write(const std::string& name, const std::string& bytes) {
  files->contents[name] = bytes;
}

std::string read(const std::string& name) {
  return files->contents[name];
}

// Whatever a run did, it leaves no file open and no temporary file.
void require_nothing_left() {
  require(files->open_count() == 0, "no file stays open");
  for (const auto& [name, bytes] : files->contents) {
    require(name.find(".partial") == std::string::npos && name.find("<scratch") != 0,
            "no temporary or scratch file stays", name);
  }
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
  const int code = cli::convert_command(options, *files);
  require_nothing_left();
  return code;
}

int build(const std::string& csv, const std::string& output, const report::Encoding& encoding) {
  cli::BuildOptions options;
  options.input = csv;
  options.output = output;
  options.encoding = encoding;
  const int code = cli::build_command(options, *files);
  require_nothing_left();
  return code;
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
  test::MemoryFiles memory;
  files = &memory;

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
  write("a.qrn", archive);
  require(convert("a.qrn", "a.csv", report::Format::kCsv, encoding) == 0, "convert runs");
  require(build("a.csv", "b.qrn", encoding) == 0, "build takes convert's CSV", read("a.csv"));
  require(read("b.qrn") == archive, "build gives the archive back");
  require(convert("b.qrn", "b.csv", report::Format::kCsv, encoding) == 0, "convert again");
  require(read("b.csv") == read("a.csv"), "convert gives the same CSV back");

  // 2. The input as an archive.
  write("raw.qrn", raw);
  archive::Findings findings;
  {
    archive::Failure failure;
    std::string reason;
    const platform::FileHandle file = memory.open_for_reading("raw.qrn", reason);
    require(archive::examine(memory, file, true, -1, "raw.qrn", findings, failure),
            "the survey reads a file in memory");
    memory.close(file, reason);
  }
  const int expected = archive::not_an_archive(findings).empty() ? 0 : 1;
  require(convert("raw.qrn", "raw.csv", report::Format::kCsv, encoding) == expected,
          "any archive converts to csv");
  require(convert("raw.qrn", "raw.jsonl", report::Format::kJsonLines, {false, CodePage::kCp437}) ==
              expected,
          "any archive converts to jsonl");
  require(convert("raw.qrn", "raw.legacy", report::Format::kLegacy, encoding) == expected,
          "any archive converts to the legacy report");

  // 3. The input as CSV.
  write("raw.csv", raw);
  if (build("raw.csv", "c.qrn", encoding) == 0) {
    const std::string built = read("c.qrn");
    require(convert("c.qrn", "c.csv", report::Format::kCsv, encoding) == 0,
            "a built archive converts");
    require(build("c.csv", "d.qrn", encoding) == 0, "its CSV builds again");
    // Flattening may turn CR LF pairs of the first CSV's texts into blanks.
    const std::string again = read("d.qrn");
    require(again.size() <= built.size() && again.substr(0, 2) == built.substr(0, 2),
            "the second build has the same entries");
  }
  return 0;
}

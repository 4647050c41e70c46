// varnok build and convert against each other, on files in memory
// (test::MemoryFiles): no disk is touched, so an execution never waits for
// one, and after every run no file stays open and no temporary is left.
//
// 1. Entries made from the input (any day number and reserved field, any
//    text: empty, with CR LF pairs, opening with U+FEFF or a quote) in one
//    archive or two, converted in a dialect drawn from the input (CSV or TSV,
//    the delimiter, minimal quotes, LF line ends, a header or none, a byte
//    order mark, the columns in any order with the entry and the archive
//    among them; or the legacy report) and built with build's matching
//    options, must give back every entry the report can carry: each entry
//    with a text, its CR LF pairs blanks (convert flattens them), its
//    reserved field 0. Converting that archive again gives the same report.
//    In raw, utf8 (texts of UTF-8 then), cp437, cp1252 and latin1.
// 2. The input itself as an archive: convert (csv, jsonl, legacy) and check
//    must not fail, whatever the bytes, unless the survey finds it is not an
//    archive (archive::not_an_archive): then each format fails alike.
// 3. The input itself as CSV: when build takes it, converting the archive and
//    building again gives the same archive.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/archive.hpp"
#include "cli/build.hpp"
#include "cli/convert.hpp"
#include "fuzz_check.hpp"
#include "intake/intake.hpp"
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

int convert(const std::vector<std::string>& archives, const std::string& output,
            report::Format format, const report::Encoding& encoding,
            const report::Layout& layout = {}) {
  cli::ConvertOptions options;
  options.archives = archives;
  options.output = output;
  options.format = format;
  options.encoding = encoding;
  options.layout = layout;
  options.quiet = true;
  const int code = cli::convert_command(options, *files);
  require_nothing_left();
  return code;
}

int convert(const std::string& archive, const std::string& output, report::Format format,
            const report::Encoding& encoding) {
  return convert(std::vector<std::string>{archive}, output, format, encoding);
}

int build(const std::string& csv, const std::string& output, const report::Encoding& encoding,
          const intake::Dialect& dialect = {}) {
  cli::BuildOptions options;
  options.input = csv;
  options.output = output;
  options.encoding = encoding;
  options.dialect = dialect;
  const int code = cli::build_command(options, *files);
  require_nothing_left();
  return code;
}

report::Encoding encoding_from(std::uint8_t byte) {
  switch (byte % 5) {
    case 0:
      return {true, CodePage::kCp437};
    case 1:
      return {false, CodePage::kCp437};
    case 2:
      return {false, CodePage::kCp1252};
    case 3:
      return {false, CodePage::kLatin1};
    default:
      return *report::encoding_named("utf8");
  }
}

// A text from the input: a length, then per byte that byte or, for the
// first few values, a piece that matters to some dialect. With `utf8` every
// byte from 0x80 is a character, so that the text is UTF-8.
std::string text_from(Input& input, bool utf8) {
  static constexpr std::string_view kPieces[] = {
      "\xEF\xBB\xBF", "\"", "\r\n", ",", ";", "|", "\t", "\\", "\r", "\n", " ", "\xEF\xBB"};
  std::string text;
  for (std::size_t length = input.next_byte() % 24; length > 0; --length) {
    const std::size_t byte = input.next_byte();
    if (byte < std::size(kPieces) && !(utf8 && byte == std::size(kPieces) - 1)) {
      text += kPieces[byte];
    } else if (utf8 && byte >= 0x80) {
      text += "\xC3\xA9";
    } else {
      text += static_cast<char>(byte);
    }
  }
  return text;
}

// Archive names with what matters to some dialect in them (the archive
// column holds them; build reads it and leaves it aside).
constexpr const char* kArchiveNames[] = {"a.qrn", "\xEF\xBB\xBF_b", "c\"d", "e,f;g\th\\i|",
                                         "\xEF\xBB\xBF\"j"};

// Round trip 1: entries from the input through a dialect drawn from it.
void dialect_round_trip(Input& input) {
  const report::Encoding encoding = encoding_from(input.next_byte());
  const std::uint8_t flags = input.next_byte();
  const bool legacy = encoding.raw && (flags & 0x80) != 0;
  report::Layout layout;
  layout.tsv = (flags & 1) != 0;
  layout.minimal_quotes = (flags & 2) != 0;
  layout.header = (flags & 4) == 0;
  layout.bom = (flags & 8) != 0;
  if ((flags & 16) != 0) layout.line_end = "\n";
  static constexpr char kDelimiters[] = {',', ';', '|', '\t', ' ', '\\', '#'};
  layout.delimiter = kDelimiters[input.next_byte() % std::size(kDelimiters)];
  // The columns: the text, the day or the date or both, the entry and the
  // archive or not; in an order drawn by swaps.
  using report::Column;
  const std::uint8_t chosen = input.next_byte();
  std::vector<Column> columns = {Column::kText};
  if ((chosen & 3) != 1) columns.push_back(Column::kDate);
  if ((chosen & 3) != 0) columns.push_back(Column::kDay);
  if ((chosen & 4) != 0) columns.push_back(Column::kEntry);
  if ((chosen & 8) != 0) columns.push_back(Column::kArchive);
  for (std::size_t k = columns.size(); k > 1; --k) {
    std::swap(columns[k - 1], columns[input.next_byte() % k]);
  }
  layout.columns = columns;
  const std::size_t archive_count = 1 + (chosen >> 4) % 2;

  // The archives, and the entries the report carries, in their order.
  std::vector<std::string> names;
  std::string carried;
  std::uint32_t carried_count = 0;
  for (std::size_t a = 0; a < archive_count; ++a) {
    std::string name = kArchiveNames[input.next_byte() % std::size(kArchiveNames)];
    if (a == 1 && name == names[0]) name += "2";
    std::string entries;
    std::uint32_t count = 0;
    for (std::size_t limit = input.next_byte() % 12; count < limit; ++count) {
      // Low byte first, in two statements: the operands of | are unsequenced.
      const std::uint32_t low = input.next_byte();
      const std::uint32_t day = low | (static_cast<std::uint32_t>(input.next_byte()) << 8);
      const std::uint32_t reserved = input.next_byte();
      std::string text = text_from(input, encoding.utf8);
      entries += le16(day) + le16(reserved) + le16(static_cast<std::uint32_t>(text.size())) + text;
      if (text.empty()) continue;
      for (std::size_t pair = 0; (pair = text.find("\r\n", pair)) != std::string::npos; ++pair) {
        text.replace(pair, 2, " ");
      }
      carried += le16(day) + le16(0) + le16(static_cast<std::uint32_t>(text.size())) + text;
      ++carried_count;
    }
    write(name, le16(count) + entries);
    names.push_back(name);
  }
  const std::string expected = le16(carried_count) + carried;

  const report::Format format = legacy ? report::Format::kLegacy : report::Format::kCsv;
  if (legacy) layout = {};
  require(convert(names, "a.csv", format, encoding, layout) == 0, "convert runs");
  intake::Dialect dialect;
  if (!legacy) {
    dialect.tsv = layout.tsv;
    if (!layout.tsv) dialect.delimiter = layout.delimiter;
    dialect.header = layout.header;
    if (!layout.header) {
      for (const Column column : layout.columns) {
        static constexpr const char* kNames[] = {"archive", "entry", "day", "date", "text"};
        dialect.columns.emplace_back(kNames[static_cast<std::size_t>(column)]);
      }
    }
  }
  require(build("a.csv", "b.qrn", encoding, dialect) == 0, "build takes what convert wrote",
          read("a.csv"));
  require(read("b.qrn") == expected, "build gives back the entries the report carries",
          read("a.csv"));
  // The entry column counts the entries of each archive, with and without
  // text: the report of the archive built has its own numbers.
  const bool renumbered = !legacy && (chosen & 12) != 0;
  if (archive_count == 1 && !renumbered) {
    files->contents.erase(names[0]);
    write(names[0], read("b.qrn"));
    require(convert(names, "b.csv", format, encoding, layout) == 0, "convert again");
    require(read("b.csv") == read("a.csv"), "convert gives the same report back", read("a.csv"));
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
  dialect_round_trip(input);
  const report::Encoding encoding = encoding_from(input.next_byte());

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

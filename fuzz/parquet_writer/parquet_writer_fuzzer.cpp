// The Parquet writer on any archive bytes: the file it writes must be one the
// tests' reader (tests/support/parquet_reader) takes whole, its footer and
// pages held to the format, and its rows must be JSON Lines' rows of the same
// archives (report::ReportStream, read back by intake::JsonLinesReader): the
// same day numbers, dates, texts byte for byte and reserved fields, with row
// groups no longer than their bound.
//
// Input: a byte choosing the encoding, lossless or not, the codec and one
// archive or two; a byte of rows per row group (1 to 256), one of page bytes
// (1 to 256) and one of text bytes per row group (16 to 4096); then the
// archive bytes (two archives: split at their middle).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "fuzz_check.hpp"
#include "intake/intake.hpp"
#include "memory_files.hpp"
#include "parquet_reader.hpp"
#include "report/parquet.hpp"
#include "report/report.hpp"

namespace varnok::fuzz {
namespace {

using Archives = std::vector<std::pair<std::string, std::string>>;

// The bytes one stream writes from `archives`.
template <typename Stream>
std::string write(const report::Encoding& encoding, const report::Layout& layout,
                  const Archives& archives, const report::ParquetBounds* bounds) {
  test::MemoryFiles memory;
  std::string reason;
  const platform::FileHandle out = memory.open("out", platform::OpenMode::kReadWrite, reason);
  archive::Failure failure;
  bool complete = true;
  {
    Stream stream = [&] {
      if constexpr (std::is_same_v<Stream, report::ParquetStream>) {
        return Stream(encoding, layout, memory, out, "out", failure, *bounds);
      } else {
        return Stream(report::Format::kJsonLines, encoding, layout, memory, out, "out", failure);
      }
    }();
    for (const auto& [name, bytes] : archives) {
      memory.contents[name] = bytes;
      const platform::FileHandle in =
          memory.open(name.c_str(), platform::OpenMode::kReadOnly, reason);
      // As convert reads it: a survey ends the entries where the file ends.
      archive::Survey survey;
      complete = stream.put_archive(in, name, name, {nullptr, &survey}) && complete;
      memory.close(in, reason);
    }
    complete = stream.finish() && complete;
  }
  require(complete, "a stream in memory fails", failure.reason);
  memory.close(out, reason);
  return memory.contents["out"];
}

std::vector<intake::JsonEntry> json_entries(const std::string& lines) {
  test::MemoryFiles memory;
  memory.contents["lines"] = lines;
  std::string reason;
  const platform::FileHandle in = memory.open("lines", platform::OpenMode::kReadOnly, reason);
  intake::BufferedInput input(memory, in, "lines");
  intake::JsonLinesReader reader(input);
  std::vector<intake::JsonEntry> entries;
  intake::JsonEntry entry;
  archive::Failure failure;
  while (reader.next(entry, failure)) entries.push_back(entry);
  require(!failure.failed(), "JSON Lines read back", failure.reason);
  memory.close(in, reason);
  return entries;
}

}  // namespace
}  // namespace varnok::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnok;
  using fuzz::require;
  fuzz::Input input(data, size);
  const std::uint8_t choice = input.next_byte();
  const std::span<const report::EncodingRow> rows = report::encodings();
  const report::Encoding encoding = rows[choice % rows.size()].encoding;
  report::Layout layout;
  // Lossless utf8 is refused by convert (it replaces bytes).
  layout.lossless = (choice & 0x10) != 0 && !encoding.utf8;
  layout.compression =
      (choice & 0x20) != 0 ? report::Compression::kNone : report::Compression::kZstd;
  const bool two = (choice & 0x40) != 0;
  report::ParquetBounds bounds;
  bounds.row_group_rows = input.next_byte() + 1u;
  bounds.page_bytes = input.next_byte() + 1u;
  bounds.row_group_bytes = 16u * (input.next_byte() + 1u);
  const std::string bytes = input.rest();
  fuzz::Archives archives;
  if (two) {
    archives = {{"a.qrn", bytes.substr(0, bytes.size() / 2)},
                {"b.qrn", bytes.substr(bytes.size() / 2)}};
  } else {
    archives = {{"a.qrn", bytes}};
  }
  layout.columns = report::default_columns(report::Format::kParquet, two);

  const std::string parquet =
      fuzz::write<report::ParquetStream>(encoding, layout, archives, &bounds);
  test::ParquetFile file;
  const std::string problem = test::read_parquet(parquet, file);
  require(problem.empty(), "the Parquet file is whole and well formed", problem);
  for (const std::int64_t rows_in_group : file.group_rows) {
    require(rows_in_group <= bounds.row_group_rows, "a row group within its bound");
  }

  const std::vector<intake::JsonEntry> lines =
      fuzz::json_entries(fuzz::write<report::ReportStream>(encoding, layout, archives, nullptr));
  require(file.rows == static_cast<std::int64_t>(lines.size()), "as many rows as JSON lines");
  const std::size_t first = two ? 1 : 0;  // the archive column
  const test::ParquetColumn& day = file.columns[first + 1];
  const test::ParquetColumn& date = file.columns[first + 2];
  const test::ParquetColumn& text = file.columns[first + 3];
  require(text.string == !encoding.raw, "texts are strings but raw");
  for (std::size_t k = 0; k < lines.size(); ++k) {
    require(day.ints[k] == *lines[k].day, "the day of a row");
    char iso[16];
    const std::string date_text(
        iso, calendar_text::write_iso_date(
                 static_cast<std::uint16_t>(date.ints[k] + report::kUnixEpochDayNumber), iso));
    require(date_text == *lines[k].date, "the date of a row", date_text);
    require(text.values[k] == lines[k].text, "the text of a row", text.values[k]);
    if (layout.lossless) {
      require(file.columns.back().ints[k] == *lines[k].reserved, "the reserved field of a row");
    }
  }
  return 0;
}

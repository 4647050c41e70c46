// The Parquet file (see parquet.hpp): the rows of a row group gathered as
// PLAIN values, column by column, then written as pages; the footer's
// metadata kept small (the statistics' bounds are cut) until finish.
#include "report/parquet.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "code_pages/code_pages.hpp"
#include "report/thrift_compact.hpp"

// Set by varnok_zstd where zstd is linked (src/report/CMakeLists.txt).
#ifndef VARNOK_HAVE_ZSTD
#define VARNOK_HAVE_ZSTD 0
#endif
#if VARNOK_HAVE_ZSTD
#include <zstd.h>
#endif

#ifndef VARNOK_VERSION
#error "VARNOK_VERSION: the project version, set by the build"
#endif

namespace varnok::report {
namespace {

using archive::kStreamBufferSize;

// The four bytes that open the file, written once by start, and close it after the footer's length
// in finish.
constexpr std::string_view kMagic = "PAR1";
// The longest text value: 65,535 bytes, each three in UTF-8 at most, and
// its length.
constexpr std::size_t kLongestValue = 3 * archive::kLargestTextLength + 4;
#if VARNOK_HAVE_ZSTD
// The zstd level handed to each ZSTD_compressCCtx call in write_page; a reader needs only the
// codec named in the footer, not the level.
constexpr int kZstdLevel = 3;
#endif

// parquet.thrift's numbers.
enum PhysicalType : std::int32_t { kInt32 = 1, kByteArray = 6 };
enum ConvertedType : std::int32_t { kUtf8 = 0, kDateConverted = 6 };
enum PageType : std::int32_t { kDataPage = 0 };
enum ValueEncoding : std::int32_t { kPlain = 0, kRle = 3 };
enum Codec : std::int32_t { kUncompressed = 0, kZstd = 6 };
// Every column is REQUIRED, so pages carry values alone, with no definition or repetition levels,
// and each chunk's null count is written as 0.
constexpr std::int32_t kRequired = 0;
// Field ids inside the LogicalType union, not values: footer opens an empty struct under one of
// these ids to choose STRING or DATE.
constexpr std::int16_t kLogicalString = 1;
constexpr std::int16_t kLogicalDate = 6;

// parquet.thrift's field ids, one namespace per struct written.
namespace file_meta_data {
// footer and write_page set these ids in rising order within each struct they write.
constexpr std::int16_t kVersion = 1;
constexpr std::int16_t kSchema = 2;
constexpr std::int16_t kNumRows = 3;
constexpr std::int16_t kRowGroups = 4;
constexpr std::int16_t kKeyValueMetadata = 5;
constexpr std::int16_t kCreatedBy = 6;
constexpr std::int16_t kColumnOrders = 7;
}  // namespace file_meta_data
namespace schema_element {
constexpr std::int16_t kType = 1;
constexpr std::int16_t kRepetitionType = 3;
constexpr std::int16_t kName = 4;
constexpr std::int16_t kNumChildren = 5;
constexpr std::int16_t kConvertedType = 6;
constexpr std::int16_t kLogicalType = 10;
}  // namespace schema_element
namespace row_group {
constexpr std::int16_t kColumns = 1;
constexpr std::int16_t kTotalByteSize = 2;
constexpr std::int16_t kNumRows = 3;
constexpr std::int16_t kFileOffset = 5;
constexpr std::int16_t kTotalCompressedSize = 6;
}  // namespace row_group
namespace column_chunk {
constexpr std::int16_t kFileOffset = 2;
constexpr std::int16_t kMetaData = 3;
}  // namespace column_chunk
namespace column_meta_data {
constexpr std::int16_t kType = 1;
constexpr std::int16_t kEncodings = 2;
constexpr std::int16_t kPathInSchema = 3;
constexpr std::int16_t kCodec = 4;
constexpr std::int16_t kNumValues = 5;
constexpr std::int16_t kTotalUncompressedSize = 6;
constexpr std::int16_t kTotalCompressedSize = 7;
constexpr std::int16_t kDataPageOffset = 9;
constexpr std::int16_t kStatistics = 12;
}  // namespace column_meta_data
namespace statistics {
// kMax and kMin are the older statistics fields and go out only for INT32 columns; kMaxValue and
// kMinValue, with their exactness flags, carry the bounds of every column.
constexpr std::int16_t kMax = 1;
constexpr std::int16_t kMin = 2;
constexpr std::int16_t kNullCount = 3;
constexpr std::int16_t kMaxValue = 5;
constexpr std::int16_t kMinValue = 6;
constexpr std::int16_t kIsMaxValueExact = 7;
constexpr std::int16_t kIsMinValueExact = 8;
}  // namespace statistics
namespace key_value {
constexpr std::int16_t kKey = 1;
constexpr std::int16_t kValue = 2;
}  // namespace key_value
namespace column_order {
constexpr std::int16_t kTypeOrder = 1;
}  // namespace column_order
namespace page_header {
constexpr std::int16_t kType = 1;
constexpr std::int16_t kUncompressedPageSize = 2;
constexpr std::int16_t kCompressedPageSize = 3;
constexpr std::int16_t kDataPageHeader = 5;
}  // namespace page_header
namespace data_page_header {
constexpr std::int16_t kNumValues = 1;
constexpr std::int16_t kEncoding = 2;
constexpr std::int16_t kDefinitionLevelEncoding = 3;
constexpr std::int16_t kRepetitionLevelEncoding = 4;
}  // namespace data_page_header

// A column of the file: one of the layout's, or the lossless reserved.
enum class Kind { kArchive, kEntry, kDay, kDate, kText, kReserved };

// Indexed by a Kind's value, so its order follows Kind's; the constructor casts each Column
// straight to Kind, which holds only while the two enums' values line up.
constexpr std::string_view kKindNames[] = {"archive", "entry", "day", "date", "text", "reserved"};

// Least significant byte first: 0x0000012C appends 2C 01 00 00. Used for PLAIN INT32 values,
// BYTE_ARRAY length prefixes, INT32 statistics and the footer length.
void put_le32(std::uint32_t value, std::string& out) {
  const char bytes[4] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                         static_cast<char>((value >> 16) & 0xFF),
                         static_cast<char>((value >> 24) & 0xFF)};
  out.append(bytes, 4);
}

// An INT32 statistics bound is its PLAIN bytes; the unsigned cast turns -1 into FF FF FF FF.
std::string le32(std::int32_t value) {
  std::string out;
  put_le32(static_cast<std::uint32_t>(value), out);
  return out;
}

// The start of `text` of at most `most` bytes that ends before a character
// (a byte that is no UTF-8 follower), so a cut string stays UTF-8.
std::size_t cut_length(std::string_view text, std::size_t most) {
  std::size_t cut = std::min(most, text.size());
  // Steps back over follower bytes only while the cut falls inside the text; with "a" C3 A9 and
  // most 2, text[2] is A9, so the cut moves to 1 and keeps just "a".
  while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  return cut;
}

// A statistics bound as the footer holds it.
struct Bound {
  // False only when upper_bound_of finds no byte it can raise; footer then leaves out the bound
  // and its exactness flag.
  bool present = false;
  bool exact = true;
  std::string value;
};

Bound lower_bound_of(std::string_view value) {
  // A cut prefix sorts at or below the whole value, so it stays a valid minimum, marked not exact.
  if (value.size() <= kStatisticsBytes) return {true, true, std::string(value)};
  return {true, false, std::string(value.substr(0, cut_length(value, kStatisticsBytes)))};
}

Bound upper_bound_of(std::string_view value) {
  // A value that fits is its own bound, exact; a longer one needs a prefix that sorts above it.
  if (value.size() <= kStatisticsBytes) return {true, true, std::string(value)};
  std::string prefix(value.substr(0, cut_length(value, kStatisticsBytes)));
  // The last ASCII byte below DEL raised by one: greater than every value
  // with the prefix, and still UTF-8.
  while (!prefix.empty()) {
    // Bytes from 0x7F up (DEL, or any byte of a multi-byte character) are dropped one by one: "z"
    // C3 A9 loses A9 and C3, then 'z' becomes '{'.
    const auto last = static_cast<unsigned char>(prefix.back());
    if (last < 0x7F) {
      prefix.back() = static_cast<char>(last + 1);
      return {true, false, prefix};
    }
    prefix.pop_back();
  }
  // Every byte of the prefix was 0x7F or more: no upper bound, and present stays false.
  return {};
}

// One column chunk as the footer describes it.
struct ChunkMeta {
  // The offset of the chunk's first page header; its pages follow one another from there.
  std::int64_t data_page_offset = 0;
  std::int64_t values = 0;
  std::int64_t uncompressed = 0;  // page headers included
  // Page headers included, as in uncompressed; equal to it when pages are not compressed.
  std::int64_t compressed = 0;
  Bound min;
  Bound max;
};

struct GroupMeta {
  // In the order of State::columns: footer pairs chunks[k] with columns[k].
  std::vector<ChunkMeta> chunks;
  std::int64_t rows = 0;
  // Where the group's first chunk starts in the file.
  std::int64_t offset = 0;
  std::int64_t uncompressed = 0;
  std::int64_t compressed = 0;
};

// The values of one column in the row group under way, PLAIN, with where
// its pages end and its smallest and largest value.
struct ColumnBuffer {
  Kind kind = Kind::kEntry;
  bool bytes = false;  // BYTE_ARRAY, else INT32
  // Read only when bytes is set; a text column in a raw encoding has it false, so footer gives
  // that column no STRING annotation.
  bool string = true;  // BYTE_ARRAY with the STRING annotation
  // The whole row group's values, PLAIN: an INT32 as four little-endian bytes, a BYTE_ARRAY as a
  // four-byte length and then its bytes.
  std::string plain;
  struct Page {
    // The offset in plain just past the page's last value.
    std::size_t end;
    std::uint32_t values;
  };
  std::vector<Page> pages;
  std::size_t page_start = 0;
  std::uint32_t page_values = 0;
  std::size_t values = 0;
  std::int32_t min_int = 0;
  std::int32_t max_int = 0;
  // Offsets rather than views, since plain reallocates as it grows and a view into it would then
  // dangle.
  std::size_t min_at = 0;  // the BYTE_ARRAY bounds: offset and length in plain
  std::size_t min_size = 0;
  std::size_t max_at = 0;
  std::size_t max_size = 0;

  // The view stays good only until plain next changes.
  std::string_view at(std::size_t offset, std::size_t size) const {
    return std::string_view(plain).substr(offset, size);
  }

  void value_added(std::size_t page_bytes) {
    ++values;
    ++page_values;
    // A page closes once its bytes reach page_bytes, so it can pass the bound by one value; with
    // page_bytes 8 and INT32 values, each page holds two.
    if (plain.size() - page_start >= page_bytes) close_page();
  }

  void close_page() {
    // No empty page is written; write_group calls this to close the page still open at the group's
    // end.
    if (page_values == 0) return;
    pages.push_back({plain.size(), page_values});
    page_start = plain.size();
    page_values = 0;
  }

  void add_int(std::int32_t value, std::size_t page_bytes) {
    put_le32(static_cast<std::uint32_t>(value), plain);
    // The values == 0 test lets the first value set both bounds; the comparison is signed, the
    // order Parquet gives INT32.
    if (values == 0 || value < min_int) min_int = value;
    if (values == 0 || value > max_int) max_int = value;
    value_added(page_bytes);
  }

  void add_bytes(std::string_view value, std::size_t page_bytes) {
    put_le32(static_cast<std::uint32_t>(value.size()), plain);
    // Past the length prefix, where the value's own bytes begin.
    const std::size_t offset = plain.size();
    plain.append(value);
    // std::string_view compares char as unsigned char, the bytewise unsigned order Parquet uses
    // for BYTE_ARRAY; a tie keeps the earlier value.
    if (values == 0 || value < at(min_at, min_size)) {
      min_at = offset;
      min_size = value.size();
    }
    if (values == 0 || value > at(max_at, max_size)) {
      max_at = offset;
      max_size = value.size();
    }
    value_added(page_bytes);
  }

  // The bounds are left as they are, since the next value resets them through the values == 0
  // test; clear() keeps plain's capacity, so the constructor's reserve outlasts each group.
  void clear() {
    plain.clear();
    pages.clear();
    page_start = 0;
    page_values = 0;
    values = 0;
  }
};

}  // namespace

// Everything behind a ParquetStream: rows go in through put_entries, columns gather until a bound
// closes a group, and finish writes the footer after the last group.
struct ParquetStream::State {
  State(const Encoding& chosen_encoding, const Layout& chosen_layout, platform::Files& out_files,
        platform::FileHandle output, const std::string& output_name_given,
        archive::Failure& shared_failure, const ParquetBounds& chosen_bounds)
      : layout(chosen_layout),
        encoding(chosen_encoding),
        bounds(chosen_bounds),
        files(out_files),
        failure(shared_failure),
        output_name(output_name_given),
        buffers(std::make_unique<char[]>(2 * kStreamBufferSize)),
        writer(files, output, buffers.get(), kStreamBufferSize, failure, output_name_given),
        sieve(chosen_layout, chosen_encoding, !chosen_layout.lossless, shared_failure) {
    // A zero bound is raised to 1; with row_group_rows 1, for one, each row ends its group.
    bounds.row_group_rows = std::max<std::uint32_t>(bounds.row_group_rows, 1);
    bounds.row_group_bytes = std::max<std::size_t>(bounds.row_group_bytes, 1);
    bounds.page_bytes = std::max<std::size_t>(bounds.page_bytes, 1);
    // No columns chosen: the default set for Parquet.
    if (layout.columns.empty()) layout.columns = default_columns(Format::kParquet, false);
    for (const Column column : layout.columns) {
      ColumnBuffer buffer;
      buffer.kind = static_cast<Kind>(column);
      // Archive and text are BYTE_ARRAY; every other column is INT32.
      buffer.bytes = column == Column::kArchive || column == Column::kText;
      // The archive name is always made UTF-8 in put_archive, so it is STRING; the text is STRING
      // unless the encoding is raw.
      buffer.string = column == Column::kArchive || !encoding.raw;
      columns.push_back(std::move(buffer));
    }
    // The lossless layout adds the reserved value as the last column.
    if (layout.lossless) {
      ColumnBuffer buffer;
      buffer.kind = Kind::kReserved;
      columns.push_back(std::move(buffer));
    }
    // A copy of the shared CSV forms, so changing the quote's form here leaves that table as it
    // was.
    text_forms = *encoding_row(encoding).csv;
    text_forms['"'] = {{'"'}, 1};
    // Sized up front for the longest text of kLargestTextLength bytes grown kCsvGrowth times, plus
    // kFieldSlack, since read_text's first path writes into it directly.
    scratch.resize(kCsvGrowth * (archive::kLargestTextLength + 1) + kFieldSlack);
    // A texts' buffer that grew by doubling could hold twice the bound: it
    // takes the bound and one row's longest text at once (memory the system
    // gives as it is written).
    for (ColumnBuffer& column : columns) {
      if (column.kind == Kind::kText) column.plain.reserve(bounds.row_group_bytes + kLongestValue);
    }
#if VARNOK_HAVE_ZSTD
    if (layout.compression == Compression::kZstd) context = ZSTD_createCCtx();
    // Compression happens only where zstd is linked, zstd was asked for and a context was made;
    // otherwise pages are written plain and the footer names UNCOMPRESSED.
    compressing = context != nullptr;
#endif
  }

#if VARNOK_HAVE_ZSTD
  ~State() {
    // ZSTD_freeCCtx accepts a null context, the case when compression was not chosen.
    ZSTD_freeCCtx(context);
  }
#else
  ~State() = default;
#endif
  // Not copyable: the writer points into buffers, and the destructor frees the zstd context.
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  bool put(std::string_view bytes) {
    // Each byte of the file passes here, so offset is the file position from which chunk and group
    // offsets are taken.
    offset += bytes.size();
    return writer.put(bytes.data(), bytes.size());
  }

  bool start() {
    // The magic goes out once; put_archive and finish call this, so even a file with no rows
    // begins with it.
    if (started) return true;
    started = true;
    return put(kMagic);
  }

  // The text of an entry, next in `reader`, as its column holds it, into
  // `text_value`.
  template <typename Source>
  bool read_text(Source& reader, std::uint32_t entry, std::uint16_t length) {
    // Three paths: a code page outside the lossless layout goes through the CSV forms into
    // scratch; otherwise the bytes are gathered, CR LF folded when not lossless, then decoded.
    // text_value views scratch or decoded_text and holds only until the next call.
    if (!layout.lossless && !encoding.utf8) {
      // A code page's texts (or raw bytes) with each CR LF pair a blank: the
      // CSV field writer's one pass over the pieces as the reader hands them
      // out, with forms that leave the double quote single.
      PiecedField field(text_forms, PiecedField::kCsv);
      char* const start = scratch.data();
      char* out = start;
      // The reader hands the text out in pieces no longer than what is left; a failed piece stops
      // the row with the reader's failure.
      for (std::size_t left = length; left > 0;) {
        const char* data;
        std::size_t count;
        if (!reader.next(left, data, count)) return false;
        out = field.put(reinterpret_cast<const unsigned char*>(data), count, out);
        left -= count;
      }
      out = field.finish(out);
      // A view into scratch, which is not resized between rows.
      text_value = std::string_view(start, static_cast<std::size_t>(out - start));
      return true;
    }
    raw_text.clear();
    for (std::size_t left = length; left > 0;) {
      const char* data;
      std::size_t count;
      if (!reader.next(left, data, count)) return false;
      raw_text.append(data, count);
      left -= count;
    }
    std::string_view text = raw_text;
    if (!layout.lossless) {
      // The one CR LF rule: the legacy field writer, whose forms are the
      // bytes themselves.
      flat_text.resize(raw_text.size() + kFieldSlack);
      PiecedField field(kLegacyForms, PiecedField::kLegacy);
      char* out = field.put(reinterpret_cast<const unsigned char*>(raw_text.data()),
                            raw_text.size(), flat_text.data());
      out = field.finish(out);
      text = std::string_view(flat_text.data(), static_cast<std::size_t>(out - flat_text.data()));
    }
    decoded_text.clear();
    TextFixes fixes;
    // NUL bytes are kept in the decoded text.
    decode_text(encoding, text, Nul::kKeep, decoded_text, fixes);
    // Only the first entry with bytes that are not UTF-8 is noted; later ones leave the note as it
    // is.
    if (fixes.not_utf8 && notes.not_utf8 == 0) notes.not_utf8 = entry;
    text_value = decoded_text;
    return true;
  }

  // One entry becomes one row: a value goes to each column in layout order, the text is read once
  // at most, and a bound reached closes the group.
  template <typename Source>
  bool put_row(Source& reader, std::uint32_t entry, const archive::EntryHeader& header) {
    bool text_read = false;
    for (ColumnBuffer& column : columns) {
      switch (column.kind) {
        case Kind::kArchive:
          // group_bytes counts only BYTE_ARRAY values, not INT32s or length prefixes.
          group_bytes += archive_value.size();
          column.add_bytes(archive_value, bounds.page_bytes);
          break;
        case Kind::kEntry:
          column.add_int(static_cast<std::int32_t>(entry), bounds.page_bytes);
          break;
        case Kind::kDay:
          column.add_int(header.day_number, bounds.page_bytes);
          break;
        case Kind::kDate:
          // Days from the Unix epoch, what DATE holds: a day_number equal to kUnixEpochDayNumber
          // is stored as 0.
          column.add_int(header.day_number - kUnixEpochDayNumber, bounds.page_bytes);
          break;
        case Kind::kText:
          if (!read_text(reader, entry, header.text_length)) return false;
          text_read = true;
          group_bytes += text_value.size();
          column.add_bytes(text_value, bounds.page_bytes);
          break;
        case Kind::kReserved:
          column.add_int(header.uninterpreted, bounds.page_bytes);
          break;
      }
    }
    ++group_rows;
    // With no text column the text is still passed over, so the reader stands at the next entry's
    // header.
    if (!text_read && !reader.skip(header.text_length)) return false;
    // Whichever bound comes first closes the group; the bytes bound is tested after a row is
    // added, so a group can pass it by one row's values.
    if (group_rows >= bounds.row_group_rows || group_bytes >= bounds.row_group_bytes) {
      return write_group();
    }
    return true;
  }

  bool put_entries(archive::Reader& reader) {
    // Each entry kept under the layout and the sieve becomes one row; written goes along, and
    // full() compares it with layout.limit.
    return put_kept_entries(reader, layout, layout.lossless, written, sieve,
                            [&](std::uint32_t entry, const archive::EntryHeader& header,
                                auto& source) { return put_row(source, entry, header); });
  }

  // One page: its header, then its values (compressed).
  bool write_page(std::string_view values, std::uint32_t count, ChunkMeta& chunk) {
    // The page body is the PLAIN values unless they are compressed below.
    std::string_view body = values;
#if VARNOK_HAVE_ZSTD
    if (compressing) {
      // ZSTD_compressBound gives room for the worst case, so one call always has space; the buffer
      // keeps its size for later pages.
      compressed.resize(ZSTD_compressBound(values.size()));
      const std::size_t size = ZSTD_compressCCtx(context, compressed.data(), compressed.size(),
                                                 values.data(), values.size(), kZstdLevel);
      if (ZSTD_isError(size) != 0) {
        // Only a lack of memory comes here; the write fails.
        if (!failure.failed()) {
          // Only the first failure is recorded; one already there is kept.
          failure = {output_name, ZSTD_getErrorName(size), archive::Failure::Kind::kWrite};
        }
        return false;
      }
      body = std::string_view(compressed.data(), size);
    }
#endif
    ThriftWriter header;
    header.field_i32(page_header::kType, kDataPage);
    // The uncompressed size counts the values alone, not the header.
    header.field_i32(page_header::kUncompressedPageSize, static_cast<std::int32_t>(values.size()));
    header.field_i32(page_header::kCompressedPageSize, static_cast<std::int32_t>(body.size()));
    header.begin_struct_field(page_header::kDataPageHeader);
    header.field_i32(data_page_header::kNumValues, static_cast<std::int32_t>(count));
    header.field_i32(data_page_header::kEncoding, kPlain);
    // Both level encodings are named, though REQUIRED columns carry no level bytes.
    header.field_i32(data_page_header::kDefinitionLevelEncoding, kRle);
    header.field_i32(data_page_header::kRepetitionLevelEncoding, kRle);
    header.end_struct();
    // The first end_struct closes the DataPageHeader, the second the PageHeader.
    header.end_struct();
    // Both totals count the header bytes, which are never compressed.
    chunk.uncompressed += static_cast<std::int64_t>(header.bytes().size() + values.size());
    chunk.compressed += static_cast<std::int64_t>(header.bytes().size() + body.size());
    return put(header.bytes()) && put(body);
  }

  // The row group held: each column's chunk, then it is let go.
  bool write_group() {
    // An empty group writes nothing, so finish after a group just closed adds no empty group.
    if (group_rows == 0) return true;
    // The magic must precede the first chunk.
    if (!start()) return false;
    GroupMeta group;
    group.rows = static_cast<std::int64_t>(group_rows);
    group.offset = static_cast<std::int64_t>(offset);
    for (ColumnBuffer& column : columns) {
      // The page still open holds the group's last values.
      column.close_page();
      ChunkMeta chunk;
      // A chunk's pages go out back to back from the current file position.
      chunk.data_page_offset = static_cast<std::int64_t>(offset);
      chunk.values = static_cast<std::int64_t>(column.values);
      std::size_t begin = 0;
      for (const ColumnBuffer::Page& page : column.pages) {
        // Each page is the slice of plain between the previous page's end and its own.
        if (!write_page(std::string_view(column.plain).substr(begin, page.end - begin), page.values,
                        chunk)) {
          return false;
        }
        begin = page.end;
      }
      // BYTE_ARRAY bounds are cut to kStatisticsBytes where longer; INT32 bounds are always exact.
      if (column.bytes) {
        chunk.min = lower_bound_of(column.at(column.min_at, column.min_size));
        chunk.max = upper_bound_of(column.at(column.max_at, column.max_size));
      } else {
        chunk.min = {true, true, le32(column.min_int)};
        chunk.max = {true, true, le32(column.max_int)};
      }
      group.uncompressed += chunk.uncompressed;
      group.compressed += chunk.compressed;
      group.chunks.push_back(std::move(chunk));
      // Frees the values but keeps the buffer's capacity for the next group.
      column.clear();
    }
    total_rows += group_rows;
    groups.push_back(std::move(group));
    group_rows = 0;
    group_bytes = 0;
    return true;
  }

  // The FileMetaData, in Thrift's compact protocol: a schema of one root and one element per
  // column, each group with its chunks, the writer's name and one column order per column.
  std::string footer() const {
    ThriftWriter out;
    out.field_i32(file_meta_data::kVersion, 1);
    out.begin_list_field(file_meta_data::kSchema, ThriftWriter::kStruct,
                         static_cast<std::uint32_t>(columns.size() + 1));
    out.begin_struct_element();
    out.field_binary(schema_element::kName, "schema");
    // The root element has no type, only its children's count, which is why the list counts
    // columns plus one.
    out.field_i32(schema_element::kNumChildren, static_cast<std::int32_t>(columns.size()));
    out.end_struct();
    for (const ColumnBuffer& column : columns) {
      out.begin_struct_element();
      out.field_i32(schema_element::kType, column.bytes ? kByteArray : kInt32);
      out.field_i32(schema_element::kRepetitionType, kRequired);
      out.field_binary(schema_element::kName, kKindNames[static_cast<std::size_t>(column.kind)]);
      // STRING goes only to byte columns flagged string; a raw text column stays a bare
      // BYTE_ARRAY.
      const bool string = column.bytes && column.string;
      const bool date = column.kind == Kind::kDate;
      if (string || date) {
        out.field_i32(schema_element::kConvertedType, string ? kUtf8 : kDateConverted);
        out.begin_struct_field(schema_element::kLogicalType);
        // The union member is picked by its field id; the empty struct is the whole annotation.
        out.begin_struct_field(string ? kLogicalString : kLogicalDate);
        out.end_struct();
        out.end_struct();
      }
      out.end_struct();
    }
    out.field_i64(file_meta_data::kNumRows, static_cast<std::int64_t>(total_rows));
    out.begin_list_field(file_meta_data::kRowGroups, ThriftWriter::kStruct,
                         static_cast<std::uint32_t>(groups.size()));
    for (const GroupMeta& group : groups) {
      out.begin_struct_element();
      out.begin_list_field(row_group::kColumns, ThriftWriter::kStruct,
                           static_cast<std::uint32_t>(columns.size()));
      // write_group pushed chunks in column order, so index k matches on both sides.
      for (std::size_t k = 0; k < columns.size(); ++k) {
        const ColumnBuffer& column = columns[k];
        const ChunkMeta& chunk = group.chunks[k];
        out.begin_struct_element();
        out.field_i64(column_chunk::kFileOffset, chunk.data_page_offset);
        out.begin_struct_field(column_chunk::kMetaData);
        out.field_i32(column_meta_data::kType, column.bytes ? kByteArray : kInt32);
        out.begin_list_field(column_meta_data::kEncodings, ThriftWriter::kI32, 1);
        out.element_i32(kPlain);
        out.begin_list_field(column_meta_data::kPathInSchema, ThriftWriter::kBinary, 1);
        out.element_binary(kKindNames[static_cast<std::size_t>(column.kind)]);
        // One codec for every chunk, since compressing is fixed when the state is made.
        out.field_i32(column_meta_data::kCodec, compressing ? kZstd : kUncompressed);
        out.field_i64(column_meta_data::kNumValues, chunk.values);
        out.field_i64(column_meta_data::kTotalUncompressedSize, chunk.uncompressed);
        out.field_i64(column_meta_data::kTotalCompressedSize, chunk.compressed);
        out.field_i64(column_meta_data::kDataPageOffset, chunk.data_page_offset);
        out.begin_struct_field(column_meta_data::kStatistics);
        if (!column.bytes) {
          // The older fields, for readers that know only them: signed
          // integers order alike in both.
          out.field_binary(statistics::kMax, chunk.max.value);
          out.field_binary(statistics::kMin, chunk.min.value);
        }
        out.field_i64(statistics::kNullCount, 0);
        // The minimum is always present; the maximum is left out when upper_bound_of found no
        // bound.
        if (chunk.max.present) out.field_binary(statistics::kMaxValue, chunk.max.value);
        if (chunk.min.present) out.field_binary(statistics::kMinValue, chunk.min.value);
        if (chunk.max.present) out.field_bool(statistics::kIsMaxValueExact, chunk.max.exact);
        if (chunk.min.present) out.field_bool(statistics::kIsMinValueExact, chunk.min.exact);
        out.end_struct();
        out.end_struct();
        out.end_struct();
      }
      out.field_i64(row_group::kTotalByteSize, group.uncompressed);
      out.field_i64(row_group::kNumRows, group.rows);
      out.field_i64(row_group::kFileOffset, group.offset);
      out.field_i64(row_group::kTotalCompressedSize, group.compressed);
      out.end_struct();
    }
    out.begin_list_field(file_meta_data::kKeyValueMetadata, ThriftWriter::kStruct, 1);
    out.begin_struct_element();
    out.field_binary(key_value::kKey, "writer");
    out.field_binary(key_value::kValue, std::string("varnok ") + VARNOK_VERSION);
    out.end_struct();
    out.field_binary(file_meta_data::kCreatedBy, std::string("varnok version ") + VARNOK_VERSION);
    out.begin_list_field(file_meta_data::kColumnOrders, ThriftWriter::kStruct,
                         static_cast<std::uint32_t>(columns.size()));
    // An empty TypeDefinedOrder per column: min_value and max_value follow each column's type
    // order.
    for (std::size_t k = 0; k < columns.size(); ++k) {
      out.begin_struct_element();
      out.begin_struct_field(column_order::kTypeOrder);
      out.end_struct();
      out.end_struct();
    }
    // Closes the FileMetaData itself.
    out.end_struct();
    return out.bytes();
  }

  bool finish() {
    // start covers a file with no rows; write_group flushes the rows still held.
    if (!start() || !write_group()) return false;
    std::string tail = footer();
    const auto length = static_cast<std::uint32_t>(tail.size());
    // The footer's length follows it, then the magic: a 300-byte footer ends the file with 2C 01
    // 00 00 and PAR1.
    put_le32(length, tail);
    tail.append(kMagic);
    // The bytes held in the writer's buffer reach the file only here.
    return put(tail) && writer.flush();
  }

  // A copy, so the constructor can fill in default columns without touching the caller's layout.
  Layout layout;
  Encoding encoding;
  // A copy whose bounds the constructor raises to at least 1.
  ParquetBounds bounds;
  platform::Files& files;
  // Shared with the writer, the sieve and each reader, so one failure record serves them all.
  archive::Failure& failure;
  std::string output_name;
  std::unique_ptr<char[]> buffers;  // the output's, then the archive's
  archive::Writer writer;
  TextSieve sieve;
#if VARNOK_HAVE_ZSTD
  ZSTD_CCtx* context = nullptr;
#endif
  // Stays false without zstd, so footer names no codec that was not used.
  bool compressing = false;
  std::vector<ColumnBuffer> columns;
  std::vector<GroupMeta> groups;
  // The current archive's name, made UTF-8 once per archive in put_archive.
  std::string archive_value;
  std::string raw_text;
  std::vector<char> flat_text;
  std::string decoded_text;
  // Views scratch or decoded_text; read right after read_text fills it.
  std::string_view text_value;
  FieldForms text_forms = {};
  std::vector<char> scratch;
  std::vector<char> compressed;
  // Reset for each archive, so notes() describes the last one.
  ReportStream::Notes notes;
  std::uint64_t offset = 0;  // bytes written
  bool started = false;
  std::uint32_t group_rows = 0;
  // The bytes of BYTE_ARRAY values in the open group, tested against row_group_bytes.
  std::size_t group_bytes = 0;
  std::uint64_t total_rows = 0;
  std::uint64_t written = 0;
};

// Nothing is written until put_archive or finish calls start.
ParquetStream::ParquetStream(const Encoding& encoding, const Layout& layout, platform::Files& files,
                             platform::FileHandle output, const std::string& output_name,
                             archive::Failure& failure, const ParquetBounds& bounds)
    : state_(
          std::make_unique<State>(encoding, layout, files, output, output_name, failure, bounds)) {}

ParquetStream::~ParquetStream() = default;

bool ParquetStream::put_archive(platform::FileHandle archive, const std::string& archive_name,
                                const std::string& column_name, const Watchers& watchers) {
  State& state = *state_;
  // The magic goes out even when the limit is already reached, so the file is well formed either
  // way.
  if (!state.start()) return false;
  if (full()) return true;
  // The reader takes the second half of buffers; the writer has the first.
  archive::Reader reader(state.files, archive, state.buffers.get() + kStreamBufferSize,
                         kStreamBufferSize, state.failure, archive_name);
  reader.count_progress(watchers.progress);
  reader.survey(watchers.survey);
  state.notes = {};
  state.sieve.start(archive_name);
  // The name as a STRING holds it: UTF-8, each sequence that is not as
  // U+FFFD.
  state.archive_value.clear();
  TextFixes fixes;
  fix_text(column_name, true, Nul::kKeep, state.archive_value, fixes);
  return state.put_entries(reader);
}

bool ParquetStream::full() const {
  return state_->written >= state_->layout.limit;
}

const ReportStream::Notes& ParquetStream::notes() const {
  return state_->notes;
}

// Whether zstd was linked at build time.
bool parquet_zstd_available() {
  return VARNOK_HAVE_ZSTD != 0;
}

// Call after the last put_archive: it writes the open group, the footer and the closing magic,
// then flushes.
bool ParquetStream::finish() {
  return state_->finish();
}

}  // namespace varnok::report

// The archives as one Parquet file (part of the report room, beside the
// text reports of report.hpp): the entries a ReportStream would write as
// JSON Lines, as typed columns that DuckDB, Spark, polars and pandas read.
//
//   report::Layout layout;                      // columns, lossless, since, until, limit
//   layout.columns = report::default_columns(report::Format::kParquet, false);
//   report::ParquetStream stream(encoding, layout, files, output,
//                                "news.parquet", failure);
//   for (each archive) if (!stream.put_archive(in, "a.qrn", "a.qrn")) break;
//   if (!stream.finish()) ...;                  // failure says which file
//
// The file, front to back (the footer last, so standard output takes it):
//
//   "PAR1"
//   row group 1: one column chunk per column, in the layout's order; each
//                chunk data pages (v1) of PLAIN values, a page closed once
//                its values reach kPageBytes, each page compressed alone
//                (zstd, or none)
//   row group 2 ...
//   the footer: FileMetaData in Thrift's compact protocol (thrift_compact.hpp),
//               its length (4 bytes, little-endian), "PAR1"
//
// The columns, all REQUIRED (no nulls, hence no levels in the pages):
//
//   entry     INT32                 its position in its archive, from 1
//   day       INT32                 the archive's day number (0 to 65535)
//   date      INT32, logical DATE   days since 1970-01-01 (day number - 25569)
//   text      BYTE_ARRAY, STRING    the text in UTF-8, decoded as JSON Lines
//                                   decodes it (the encoding's code page,
//                                   utf8 with U+FFFD for what is not UTF-8);
//                                   --encoding raw: plain BYTE_ARRAY, the
//                                   bytes as they are
//   archive   BYTE_ARRAY, STRING    the archive's name as the caller gives it,
//                                   in UTF-8 (a byte sequence that is not
//                                   UTF-8 as U+FFFD)
//   reserved  INT32                 lossless only, after the columns: the
//                                   header's second field
//
// The entries kept are those of JSON Lines: with a text, in the layout's
// days, up to its limit, each CR LF pair of a text a blank; lossless, every
// entry and each text exactly. A NUL byte stays in the string.
//
// Row groups: at most kRowGroupRows rows and about kRowGroupBytes of
// BYTE_ARRAY values (a group closes at the first row that reaches either).
// The values of one row group are held in memory, then written: the texts
// (and archive names) up to kRowGroupBytes and one row's more, 4 bytes a row
// for each integer column, one page compressed, zstd's context; about 72 MiB
// at the peak whatever the archives' size (BENCHMARKS.md).
// Each column chunk has statistics: null_count 0 and min_value, max_value
// (INT32 as 4 bytes little-endian, also in the older min and max fields;
// texts compared as unsigned bytes, a bound longer than kStatisticsBytes cut
// to a shorter one that still bounds: the minimum's prefix, the maximum's
// prefix with its last ASCII byte below 0x7F raised by one, omitted when it
// has none; is_min_value_exact and is_max_value_exact say which).
//
// The footer's key-value metadata: "writer" = "varnok VERSION"; created_by
// "varnok version VERSION".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archive/archive.hpp"
#include "platform/platform.hpp"
#include "report/report.hpp"

namespace varnok::report {

// The bounds of a row group and of a page (see above).
inline constexpr std::uint32_t kRowGroupRows = 65536;
inline constexpr std::size_t kRowGroupBytes = std::size_t{64} << 20;
inline constexpr std::size_t kPageBytes = std::size_t{1} << 20;
inline constexpr std::size_t kStatisticsBytes = 64;

// Whether this build compresses with zstd. The Windows builds do not (Debian
// has no zstd for mingw-w64): there Compression::kZstd writes the pages
// uncompressed, and the footer says so.
bool parquet_zstd_available();

// The day number of 1970-01-01, Parquet's day 0.
inline constexpr std::int32_t kUnixEpochDayNumber = 25569;

// Other bounds for a ParquetStream, for tests that want many row groups
// and pages from a small archive. Edge choice: 0 counts as 1.
struct ParquetBounds {
  std::uint32_t row_group_rows = kRowGroupRows;
  std::size_t row_group_bytes = kRowGroupBytes;
  std::size_t page_bytes = kPageBytes;
};

// A Parquet file from any number of archives, one after another, driven as
// a ReportStream is (report.hpp): put_archive for each, then finish. The
// layout's columns (empty: default_columns(kParquet, false)), lossless,
// since, until, limit and compression count; the CSV dialect's fields are
// not looked at.
class ParquetStream {
 public:
  ParquetStream(const Encoding& encoding, const Layout& layout, platform::Files& files,
                platform::FileHandle output, const std::string& output_name,
                archive::Failure& failure, const ParquetBounds& bounds = {});
  ~ParquetStream();
  ParquetStream(const ParquetStream&) = delete;
  ParquetStream& operator=(const ParquetStream&) = delete;

  // As ReportStream::put_archive: the entries of the archive open at
  // `archive`, its name in a failure `archive_name`, in the archive column
  // `column_name`; false on a failed read or write (recorded in the
  // failure). A row group full on the way is written out.
  bool put_archive(platform::FileHandle archive, const std::string& archive_name,
                   const std::string& column_name, const Watchers& watchers = {});

  // Whether the layout's limit of rows has been reached.
  bool full() const;

  // As ReportStream::notes: the entry of the first text of the archive put
  // last that was not UTF-8 (encoding utf8); kept_nul stays 0 (a NUL byte is
  // a character of a Parquet string, as \u0000 is in JSON).
  const ReportStream::Notes& notes() const;

  // Writes the rows held as the last row group, then the footer. False on a
  // failed write. Edge choice: with no rows at all the file has no row
  // group and the schema all the same.
  bool finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace varnok::report

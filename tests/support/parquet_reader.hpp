// Test support: a small reader of the Parquet files that varnok writes
// (report/parquet.hpp), written from the format's documents apart from the
// writer, so that the tests and the fuzz target see the file as a reader
// does: the footer decoded from Thrift's compact protocol, each column
// chunk's pages decompressed (zstd or none) and their PLAIN values read.
//
//   test::ParquetFile file;
//   const std::string problem = test::read_parquet(bytes, file);
//   // "" and file.columns[k].ints / .bytes, or the first problem found
//
// What it holds the file to, beyond being readable:
//   - "PAR1" at both ends, the footer's length inside the file;
//   - the schema: a root whose num_children is the number of leaves, each
//     leaf REQUIRED, INT32 or BYTE_ARRAY, its name once; a STRING logical
//     type only with the converted type UTF8 on a BYTE_ARRAY, DATE only with
//     DATE on an INT32; a column_orders entry (TYPE_ORDER) per leaf;
//   - num_rows the sum of the row groups' rows; each row group a chunk per
//     leaf in schema order, its path the leaf's name, its type the leaf's;
//     the chunks back to back from the row group's file_offset, the groups
//     back to back from byte 4, the footer right after the last;
//   - each chunk's pages: DATA_PAGE with PLAIN values, their values adding
//     up to num_values (the group's rows), their sizes to the chunk's total
//     sizes (headers included) and the group's, each page's uncompressed
//     size what its values take; every chunk of the file with one codec;
//   - statistics on every chunk: null_count 0; INT32 min_value and max_value
//     (and min and max) the exact smallest and largest value; BYTE_ARRAY
//     min_value at most the smallest value and max_value (when present) at
//     least the largest, compared as unsigned bytes, and equal to it where
//     is_..._exact says so;
//   - the values of a STRING column UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace varnok::test {

struct ParquetColumn {
  std::string name;
  bool bytes = false;   // BYTE_ARRAY, else INT32
  bool string = false;  // the STRING logical type
  bool date = false;    // the DATE logical type
  std::vector<std::int32_t> ints;
  std::vector<std::string> values;  // BYTE_ARRAY
  // Statistics bounds cut short (is_..._exact false) or left out.
  std::size_t inexact_bounds = 0;
};

struct ParquetFile {
  std::vector<ParquetColumn> columns;
  std::int64_t rows = 0;
  std::vector<std::int64_t> group_rows;
  std::int32_t codec = -1;  // 0 none, 6 zstd; -1 without a chunk
  std::size_t pages = 0;
  std::size_t largest_page = 0;  // uncompressed bytes of the largest page
  std::map<std::string, std::string> key_values;
  std::string created_by;
};

// Reads `bytes` into `file`; "" when the file is all of the above, else the
// first thing wrong (`file` then holds what was read before it).
std::string read_parquet(const std::string& bytes, ParquetFile& file);

}  // namespace varnok::test

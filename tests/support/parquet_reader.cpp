// The test reader of Parquet files (see parquet_reader.hpp): a generic
// decoder of Thrift's compact protocol into a tree of values, then the
// file's layout read off that tree.
#include "parquet_reader.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#ifndef VARNOK_HAVE_ZSTD
// Unless the build defines it, zstd support is off, and read_pages then returns a problem for any
// page of codec 6 instead of decoding it.
#define VARNOK_HAVE_ZSTD 0
#endif
#if VARNOK_HAVE_ZSTD
#include <zstd.h>
#endif

namespace varnok::test {
namespace {

// One decoded value: a number (bool, byte, i16, i32, i64), bytes, a list or
// a struct.
struct Value {
  // The compact-protocol type code: a struct read here gets 12, and every bool, whether a struct
  // field or a list element, is stored as type 1 with number 0 or 1.
  int type = 0;
  std::int64_t number = 0;
  std::string bytes;
  std::vector<Value> list;
  // Keyed by Thrift field id; a field id that appears twice reuses the same entry.
  std::map<int, Value> fields;

  // Null when the struct had no field of that id, so callers can tell an absent optional field
  // from one holding zero.
  const Value* field(int id) const {
    const auto found = fields.find(id);
    return found == fields.end() ? nullptr : &found->second;
  }
};

// Reads Thrift compact-protocol bytes in [begin, end) of a string it only refers to, so the string
// must outlive the reader. at() gives the position where decoding stopped, which callers use to
// find a page's body or to check that the footer was used up exactly.
class CompactReader {
 public:
  CompactReader(const std::string& bytes, std::size_t begin, std::size_t end)
      : bytes_(bytes), at_(begin), end_(end) {}

  // A struct from here; false on bytes that are not one.
  bool read_struct(Value& out, int depth = 0) {
    out.type = 12;
    // The depth cap turns deeply nested structs and lists into a failure instead of unbounded
    // recursion.
    if (depth > 32) return false;
    int last = 0;
    for (;;) {
      int byte = 0;
      if (!get(byte)) return false;
      if (byte == 0) return true;
      // Field header: the low nibble is the type and the high nibble is the id's delta from the
      // previous field. For example, 0x15 after field 2 is field 3 of type 5 (i32).
      const int type = byte & 0x0F;
      const int delta = byte >> 4;
      int id = last + delta;
      // A zero delta means the full field id follows as a zigzag varint.
      if (delta == 0) {
        std::int64_t value = 0;
        if (!zigzag(value)) return false;
        id = static_cast<int>(value);
      }
      last = id;
      Value& value = out.fields[id];
      // Inside a struct, a bool's value is the type nibble itself (1 true, 2 false), with no more
      // bytes.
      if (type == 1 || type == 2) {
        value.type = 1;
        value.number = type == 1 ? 1 : 0;
      } else if (!read_value(type, value, depth)) {
        return false;
      }
    }
  }

  std::size_t at() const { return at_; }

 private:
  bool get(int& byte) {
    if (at_ >= end_) return false;
    byte = static_cast<unsigned char>(bytes_[at_++]);
    return true;
  }

  // Seven bits per byte, low group first, high bit set on every byte but the last. For example,
  // 0xAC 0x02 gives 0x2C | (2 << 7) = 300. An eleventh continuation byte fails.
  bool varint(std::uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      int byte = 0;
      if (!get(byte)) return false;
      value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return true;
    }
    return false;
  }

  bool zigzag(std::int64_t& value) {
    std::uint64_t raw = 0;
    if (!varint(raw)) return false;
    // Zigzag maps raw 0, 1, 2, 3, 4 to 0, -1, 1, -2, 2: the low bit picks the sign and the
    // remaining bits hold the magnitude.
    value = static_cast<std::int64_t>(raw >> 1) ^ -static_cast<std::int64_t>(raw & 1);
    return true;
  }

  bool read_value(int type, Value& value, int depth) {
    value.type = type;
    switch (type) {
      // List bools arrive here with element code 2 already mapped to 1; a byte of 1 is true and
      // any other byte is false. Type 3 is a signed byte.
      case 1:  // a bool inside a list: one byte
      case 3: {
        int byte = 0;
        if (!get(byte)) return false;
        value.number = type == 1 ? (byte == 1) : static_cast<signed char>(byte);
        return true;
      }
      // i16, i32 and i64 are all zigzag varints, kept in number.
      case 4:
      case 5:
      case 6:
        return zigzag(value.number);
      // A double's eight bytes are skipped and its value is not kept.
      case 7:
        if (end_ - at_ < 8) return false;
        at_ += 8;
        return true;
      // Binary: a varint length, then that many bytes. A length beyond the remaining input fails
      // before substr runs.
      case 8: {
        std::uint64_t size = 0;
        if (!varint(size) || size > end_ - at_) return false;
        value.bytes = bytes_.substr(at_, static_cast<std::size_t>(size));
        at_ += static_cast<std::size_t>(size);
        return true;
      }
      // List or set header: the size is in the high nibble and the element type in the low nibble.
      // A size nibble of 15 means the real size follows as a varint. For example, 0x35 is three
      // i32 elements.
      case 9:
      case 10: {
        int header = 0;
        if (!get(header)) return false;
        std::uint64_t size = static_cast<unsigned>(header) >> 4;
        const int element = header & 0x0F;
        if (size == 15 && !varint(size)) return false;
        // Checking the count against the remaining bytes before resize bounds the allocation that
        // a corrupt count could request.
        if (size > end_ - at_) return false;  // every element takes a byte at least
        value.list.resize(static_cast<std::size_t>(size));
        for (Value& each : value.list) {
          if (element == 12 ? !read_struct(each, depth + 1)
                            : !read_value(element == 2 ? 1 : element, each, depth + 1)) {
            return false;
          }
        }
        return true;
      }
      case 12:
        return read_struct(value, depth + 1);
      // Maps (type 11) and any unknown code fail the whole read.
      default:  // maps are in no structure read here
        return false;
    }
  }

  const std::string& bytes_;
  std::size_t at_;
  std::size_t end_;
};

// Little-endian 32-bit read. The loop starts at k = 3 so that byte at+3 ends up highest; for
// example, 01 00 00 00 gives 1. The caller must ensure at + 4 <= size.
std::uint32_t le32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int k = 3; k >= 0; --k) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(k)]);
  }
  return value;
}

// Empty for an absent field. Comparing the optional with a number (such as != 0) is then true, so
// a missing field fails every check written that way.
std::optional<std::int64_t> number(const Value& parent, int id) {
  const Value* value = parent.field(id);
  if (value == nullptr) return std::nullopt;
  return value->number;
}

// Accepts only well-formed UTF-8: lead bytes C2–DF, E0–EF or F0–F4 followed by continuation bytes,
// with no overlong forms, no surrogates and nothing above 10FFFF. For example, C0 80 fails at the
// lead byte, and E0 80 80 decodes to 0, below 0x800, and fails.
bool utf8(const std::string& text) {
  std::size_t k = 0;
  while (k < text.size()) {
    const auto lead = static_cast<unsigned char>(text[k]);
    std::size_t length = 1;
    std::uint32_t code = lead;
    if (lead >= 0x80) {
      if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
      } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
      } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
      } else {
        return false;
      }
      if (k + length > text.size()) return false;
      for (std::size_t m = 1; m < length; ++m) {
        const auto follower = static_cast<unsigned char>(text[k + m]);
        if ((follower & 0xC0) != 0x80) return false;
        code = (code << 6) | (follower & 0x3F);
      }
      // The smallest code point each length may carry; anything below it is an overlong encoding.
      const std::uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
      if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    }
    k += length;
  }
  return true;
}

// The four little-endian bytes that PLAIN and the statistics use for an INT32; for example, -1
// gives FF FF FF FF.
std::string encoded(std::int32_t value) {
  std::string out(4, '\0');
  for (std::size_t k = 0; k < 4; ++k) {
    out[k] = static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * k)) & 0xFF);
  }
  return out;
}

// Unsigned byte order (std::string's compare is unsigned for char).
bool less(const std::string& a, const std::string& b) {
  return a.compare(b) < 0;
}

// The pages of one chunk, appended to `column`; "" or the problem.
std::string read_pages(const std::string& bytes, std::size_t begin, std::size_t end,
                       std::int32_t codec, ParquetColumn& column, ParquetFile& file,
                       std::int64_t& values, std::int64_t& uncompressed) {
  // Each header is parsed by a fresh reader bounded at the chunk's end, and the page body starts
  // where that reader stopped.
  std::size_t at = begin;
  while (at < end) {
    CompactReader reader(bytes, at, end);
    Value header;
    if (!reader.read_struct(header)) return "a page header is not Thrift";
    // Field 1 is the page type (0 required), fields 2 and 3 are the uncompressed and stored sizes,
    // and field 5 is the data page header.
    if (number(header, 1) != 0) return "a page is no DATA_PAGE";
    const std::optional<std::int64_t> plain_size = number(header, 2);
    const std::optional<std::int64_t> stored_size = number(header, 3);
    const Value* data_header = header.field(5);
    if (!plain_size || !stored_size || data_header == nullptr || *plain_size < 0 ||
        *stored_size < 0) {
      return "a page header lacks its sizes or its data page header";
    }
    if (number(*data_header, 2) != 0) return "a page is not PLAIN";
    const std::optional<std::int64_t> count = number(*data_header, 1);
    if (!count || *count <= 0) return "a page has no values";
    const std::size_t body = reader.at();
    // The stored size is compared as unsigned against what remains of the chunk, so no page body
    // reaches past the chunk.
    if (static_cast<std::uint64_t>(*stored_size) > end - body) return "a page runs past its chunk";
    std::string plain;
    if (codec == 6) {
#if VARNOK_HAVE_ZSTD
      // The output buffer is sized to the header's uncompressed size, and decompression must fill
      // it exactly.
      plain.resize(static_cast<std::size_t>(*plain_size));
      const std::size_t size = ZSTD_decompress(plain.data(), plain.size(), bytes.data() + body,
                                               static_cast<std::size_t>(*stored_size));
      if (ZSTD_isError(size) != 0 || size != plain.size()) {
        return "a page does not decompress to its size";
      }
#else
      return "a zstd page, and no zstd in this build";
#endif
    } else {
      // Without compression, the stored and uncompressed sizes must be equal.
      if (*stored_size != *plain_size) return "an uncompressed page has two sizes";
      plain = bytes.substr(body, static_cast<std::size_t>(*stored_size));
    }
    // PLAIN decoding: an INT32 is 4 little-endian bytes; a BYTE_ARRAY is a 4-byte little-endian
    // length followed by that many bytes, so "ab" is 02 00 00 00 61 62. position never exceeds
    // plain.size(), so the subtractions below cannot wrap.
    std::size_t position = 0;
    for (std::int64_t k = 0; k < *count; ++k) {
      if (plain.size() - position < 4) return "a page's values run past it";
      const std::uint32_t word = le32(plain, position);
      position += 4;
      if (!column.bytes) {
        column.ints.push_back(static_cast<std::int32_t>(word));
        continue;
      }
      if (plain.size() - position < word) return "a page's text runs past it";
      column.values.push_back(plain.substr(position, word));
      position += word;
    }
    // The page must hold exactly its count of values, with no bytes left over.
    if (position != plain.size()) return "a page holds more than its values";
    file.pages += 1;
    file.largest_page = std::max(file.largest_page, plain.size());
    values += *count;
    // Adds the header bytes (body - at) plus the uncompressed body, since the chunk's total sizes
    // include headers. For example, a 20-byte header with 100 plain bytes adds 120.
    uncompressed += static_cast<std::int64_t>(body - at) + *plain_size;
    // The next header starts right after the stored body.
    at = body + static_cast<std::size_t>(*stored_size);
  }
  return "";
}

// Checks only the values from `first` on, which are the ones this chunk appended. Field 3 is
// null_count. For INT32, min_value and max_value (fields 6 and 5) and min and max (fields 2 and 1)
// must all equal the encoded extremes.
std::string check_statistics(const Value& statistics, const ParquetColumn& column,
                             std::size_t first, std::size_t& inexact) {
  if (number(statistics, 3) != 0) return "a null_count is not 0";
  const Value* max_value = statistics.field(5);
  const Value* min_value = statistics.field(6);
  if (min_value == nullptr) return "a chunk has no min_value";
  if (!column.bytes) {
    // The range is not empty here: read_parquet calls this only after the chunk's value count has
    // matched its group's positive row count.
    const auto [low, high] =
        std::minmax_element(column.ints.begin() + static_cast<long>(first), column.ints.end());
    const Value* max = statistics.field(1);
    const Value* min = statistics.field(2);
    if (max_value == nullptr || max_value->bytes != encoded(*high) ||
        min_value->bytes != encoded(*low) || max == nullptr || max->bytes != encoded(*high) ||
        min == nullptr || min->bytes != encoded(*low)) {
      return "an INT32 chunk's bounds are not its smallest and largest value";
    }
    return "";
  }
  const auto begin = column.values.begin() + static_cast<long>(first);
  const std::string& low = *std::min_element(begin, column.values.end(), less);
  const std::string& high = *std::max_element(begin, column.values.end(), less);
  // is_min_value_exact and is_max_value_exact are fields 8 and 7; when one is absent, its bound is
  // treated as inexact.
  const bool min_exact = number(statistics, 8).value_or(0) != 0;
  const bool max_exact = number(statistics, 7).value_or(0) != 0;
  // For example, with texts "b" and "c", an inexact min_value "a" passes, while "bb" fails because
  // "b" sorts before "bb".
  if (less(low, min_value->bytes) || (min_exact && min_value->bytes != low)) {
    return "a chunk's min_value does not bound its texts";
  }
  // Each bound that is inexact or absent adds one to `inexact`.
  if (!min_exact) ++inexact;
  if (max_value == nullptr) {
    ++inexact;
    return "";
  }
  if (less(max_value->bytes, high) || (max_exact && max_value->bytes != high)) {
    return "a chunk's max_value does not bound its texts";
  }
  if (!max_exact) ++inexact;
  // Reached only when max_value is present.
  if (column.string && (!utf8(min_value->bytes) || !utf8(max_value->bytes))) {
    return "a STRING chunk's bounds are not UTF-8";
  }
  return "";
}

// The schema (field 2) is a flat list: the root first, then the leaves. The root's num_children
// (field 5) must equal the leaf count, which rules out nested groups. Each leaf needs a name
// (field 4), repetition 0 (field 3) and physical type 1 or 6 (field 1).
std::string read_schema(const Value& footer, ParquetFile& file) {
  const Value* schema = footer.field(2);
  if (schema == nullptr || schema->list.empty()) return "no schema";
  const Value& root = schema->list[0];
  if (number(root, 5) != static_cast<std::int64_t>(schema->list.size() - 1)) {
    return "the root's num_children is not the number of leaves";
  }
  for (std::size_t k = 1; k < schema->list.size(); ++k) {
    const Value& leaf = schema->list[k];
    ParquetColumn column;
    const Value* name = leaf.field(4);
    if (name == nullptr) return "a leaf has no name";
    column.name = name->bytes;
    for (const ParquetColumn& other : file.columns) {
      if (other.name == column.name) return "two leaves are named " + column.name;
    }
    if (number(leaf, 3) != 0) return column.name + " is not REQUIRED";
    const std::optional<std::int64_t> type = number(leaf, 1);
    if (type != 1 && type != 6) return column.name + " is neither INT32 nor BYTE_ARRAY";
    column.bytes = type == 6;
    const Value* logical = leaf.field(10);
    const std::optional<std::int64_t> converted = number(leaf, 6);
    // In the logical type, member 1 is STRING and member 6 is DATE. The converted type (field 6)
    // must be 0 exactly when the leaf is STRING and 6 exactly when it is DATE; an absent converted
    // type matches neither.
    column.string = logical != nullptr && logical->field(1) != nullptr;
    column.date = logical != nullptr && logical->field(6) != nullptr;
    if (column.string != (converted == 0) || (column.string && !column.bytes)) {
      return column.name + ": STRING without UTF8 on a BYTE_ARRAY";
    }
    if (column.date != (converted == 6) || (column.date && column.bytes)) {
      return column.name + ": DATE without DATE on an INT32";
    }
    file.columns.push_back(std::move(column));
  }
  // column_orders (field 7) must have one entry per leaf, each with member 1 set.
  const Value* orders = footer.field(7);
  if (orders == nullptr || orders->list.size() != file.columns.size()) {
    return "column_orders is not one per leaf";
  }
  for (const Value& order : orders->list) {
    if (order.field(1) == nullptr) return "a column order is not TYPE_ORDER";
  }
  return "";
}

}  // namespace

// Resets `file`, so that on failure it holds only what this call read.
std::string read_parquet(const std::string& bytes, ParquetFile& file) {
  file = {};
  if (bytes.size() < 12 || bytes.compare(0, 4, "PAR1") != 0 ||
      bytes.compare(bytes.size() - 4, 4, "PAR1") != 0) {
    return "no PAR1 at both ends";
  }
  // The footer length is the little-endian word just before the trailing magic.
  const std::size_t footer_size = le32(bytes, bytes.size() - 8);
  // The bound keeps the footer after the leading "PAR1"; for example, a 100-byte file allows at
  // most 88 footer bytes, starting at byte 4 or later.
  if (footer_size > bytes.size() - 12) return "the footer's length is past the file";
  const std::size_t footer_start = bytes.size() - 8 - footer_size;
  CompactReader reader(bytes, footer_start, bytes.size() - 8);
  Value footer;
  if (!reader.read_struct(footer) || reader.at() != bytes.size() - 8) {
    return "the footer is not one Thrift struct";
  }
  if (std::string problem = read_schema(footer, file); !problem.empty()) return problem;
  // key_value_metadata (field 5) is optional. A key with no value maps to "", and a repeated key
  // keeps its last value.
  for (const Value& pair :
       footer.field(5) != nullptr ? footer.field(5)->list : std::vector<Value>{}) {
    const Value* key = pair.field(1);
    const Value* value = pair.field(2);
    if (key != nullptr) file.key_values[key->bytes] = value != nullptr ? value->bytes : "";
  }
  if (const Value* created_by = footer.field(6)) file.created_by = created_by->bytes;
  const Value* groups = footer.field(4);
  if (groups == nullptr) return "no row_groups";
  // `offset` is where the next chunk must start: byte 4 after the leading magic, then advanced by
  // each chunk's stored size. Each group's file_offset (field 5) must equal it.
  std::size_t offset = 4;
  std::int64_t rows = 0;
  for (const Value& group : groups->list) {
    const std::optional<std::int64_t> group_rows = number(group, 3);
    const Value* chunks = group.field(1);
    if (!group_rows || *group_rows <= 0 || chunks == nullptr) return "a row group lacks its rows";
    if (chunks->list.size() != file.columns.size()) return "a row group is not a chunk per leaf";
    if (number(group, 5) != static_cast<std::int64_t>(offset)) {
      return "a row group's file_offset is not where it starts";
    }
    file.group_rows.push_back(*group_rows);
    rows += *group_rows;
    std::int64_t group_uncompressed = 0;
    std::int64_t group_compressed = 0;
    for (std::size_t k = 0; k < chunks->list.size(); ++k) {
      ParquetColumn& column = file.columns[k];
      const Value* meta = chunks->list[k].field(3);
      if (meta == nullptr) return "a chunk has no meta_data";
      // The chunk's type must be the leaf's: 6 for BYTE_ARRAY, 1 for INT32.
      if (number(*meta, 1) != (column.bytes ? 6 : 1)) return column.name + ": a chunk's type";
      const Value* path = meta->field(3);
      if (path == nullptr || path->list.size() != 1 || path->list[0].bytes != column.name) {
        return column.name + ": a chunk's path";
      }
      const std::optional<std::int64_t> codec = number(*meta, 4);
      // codec is field 4; an absent codec also fails here, so *codec below holds a value.
      // file.codec stays -1 until the first chunk, and every later chunk must match it.
      if (codec != 0 && codec != 6) return "a codec that is neither none nor zstd";
      if (file.codec != -1 && file.codec != codec) return "two codecs in one file";
      file.codec = static_cast<std::int32_t>(*codec);
      const std::optional<std::int64_t> start = number(*meta, 9);
      const std::optional<std::int64_t> compressed = number(*meta, 7);
      // data_page_offset (field 9) must be `offset`, and the stored size (field 7) must fit before
      // the footer. This keeps offset <= footer_start, so the subtraction cannot wrap. For
      // example, with the footer at 500 and offset at 300, the size may be at most 200.
      if (start != static_cast<std::int64_t>(offset) || !compressed || *compressed < 0 ||
          static_cast<std::uint64_t>(*compressed) > footer_start - offset) {
        return column.name + ": a chunk is not where the one before it ends";
      }
      // The number of values the column held before this chunk, so that the statistics and UTF-8
      // checks cover only this chunk's values.
      const std::size_t first = column.bytes ? column.values.size() : column.ints.size();
      std::int64_t values = 0;
      std::int64_t uncompressed = 0;
      if (std::string problem =
              read_pages(bytes, offset, offset + static_cast<std::size_t>(*compressed), file.codec,
                         column, file, values, uncompressed);
          !problem.empty()) {
        return column.name + ": " + problem;
      }
      // The values summed over the pages must equal the group's rows and the chunk's num_values
      // (field 5).
      if (values != *group_rows || number(*meta, 5) != values) {
        return column.name + ": a chunk's values are not its row group's rows";
      }
      // Field 6 must equal the header-inclusive sum that read_pages added up.
      if (number(*meta, 6) != uncompressed) return column.name + ": total_uncompressed_size";
      const Value* statistics = meta->field(12);
      if (statistics == nullptr) return column.name + ": a chunk has no statistics";
      if (std::string problem = check_statistics(*statistics, column, first, column.inexact_bounds);
          !problem.empty()) {
        return column.name + ": " + problem;
      }
      if (column.string) {
        for (std::size_t v = first; v < column.values.size(); ++v) {
          if (!utf8(column.values[v])) return column.name + ": a value is not UTF-8";
        }
      }
      group_uncompressed += uncompressed;
      group_compressed += *compressed;
      offset += static_cast<std::size_t>(*compressed);
    }
    // The group's total_byte_size (field 2) and total_compressed_size (field 6) must equal the
    // sums over its chunks.
    if (number(group, 2) != group_uncompressed || number(group, 6) != group_compressed) {
      return "a row group's total sizes are not its chunks'";
    }
  }
  // The last chunk must end exactly where the footer begins, and num_rows (field 3) must equal the
  // summed group rows.
  if (offset != footer_start) return "the footer does not follow the last row group";
  if (number(footer, 3) != rows) return "num_rows is not the row groups' rows";
  file.rows = rows;
  return "";
}

}  // namespace varnok::test

// Thrift's compact protocol (see thrift_compact.hpp).
#include "report/thrift_compact.hpp"

#include <utility>

namespace varnok::report {

// Seven bits per byte, the low group first, the high bit set on every byte but the last: 300
// (0x12C) gives 0xAC 0x02.
void ThriftWriter::put_varint(std::uint64_t value, std::string& out) {
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
}

std::uint64_t ThriftWriter::zigzag(std::int64_t value) {
  // value >> 63 is all ones for a negative value, so the sign moves to bit 0 and small magnitudes
  // stay short: -1 gives 1, 1 gives 2, -2 gives 3.
  return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}

void ThriftWriter::field_header(std::int16_t id, std::uint8_t type) {
  const int delta = id - last_id_;
  // A delta of zero or below, or above 15, takes the long form: from last id 0, id 20 gives the
  // type byte, then zigzag 40 (0x28).
  if (delta > 0 && delta <= 15) {
    bytes_ += static_cast<char>((delta << 4) | type);
  } else {
    bytes_ += static_cast<char>(type);
    put_varint(zigzag(id), bytes_);
  }
  last_id_ = id;
}

void ThriftWriter::field_i32(std::int16_t id, std::int32_t value) {
  field_header(id, kI32);
  put_varint(zigzag(value), bytes_);
}

void ThriftWriter::field_i64(std::int16_t id, std::int64_t value) {
  field_header(id, kI64);
  put_varint(zigzag(value), bytes_);
}

void ThriftWriter::field_bool(std::int16_t id, bool value) {
  field_header(id, value ? kTrue : kFalse);
}

void ThriftWriter::field_binary(std::int16_t id, std::string_view value) {
  field_header(id, kBinary);
  element_binary(value);
}

void ThriftWriter::begin_struct_field(std::int16_t id) {
  field_header(id, kStruct);
  begin_struct_element();
}

void ThriftWriter::begin_list_field(std::int16_t id, Type element, std::uint32_t size) {
  field_header(id, kList);
  // A size of 15 takes the long form, since a high nibble of 0xF marks it.
  if (size < 15) {
    bytes_ += static_cast<char>((size << 4) | element);
  } else {
    bytes_ += static_cast<char>(0xF0 | element);
    put_varint(size, bytes_);
  }
}

void ThriftWriter::element_i32(std::int32_t value) {
  put_varint(zigzag(value), bytes_);
}

void ThriftWriter::element_binary(std::string_view value) {
  put_varint(value.size(), bytes_);
  bytes_.append(value);
}

void ThriftWriter::begin_struct_element() {
  // The nested struct's ids count from 0; end_struct brings the outer struct's last id back.
  outer_ids_.push_back(last_id_);
  last_id_ = 0;
}

void ThriftWriter::end_struct() {
  bytes_ += '\0';
  if (!outer_ids_.empty()) {
    last_id_ = outer_ids_.back();
    outer_ids_.pop_back();
  } else {
    last_id_ = 0;
  }
}

std::string ThriftWriter::take() {
  std::string bytes = std::move(bytes_);
  // A moved-from string is left in a valid but unspecified state, so clear() makes it empty.
  bytes_.clear();
  last_id_ = 0;
  outer_ids_.clear();
  return bytes;
}

}  // namespace varnok::report

// Thrift's compact protocol, the encoding of a Parquet file's footer and page
// headers: structs of numbered fields written front to back into a string.
//
//   ThriftWriter out;
//   out.field_i32(1, 7);            // field 1, an i32 of 7
//   out.begin_struct_field(5);      // field 5, a struct
//   out.field_binary(1, "name");    //   its field 1
//   out.end_struct();               // the nested struct's stop byte
//   out.end_struct();               // the outer struct's stop byte
//   out.bytes();                    // 0x15 0x0E 0x4C 0x18 0x04 'n' 'a' 'm' 'e' 0x00 0x00
//
// The wire form:
//   a field header    one byte (id delta << 4 | type) when the id is 1 to 15
//                     above the last id of its struct, else the type byte and
//                     the id as a zigzag varint
//   i16, i32, i64     a zigzag varint (LEB128 of (n << 1) ^ (n >> 63))
//   binary, string    its length as a varint, then its bytes
//   bool (a field)    no value: the type says it (1 true, 2 false)
//   list              one byte (size << 4 | element type) for fewer than 15
//                     elements, else 0xF0 | element type and the size as a
//                     varint; then the elements without field headers
//   struct            its fields, then a stop byte 0
//
// Edge choice: the writer checks nothing (a field id out of order, a
// struct left open); the caller lays the structs out. Ids are 1 to 32767.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnok::report {

class ThriftWriter {
 public:
  // The compact protocol's type codes.
  enum Type : std::uint8_t {
    kTrue = 1,
    kFalse = 2,
    kByte = 3,
    kI16 = 4,
    kI32 = 5,
    kI64 = 6,
    kDouble = 7,
    kBinary = 8,
    kList = 9,
    kSet = 10,
    kMap = 11,
    kStruct = 12,
  };

  // Fields of the struct under way.
  void field_i32(std::int16_t id, std::int32_t value);
  void field_i64(std::int16_t id, std::int64_t value);
  void field_bool(std::int16_t id, bool value);
  void field_binary(std::int16_t id, std::string_view value);
  // A struct field: its fields follow, then end_struct.
  void begin_struct_field(std::int16_t id);
  // A list field of `size` elements of `element` type, which follow as
  // element_i32, element_binary or begin_struct_element.
  void begin_list_field(std::int16_t id, Type element, std::uint32_t size);

  // List elements.
  void element_i32(std::int32_t value);
  void element_binary(std::string_view value);
  // A struct element: its fields follow, then end_struct.
  void begin_struct_element();

  // Ends the struct under way (the outermost one too): its stop byte.
  void end_struct();

  const std::string& bytes() const { return bytes_; }
  // Hands the bytes over and starts afresh.
  std::string take();

  // The unsigned varint and the zigzag form, for whoever needs them alone.
  static void put_varint(std::uint64_t value, std::string& out);
  static std::uint64_t zigzag(std::int64_t value);

 private:
  void field_header(std::int16_t id, std::uint8_t type);

  std::string bytes_;
  std::int16_t last_id_ = 0;
  std::vector<std::int16_t> outer_ids_;  // the last ids of the structs around
};

}  // namespace varnok::report

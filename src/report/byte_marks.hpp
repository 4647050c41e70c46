// Eight bytes at a time: finding given bytes in a 64-bit word without a
// branch per byte, for the scans over texts (JSON strings, CSV fields).
//
//   std::uint64_t word;
//   std::memcpy(&word, text, 8);
//   if (marks_of(word, '"') | marks_below(word, 0x20)) { ... one is here ... }
//
// Edge choice: the marks are exact for "some byte of the word matches", and
// the lowest mark is always a real match; a borrow may also mark bytes above
// a match (never below), so a caller that wants every match goes byte by byte
// from the first. On a little-endian machine the first byte in memory is the
// lowest: its place is std::countr_zero(marks) / 8.
#pragma once

#include <cstdint>

namespace varnok::report {

inline constexpr std::uint64_t kEachByte = 0x0101'0101'0101'0101;
inline constexpr std::uint64_t kTopOfEachByte = 0x8080'8080'8080'8080;

// The top bit of each byte of `word` below `limit` (at most 0x80), and
// perhaps of bytes above the first such.
constexpr std::uint64_t marks_below(std::uint64_t word, unsigned char limit) {
  return (word - kEachByte * limit) & ~word & kTopOfEachByte;
}

// The top bit of each byte of `word` equal to `byte`, and perhaps of bytes
// above the first such.
constexpr std::uint64_t marks_of(std::uint64_t word, unsigned char byte) {
  return marks_below(word ^ (kEachByte * byte), 1);
}

static_assert(marks_of(0x6867'6665'6463'6261, 'c') == 0x0000'0000'0080'0000);
static_assert(marks_of(0x6867'6665'6463'6261, 'z') == 0);
static_assert(marks_below(0xFFFF'FFFF'FFFF'FF20, 0x20) == 0);
static_assert(marks_below(0x4141'4141'4141'1F41, 0x20) == 0x0000'0000'0000'8000);

}  // namespace varnok::report

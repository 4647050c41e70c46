// Length, comparison, sub-texts, fields, search, replace, lower-casing and
// constant lists. Every operation works on the bytes as they are,
// 0 included, and computes positions in 64 bits so that no argument overflows.
#include <array>
#include <cstdint>
#include <limits>

#include "text/text.hpp"

namespace varnok {
namespace {

// The cap for lengths and positions that are returned as 32-bit results. TEXTLENGTH and FINDANY
// clamp to it, so their results never wrap negative.
constexpr std::int64_t kMaxLength = std::numeric_limits<std::int32_t>::max();

std::int64_t length_of(std::string_view text) noexcept {
  return static_cast<std::int64_t>(text.size());
}

// The lower-casing table: every byte not listed maps to itself.
constexpr std::array<unsigned char, 256> make_lower_table() {
  std::array<unsigned char, 256> table{};
  // Every entry starts as the identity, so only the entries changed below differ from their byte.
  for (unsigned code = 0; code < 256; ++code) table[code] = static_cast<unsigned char>(code);
  // Adding 0x20 maps 'A' (0x41) to 'a' (0x61). No other ASCII byte changes.
  for (unsigned code = 'A'; code <= 'Z'; ++code)
    table[code] = static_cast<unsigned char>(code + 0x20);
  // A few bytes above 0x7F are also remapped. Every other high byte keeps its identity entry.
  table[0x80] = 0x87;
  table[0x8E] = 0x84;
  table[0x8F] = 0x86;
  table[0x90] = 0x82;
  table[0x99] = 0x94;
  table[0x9A] = 0x81;
  table[0xA5] = 0xA4;
  return table;
}

// The table is built at compile time, so LOWERTEXT does one table lookup per byte.
constexpr std::array<unsigned char, 256> kLowerTable = make_lower_table();

}  // namespace

std::int32_t TEXTLENGTH(std::string_view text) noexcept {
  const std::int64_t length = length_of(text);
  // A text longer than 2147483647 bytes reports 2147483647 instead of a truncated, possibly
  // negative, length.
  return static_cast<std::int32_t>(length > kMaxLength ? kMaxLength : length);
}

bool SAMETEXT(std::string_view a, std::string_view b) noexcept {
  // The comparison is byte for byte and case-sensitive, and zero bytes count. Texts of different
  // lengths never compare equal.
  return a == b;
}

std::string MIDTEXT(std::string_view text, std::int32_t start, std::int32_t count) {
  if (count < 1) return {};
  // The window of positions start .. start + count - 1, cut to 1 .. length.
  std::int64_t first = start;
  // This is computed in 64 bits because start 2147483647 with count 10 would overflow 32 bits. For
  // example, "abcdef" with start 0 and count 3 gives first 1 and last 2, which is "ab".
  std::int64_t last = static_cast<std::int64_t>(start) + count - 1;
  if (first < 1) first = 1;
  if (last > length_of(text)) last = length_of(text);
  // A window that lies wholly before position 1 or after the end gives an empty text.
  if (first > last) return {};
  return std::string(
      text.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1)));
}

std::string RIGHTTEXT(std::string_view text, std::int32_t count) {
  if (count <= 0) return {};
  // A count at or above the length returns the whole text. This also keeps size minus count from
  // going below zero.
  if (static_cast<std::int64_t>(count) >= length_of(text)) return std::string(text);
  return std::string(text.substr(text.size() - static_cast<std::size_t>(count)));
}

std::string BLANKTEXT(std::int32_t count) {
  if (count <= 0) return {};
  return std::string(static_cast<std::size_t>(count), ' ');
}

std::string CHARTEXT(std::int32_t code) {
  // Only the low 8 bits are kept: 321 (0x141) gives 0x41, and -1 gives 0xFF.
  return std::string(1, static_cast<char>(static_cast<unsigned char>(code & 0xFF)));
}

std::string FIELDTEXT(std::string_view text, std::string_view delimiter, std::int32_t field) {
  if (field < 1) return {};
  // With an empty delimiter the whole text is field 1 and no other field exists.
  if (delimiter.empty()) return field == 1 ? std::string(text) : std::string();
  std::size_t begin = 0;
  // The loop skips field - 1 delimiters. For "a,b,c" with "," and field 2, the hit at 1 moves
  // begin to 2, and the next hit at 3 gives "b". Field 4 finds no third delimiter and returns
  // empty.
  for (std::int32_t number = 1; number < field; ++number) {
    const std::size_t hit = text.find(delimiter, begin);
    if (hit == std::string_view::npos) return {};
    begin = hit + delimiter.size();
  }
  const std::size_t hit = text.find(delimiter, begin);
  // The last field runs to the end of the text.
  return std::string(
      text.substr(begin, hit == std::string_view::npos ? std::string_view::npos : hit - begin));
}

std::int32_t FINDANY(std::int32_t start, std::string_view text, std::string_view set) noexcept {
  if (set.empty() || text.empty()) return 0;
  // A start below 1 counts as 1. The result is a 1-based position, or 0 when nothing is found.
  const std::int64_t first = start < 1 ? 1 : start;
  if (first > length_of(text)) return 0;
  std::array<bool, 256> member{};
  for (const char byte : set) member[static_cast<unsigned char>(byte)] = true;
  // The text is cut to kMaxLength bytes so that index + 1 always fits the 32-bit result.
  if (length_of(text) > kMaxLength) text = text.substr(0, static_cast<std::size_t>(kMaxLength));
  for (std::size_t index = static_cast<std::size_t>(first - 1); index < text.size(); ++index) {
    if (member[static_cast<unsigned char>(text[index])]) {
      return static_cast<std::int32_t>(index + 1);
    }
  }
  return 0;
}

std::string REPLACEALL(std::string_view pattern, std::string_view replacement,
                       std::string_view text) {
  if (pattern.empty() || text.empty() || pattern.size() > text.size()) return std::string(text);
  // Count the matches first, so that the result is allocated once at its size.
  std::size_t matches = 0;
  // Matches do not overlap, because each search resumes after the previous match: "aaa" holds one
  // "aa".
  for (std::size_t hit = text.find(pattern); hit != std::string_view::npos;
       hit = text.find(pattern, hit + pattern.size())) {
    ++matches;
  }
  if (matches == 0) return std::string(text);
  std::string result;
  // This is the exact result size. For example, 10 bytes with 2 matches of a 3-byte pattern and a
  // 1-byte replacement gives 10 - 6 + 2 = 6.
  result.reserve(text.size() - matches * pattern.size() + matches * replacement.size());
  std::size_t begin = 0;
  for (std::size_t hit = text.find(pattern); hit != std::string_view::npos;
       hit = text.find(pattern, begin)) {
    result.append(text.substr(begin, hit - begin));
    result.append(replacement);
    begin = hit + pattern.size();
  }
  // This appends the text after the last match, or nothing when the match ends the text.
  result.append(text.substr(begin));
  return result;
}

std::string LOWERTEXT(std::string_view text) {
  std::string result(text);
  for (char& byte : result) {
    byte = static_cast<char>(kLowerTable[static_cast<unsigned char>(byte)]);
  }
  return result;
}

std::string LISTITEM(std::int32_t item, ConstantList list) {
  // Items are 1-based. Item 0, a negative item or one beyond the list size gives an empty text.
  if (item < 1 || static_cast<std::size_t>(item) > list.size()) return {};
  return std::string(list[static_cast<std::size_t>(item) - 1]);
}

}  // namespace varnok

// Decoding and encoding between the code pages and UTF-8.
#include "code_pages/code_pages.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace varnok {
namespace {

// A character of a page's upper half and its byte, for the search from a
// character back to its byte.
struct ByteOf {
  char32_t character;
  unsigned char byte;
};

// The upper half of a page sorted by character (a stable insertion sort, so
// that of two bytes with the same character the lower one comes first, as a
// search from 0x80 up would find it).
constexpr std::array<ByteOf, 128> bytes_by_character(const std::array<char32_t, 128>& upper) {
  std::array<ByteOf, 128> table{};
  for (std::size_t index = 0; index < upper.size(); ++index) {
    ByteOf entry{upper[index], static_cast<unsigned char>(0x80 + index)};
    std::size_t place = index;
    for (; place > 0 && table[place - 1].character > entry.character; --place) {
      table[place] = table[place - 1];
    }
    table[place] = entry;
  }
  return table;
}

constexpr std::array<ByteOf, 128> kCp437Bytes = bytes_by_character(code_page_tables::kCp437);
constexpr std::array<ByteOf, 128> kCp1252Bytes = bytes_by_character(code_page_tables::kCp1252);

// Every byte of the upper half is found again from its character.
constexpr bool finds_every_byte(const std::array<char32_t, 128>& upper,
                                const std::array<ByteOf, 128>& table) {
  for (std::size_t index = 0; index < upper.size(); ++index) {
    std::size_t place = 0;
    while (table[place].character < upper[index]) ++place;
    if (table[place].byte != 0x80 + index) return false;
  }
  return true;
}
static_assert(finds_every_byte(code_page_tables::kCp437, kCp437Bytes));
static_assert(finds_every_byte(code_page_tables::kCp1252, kCp1252Bytes));

// From byte 0xA0 on, code page 1252 is Latin-1: each byte is its character.
constexpr char32_t kCp1252LatinFrom = 0xA0;
constexpr bool latin1_from(const std::array<char32_t, 128>& upper, char32_t from) {
  for (std::size_t index = from - 0x80; index < upper.size(); ++index) {
    if (upper[index] != 0x80 + index) return false;
  }
  return true;
}
static_assert(latin1_from(code_page_tables::kCp1252, kCp1252LatinFrom));

// The top bit of each of eight bytes: set in a byte above 0x7F.
constexpr std::uint64_t kHighBits = 0x8080'8080'8080'8080;

}  // namespace

std::size_t ascii_run(std::string_view text, std::size_t offset) {
  const std::size_t size = text.size();
  std::size_t end = offset;
  for (std::uint64_t word = 0; size - end >= sizeof word; end += sizeof word) {
    std::memcpy(&word, text.data() + end, sizeof word);
    if (const std::uint64_t high = word & kHighBits; high != 0) {
      // On a little-endian machine the first byte is the lowest: the run
      // ends at the lowest high bit's byte.
      if constexpr (std::endian::native == std::endian::little) {
        return end + static_cast<std::size_t>(std::countr_zero(high)) / 8;
      }
      break;
    }
  }
  while (end < size && static_cast<unsigned char>(text[end]) < 0x80) ++end;
  return end;
}

void append_utf8(CodePage page, std::string_view bytes, std::string& out) {
  const auto& forms = utf8_forms(page);
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    // ASCII is the same in every page and in UTF-8: a run of it goes over
    // whole.
    const std::size_t end = ascii_run(bytes, offset);
    out.append(bytes.data() + offset, end - offset);
    for (offset = end; offset < bytes.size() && static_cast<unsigned char>(bytes[offset]) >= 0x80;
         ++offset) {
      const auto& form = forms[static_cast<unsigned char>(bytes[offset])];
      out.append(form.bytes, form.length);
    }
  }
}

bool byte_of(CodePage page, char32_t character, unsigned char& byte) {
  if (character < 0x80 || (page == CodePage::kLatin1 && character < 0x100)) {
    byte = static_cast<unsigned char>(character);
    return true;
  }
  if (page == CodePage::kLatin1) return false;
  if (page == CodePage::kCp1252 && character >= kCp1252LatinFrom && character < 0x100) {
    byte = static_cast<unsigned char>(character);
    return true;
  }
  const auto& table = page == CodePage::kCp437 ? kCp437Bytes : kCp1252Bytes;
  const auto* const found = std::lower_bound(
      table.begin(), table.end(), character,
      [](const ByteOf& entry, char32_t wanted) { return entry.character < wanted; });
  if (found == table.end() || found->character != character) return false;
  byte = found->byte;
  return true;
}

bool read_utf8_character(std::string_view text, std::size_t offset, char32_t& character,
                         std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[offset]);
  if (lead < 0x80) {
    character = lead;
    length = 1;
    return true;
  }
  char32_t smallest;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    character = lead & 0x1F;
    smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    character = lead & 0x0F;
    smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    character = lead & 0x07;
    smallest = 0x10000;
  } else {
    return false;
  }
  if (text.size() - offset < length) return false;
  for (std::size_t k = 1; k < length; ++k) {
    const auto follower = static_cast<unsigned char>(text[offset + k]);
    if ((follower & 0xC0) != 0x80) return false;
    character = (character << 6) | (follower & 0x3F);
  }
  return character >= smallest && character <= 0x10FFFF &&
         !(character >= 0xD800 && character <= 0xDFFF);
}

bool from_utf8(CodePage page, std::string_view text, std::string& out, std::size_t& bad_offset) {
  // A character never has fewer UTF-8 bytes than bytes in a code page: the
  // room for the whole text is made once and cut to what was written.
  const std::size_t start = out.size();
  out.resize(start + text.size());
  char* const written = out.data() + start;
  std::size_t count = 0;
  const std::size_t size = text.size();
  std::size_t offset = 0;
  bool encoded = true;
  while (offset < size) {
    // A run of ASCII goes over as it is.
    const std::size_t end = ascii_run(text, offset);
    std::memcpy(written + count, text.data() + offset, end - offset);
    count += end - offset;
    offset = end;
    if (offset == size) break;
    char32_t character;
    std::size_t length;
    unsigned char byte;
    const auto lead = static_cast<unsigned char>(text[offset]);
    const auto follower = offset + 1 < size ? static_cast<unsigned char>(text[offset + 1]) : 0;
    if (lead >= 0xC2 && lead <= 0xDF && (follower & 0xC0) == 0x80) {
      // Two bytes, U+0080 to U+07FF: the accented letters, read here at once.
      character = static_cast<char32_t>((lead & 0x1F) << 6 | (follower & 0x3F));
      length = 2;
    } else if (!read_utf8_character(text, offset, character, length)) {
      character = 0x110000;  // no character: stops below
    }
    if (character > 0x10FFFF || !byte_of(page, character, byte)) {
      bad_offset = offset;
      encoded = false;
      break;
    }
    written[count++] = static_cast<char>(byte);
    offset += length;
  }
  out.resize(start + count);
  return encoded;
}

}  // namespace varnok

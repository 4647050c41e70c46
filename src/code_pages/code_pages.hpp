// The single-byte code pages that archive texts come in, and UTF-8: the
// characters of bytes 0x80 to 0xFF as constant tables (bytes below 0x80 are
// ASCII in all three), decoding to UTF-8 and encoding from it.
//
//   std::string utf8;
//   append_utf8(CodePage::kCp437, "caf\x82", utf8);                  // "café"
//   std::string bytes; std::size_t bad;
//   from_utf8(CodePage::kCp1252, "\xE2\x82\xAC 5", bytes, bad);     // "\x80 5"
//
// Edge choice: the five bytes that code page 1252 leaves unassigned (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) decode to the C1 control characters of the same
// number (U+0081 ...), and those characters encode back to them, so every
// byte survives a trip through UTF-8 and back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace varnok {

enum class CodePage {
  kCp437,   // the IBM PC's code page: accents, box drawing, Greek and maths
  kCp1252,  // Windows Western European: Latin-1 with printable 0x80 to 0x9F
  kLatin1,  // ISO 8859-1: byte n is the character U+00nn
};

namespace code_page_tables {

// The characters of bytes 0x80 to 0xFF, row by row as the comments number them.
inline constexpr std::array<char32_t, 128> kCp437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

inline constexpr std::array<char32_t, 128> kCp1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // B8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  // C0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // C8
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  // D0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  // D8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  // E0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // E8
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  // F0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  // F8
};

// The UTF-8 form of one byte's character: one to three bytes (every
// character of the three code pages lies below U+10000).
struct Utf8Form {
  std::uint8_t length;
  char bytes[3];
};

constexpr Utf8Form utf8_form(char32_t character) {
  if (character < 0x80) return {1, {static_cast<char>(character), 0, 0}};
  if (character < 0x800) {
    return {2,
            {static_cast<char>(0xC0 | (character >> 6)),
             static_cast<char>(0x80 | (character & 0x3F)), 0}};
  }
  return {3,
          {static_cast<char>(0xE0 | (character >> 12)),
           static_cast<char>(0x80 | ((character >> 6) & 0x3F)),
           static_cast<char>(0x80 | (character & 0x3F))}};
}

// The UTF-8 forms of a page's 256 bytes: bytes below 0x80 stand for
// themselves, and so do the upper ones for Latin-1 (`latin1`; `upper` is then
// not read). A flag rather than a null table: GCC's undefined-behaviour
// sanitizer refuses a static's address compared with null in a constant
// expression.
constexpr std::array<Utf8Form, 256> utf8_table(const std::array<char32_t, 128>& upper,
                                               bool latin1) {
  std::array<Utf8Form, 256> table{};
  for (std::size_t byte = 0; byte < 256; ++byte) {
    const char32_t character =
        byte < 0x80 || latin1 ? static_cast<char32_t>(byte) : upper[byte - 0x80];
    table[byte] = utf8_form(character);
  }
  return table;
}

inline constexpr std::array<Utf8Form, 256> kCp437Utf8 = utf8_table(kCp437, false);
inline constexpr std::array<Utf8Form, 256> kCp1252Utf8 = utf8_table(kCp1252, false);
inline constexpr std::array<Utf8Form, 256> kLatin1Utf8 = utf8_table(kCp437, true);

}  // namespace code_page_tables

// The character (Unicode scalar value) of `byte` in `page`.
constexpr char32_t character_of(CodePage page, unsigned char byte) {
  if (byte < 0x80 || page == CodePage::kLatin1) return byte;
  return page == CodePage::kCp437 ? code_page_tables::kCp437[byte - 0x80]
                                  : code_page_tables::kCp1252[byte - 0x80];
}

// The UTF-8 forms of the 256 bytes of `page`, for decoding a byte at a time.
constexpr const std::array<code_page_tables::Utf8Form, 256>& utf8_forms(CodePage page) {
  switch (page) {
    case CodePage::kCp437:
      return code_page_tables::kCp437Utf8;
    case CodePage::kCp1252:
      return code_page_tables::kCp1252Utf8;
    case CodePage::kLatin1:
      break;
  }
  return code_page_tables::kLatin1Utf8;
}

// Appends the UTF-8 text of `bytes` read in `page`.
void append_utf8(CodePage page, std::string_view bytes, std::string& out);

// The end of the run of ASCII bytes (below 0x80) in `text` from `offset`:
// `text.size()` when the run lasts to the end, else the offset of the first
// byte above 0x7F. Read eight bytes at a time; `offset` at most
// `text.size()`.
//
//   ascii_run("ab\xE9c", 0)  // 2
//   ascii_run("ab\xE9c", 3)  // 4
std::size_t ascii_run(std::string_view text, std::size_t offset);

// The byte of `character` in `page`; false when the page lacks it.
bool byte_of(CodePage page, char32_t character, unsigned char& byte);

// Reads the UTF-8 character at `text[offset]` into `character` and its byte
// count into `length`. False for bytes that are not UTF-8: a stray follower,
// a sequence cut short, an overlong form, a surrogate, a value past U+10FFFF.
bool read_utf8_character(std::string_view text, std::size_t offset, char32_t& character,
                         std::size_t& length);

// Appends the bytes of the UTF-8 text `text` in `page`. False when `text` is
// not UTF-8 or holds a character that `page` lacks; `bad_offset` is then the
// offset in `text` of the first such character, and `out` holds the bytes of
// the characters before it.
bool from_utf8(CodePage page, std::string_view text, std::string& out, std::size_t& bad_offset);

}  // namespace varnok

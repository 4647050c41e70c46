// An archive text as the content of a quoted CSV field, in one pass over the
// archive's bytes: each CR LF pair becomes one blank (as archive::flatten
// does), each double quote is doubled, and every other byte becomes its
// character in UTF-8.
//
//   const CsvForms& forms = csv_forms(code_page_tables::kCp437Utf8);
//   char* end = put_csv_text(text, size, forms, out);  // room: 3 * size + kCsvTextSlack
//   // "caf\x82 \"x\"\r\nok" gives  café ""x"" ok
//
// A text read in pieces is written piece by piece: a CR that ends a piece is
// written as a CR, and when the next piece begins with LF the caller turns
// that CR into the blank and skips the LF (join_split_line_end).
//
// Edge choice: the text goes out with unchecked block stores, up to
// kCsvTextSlack bytes past the end of what it writes; those bytes are scratch
// that later output overwrites, so the caller's room must reach that far.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "code_pages/code_pages.hpp"

namespace varnok::cli {

// One byte's form inside a quoted CSV field: up to three output bytes and
// their count, four bytes in all so that one store writes a form.
struct CsvForm {
  char bytes[3];
  std::uint8_t length;
};
static_assert(sizeof(CsvForm) == 4);

using CsvForms = std::array<CsvForm, 256>;

// The forms of a code page's bytes (as code_page_tables::utf8_table gives
// them), with the double quote doubled.
constexpr CsvForms csv_forms(const std::array<code_page_tables::Utf8Form, 256>& utf8) {
  CsvForms forms{};
  for (std::size_t byte = 0; byte < 256; ++byte) {
    const code_page_tables::Utf8Form& form = utf8[byte];
    forms[byte] = {{form.bytes[0], form.bytes[1], form.bytes[2]}, form.length};
  }
  forms['"'] = {{'"', '"', 0}, 2};
  return forms;
}

// Bytes past the end of its output that put_csv_text may overwrite.
inline constexpr std::size_t kCsvTextSlack = 64;

// Writes `size` text bytes from `text` as described above and returns the end
// of what it wrote: at most 3 * size bytes (a doubled quote or a three-byte
// character per byte), and scratch up to kCsvTextSlack bytes beyond.
char* put_csv_text(const unsigned char* text, std::size_t size, const CsvForms& forms, char* out);

// After a piece that ended in a CR (written as a CR just before `out`) and
// before the next piece of the same text at `data`: a CR LF pair split
// between the pieces becomes one blank, and the LF is taken from the piece.
inline void join_split_line_end(char* out, const unsigned char*& data, std::size_t& count) {
  if (count > 0 && *data == '\n') {
    out[-1] = ' ';
    ++data;
    --count;
  }
}

}  // namespace varnok::cli

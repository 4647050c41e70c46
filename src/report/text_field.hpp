// An archive text as the content of a quoted CSV field or of a JSON string,
// in one pass over the archive's bytes: each CR LF pair becomes one blank (as
// archive::flatten does), and every other byte becomes its form in the field:
//   CSV:  a double quote is doubled; the rest is the byte's character in UTF-8.
//   JSON: quote, backslash and the control characters are escaped (\", \\,
//         \n, \r, \t, else \u00XX); the rest is the character in UTF-8.
//
//   const FieldForms& forms = csv_forms(code_page_tables::kCp437Utf8);
//   char* end = put_csv_text(text, size, forms, out);
//   // "caf\x82 \"x\"\r\nok" gives  café ""x"" ok
//   end = put_json_text(text, size, json_forms(code_page_tables::kCp437Utf8), out);
//   // the same text gives  café \"x\" ok
//
// Room: at most kCsvGrowth (CSV) or kJsonGrowth (JSON) output bytes per text
// byte, plus kFieldSlack.
//
// A text read in pieces is written through PiecedField (below).
//
// Edge choice: the text goes out with unchecked block stores, up to
// kFieldSlack bytes past the end a writer returns; those bytes are scratch
// that later output overwrites, so the caller's room must reach that far.
// (PiecedField moves the end back a byte in JSON when a pair was split; the
// scratch before it stays.) The input is never read past its end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "code_pages/code_pages.hpp"

namespace varnok::report {

// One byte's form in a field: up to seven output bytes and their count,
// eight bytes in all so that one store writes a form.
struct FieldForm {
  char bytes[7];
  std::uint8_t length;
};
static_assert(sizeof(FieldForm) == 8);

using FieldForms = std::array<FieldForm, 256>;

// Output bytes per text byte at the most: a doubled quote or a three-byte
// character (CSV), \u00XX (JSON).
inline constexpr std::size_t kCsvGrowth = 3;
inline constexpr std::size_t kJsonGrowth = 6;

// Bytes past the end of its output that a field writer may overwrite.
inline constexpr std::size_t kFieldSlack = 64;

// `--encoding raw`: every byte stands for itself (in the form tables'
// shape, for csv_forms and json_forms).
constexpr std::array<code_page_tables::Utf8Form, 256> raw_bytes() {
  std::array<code_page_tables::Utf8Form, 256> table{};
  for (std::size_t byte = 0; byte < 256; ++byte) {
    table[byte] = {1, {static_cast<char>(byte), 0, 0}};
  }
  return table;
}
inline constexpr std::array<code_page_tables::Utf8Form, 256> kRawBytes = raw_bytes();

// The forms of a code page's bytes (as code_page_tables::utf8_table gives
// them) inside a CSV field: the double quote doubled.
constexpr FieldForms csv_forms(const std::array<code_page_tables::Utf8Form, 256>& utf8) {
  FieldForms forms{};
  for (std::size_t byte = 0; byte < 256; ++byte) {
    const code_page_tables::Utf8Form& form = utf8[byte];
    forms[byte] = {{form.bytes[0], form.bytes[1], form.bytes[2]}, form.length};
  }
  forms['"'] = {{'"', '"'}, 2};
  return forms;
}

// The same inside a JSON string: quote, backslash and controls escaped.
constexpr FieldForms json_forms(const std::array<code_page_tables::Utf8Form, 256>& utf8) {
  constexpr char kHex[] = "0123456789abcdef";
  FieldForms forms = csv_forms(utf8);
  for (std::size_t byte = 0; byte < 0x20; ++byte) {
    forms[byte] = {{'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]}, 6};
  }
  forms['\n'] = {{'\\', 'n'}, 2};
  forms['\r'] = {{'\\', 'r'}, 2};
  forms['\t'] = {{'\\', 't'}, 2};
  forms['"'] = {{'\\', '"'}, 2};
  forms['\\'] = {{'\\', '\\'}, 2};
  return forms;
}

// The legacy report's field: every byte as it is (only CR LF pairs change).
inline constexpr FieldForms kLegacyForms = [] {
  FieldForms forms{};
  for (std::size_t byte = 0; byte < 256; ++byte) forms[byte] = {{static_cast<char>(byte)}, 1};
  return forms;
}();

// Write `size` text bytes from `text` at `out` as described above and return
// the end of what they wrote. `forms` from csv_forms or json_forms.
char* put_csv_text(const unsigned char* text, std::size_t size, const FieldForms& forms, char* out);
char* put_json_text(const unsigned char* text, std::size_t size, const FieldForms& forms,
                    char* out);
char* put_legacy_text(const unsigned char* text, std::size_t size, char* out);

// One text handed over in pieces (as a read buffer gives it), written as one
// field: a CR LF pair split between two pieces still becomes one blank.
//
//   PiecedField field(forms, PiecedField::kCsv, out);
//   field.put(piece, count);   // as often as there are pieces
//   char* end = field.end();
class PiecedField {
 public:
  enum Dialect { kCsv, kJson };

  PiecedField(const FieldForms& forms, Dialect dialect, char* out)
      : forms_(forms), dialect_(dialect), out_(out) {}

  void put(const unsigned char* piece, std::size_t count) {
    // The CR that ended the piece before went out as a lone CR; with this
    // piece's LF it is a pair after all.
    if (ended_in_carriage_return_ && count > 0 && *piece == '\n') {
      out_ -= forms_['\r'].length;
      *out_++ = ' ';
      ++piece;
      --count;
    }
    ended_in_carriage_return_ = count > 0 && piece[count - 1] == '\r';
    out_ = dialect_ == kCsv ? put_csv_text(piece, count, forms_, out_)
                            : put_json_text(piece, count, forms_, out_);
  }

  // The end of what is written so far.
  char* end() const { return out_; }

 private:
  const FieldForms& forms_;
  Dialect dialect_;
  char* out_;
  bool ended_in_carriage_return_ = false;
};

}  // namespace varnok::report

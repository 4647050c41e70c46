// The field writers (part of report/report.hpp, which includes this header:
// include that one). An archive text as the content of a quoted CSV field, of
// a JSON string or of the legacy report's quoted field, in one pass over the
// archive's bytes: each CR LF pair becomes one blank, and every other byte
// becomes its form in the field:
//   CSV:    a double quote is doubled; the rest is the byte's character in
//           UTF-8.
//   JSON:   quote, backslash and the control characters are escaped (\", \\,
//           \n, \r, \t, else \u00XX); the rest is the character in UTF-8.
//   legacy: every byte as it is.
//
//   const FieldForms& forms = csv_forms(code_page_tables::kCp437Utf8);
//   char* end = put_csv_text(text, size, forms, out);
//   // "caf\x82 \"x\"\r\nok" gives  café ""x"" ok
//   end = put_json_text(text, size, json_forms(code_page_tables::kCp437Utf8), out);
//   // the same text gives  café \"x\" ok
//   end = put_legacy_text(text, size, out);
//   // the same text gives  caf\x82 "x" ok
//
// Room: at most kCsvGrowth (CSV), kTsvGrowth (TSV), kJsonGrowth (JSON) or kLegacyGrowth
// (legacy) output bytes per text byte, plus kFieldSlack.
//
// A text read in pieces is written through PiecedField (below), the one
// place that knows a CR LF pair may be split between two pieces.
//
// Edge choice: the text goes out with unchecked block stores, up to
// kFieldSlack bytes past the end a writer returns; those bytes are scratch
// that later output overwrites, so the caller's room must reach that far.
// (The legacy writer stores nothing past `out` + size.) A CR that is
// the text's last byte is a lone CR. The input is never read past its end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
// character (CSV), a three-byte character, escapes being two (TSV), \u00XX
// (JSON), the byte itself (legacy).
inline constexpr std::size_t kCsvGrowth = 3;
inline constexpr std::size_t kTsvGrowth = 3;
inline constexpr std::size_t kJsonGrowth = 6;
inline constexpr std::size_t kLegacyGrowth = 1;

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

// The same inside a JSON string: quote, backslash and controls escaped. The
// one definition of a JSON escape: report::json_string takes its forms from
// here too.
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

// The same inside a TSV field (the form Miller and PostgreSQL's COPY read):
// tab, LF, CR and backslash as \t, \n, \r and \\; no quotes.
constexpr FieldForms tsv_forms(const std::array<code_page_tables::Utf8Form, 256>& utf8) {
  FieldForms forms = csv_forms(utf8);
  forms['"'] = {{'"'}, 1};
  forms['\t'] = {{'\\', 't'}, 2};
  forms['\n'] = {{'\\', 'n'}, 2};
  forms['\r'] = {{'\\', 'r'}, 2};
  forms['\\'] = {{'\\', '\\'}, 2};
  return forms;
}

// The legacy report's field: every byte as it is.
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
// TSV: `forms` from tsv_forms; CR LF pairs become blanks as in CSV.
char* put_tsv_text(const unsigned char* text, std::size_t size, const FieldForms& forms, char* out);
// As put_json_text, but a CR LF pair stays two characters, \r\n: the text
// exactly (the lossless JSON Lines).
char* put_exact_json_text(const unsigned char* text, std::size_t size, const FieldForms& forms,
                          char* out);
// `out` must not overlap the text (whole blocks are stored before they are
// scanned).
char* put_legacy_text(const unsigned char* text, std::size_t size, char* out);

// Whether a CSV field of `size` bytes at `field` must be quoted under minimal
// quoting: it holds the delimiter, a double quote, CR or LF.
bool csv_field_needs_quotes(const char* field, std::size_t size, char delimiter);

// One text handed over in pieces (as a read buffer gives it), written as one
// field, each piece wherever the caller has room for it: a CR LF pair split
// between two pieces still becomes one blank. A CR that ends a piece is held
// back until the next piece, or finish, tells whether an LF follows it.
//
//   PiecedField field(forms, PiecedField::kCsv);
//   out = field.put(piece, count, out);  // as often as there are pieces
//   out = field.finish(out);             // the text has ended
//
// Room: put writes at most growth() × (count + 1) bytes (the CR held back
// from the piece before and this piece's bytes), finish at most growth(),
// each plus kFieldSlack of scratch past the end it returns.
class PiecedField {
 public:
  // kJsonExact: JSON with the pairs kept (put_exact_json_text); nothing is
  // held back.
  enum Dialect { kCsv, kJson, kLegacy, kJsonExact, kTsv };

  // `forms` from csv_forms (kCsv), json_forms (kJson, kJsonExact),
  // tsv_forms (kTsv) or kLegacyForms.
  PiecedField(const FieldForms& forms, Dialect dialect) : forms_(forms), dialect_(dialect) {}

  char* put(const unsigned char* piece, std::size_t count, char* out) {
    if (count == 0) return out;
    if (dialect_ == kJsonExact) return put_exact_json_text(piece, count, forms_, out);
    if (held_back_) {
      held_back_ = false;
      if (*piece == '\n') {
        *out++ = ' ';
        ++piece;
        --count;
      } else {
        out = put_form(forms_['\r'], out);
      }
    }
    if (count > 0 && piece[count - 1] == '\r') {
      held_back_ = true;
      --count;
    }
    switch (dialect_) {
      case kCsv:
        return put_csv_text(piece, count, forms_, out);
      case kJson:
        return put_json_text(piece, count, forms_, out);
      case kTsv:
        return put_tsv_text(piece, count, forms_, out);
      case kLegacy:
      case kJsonExact:
        break;
    }
    return put_legacy_text(piece, count, out);
  }

  // The text has ended: a CR held back is a lone CR.
  char* finish(char* out) {
    if (!held_back_) return out;
    held_back_ = false;
    return put_form(forms_['\r'], out);
  }

  // Output bytes per text byte at the most (kCsvGrowth, ...).
  std::size_t growth() const {
    switch (dialect_) {
      case kCsv:
        return kCsvGrowth;
      case kTsv:
        return kTsvGrowth;
      case kJson:
      case kJsonExact:
        return kJsonGrowth;
      case kLegacy:
        break;
    }
    return kLegacyGrowth;
  }

 private:
  static char* put_form(const FieldForm& form, char* out) {
    std::memcpy(out, form.bytes, form.length);
    return out + form.length;
  }

  const FieldForms& forms_;
  Dialect dialect_;
  bool held_back_ = false;
};

}  // namespace varnok::report

// JSON strings of UTF-8 text, with the field writers' escapes.
#include "report/report.hpp"

namespace varnok::report {

std::string json_string(std::string_view text, bool& exact) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Bytes below 0x80 as a JSON field writes them.
  const FieldForms& forms = *encoding_row({true, CodePage::kCp437}).json;
  exact = true;
  std::string out = "\"";
  for (std::size_t offset = 0; offset < text.size();) {
    char32_t character = 0;
    std::size_t length = 0;
    if (!read_utf8_character(text, offset, character, length)) {
      out += "\\ufffd";
      exact = false;
      ++offset;
      continue;
    }
    if (character < 0x7F) {
      const FieldForm& form = forms[character];
      out.append(form.bytes, form.length);
    } else if (character < 0xA0) {
      // DEL and the C1 controls.
      out += "\\u00";
      out += kHex[character >> 4];
      out += kHex[character & 0xF];
    } else {
      out.append(text, offset, length);
    }
    offset += length;
  }
  return out + "\"";
}

std::string json_string(std::string_view text) {
  bool exact;
  return json_string(text, exact);
}

}  // namespace varnok::report

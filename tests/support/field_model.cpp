/*
 * Builds the expected content of one report field from `text` a byte at a time, trying each byte
 * against the dialect's rules in a fixed order; `utf8` gives each byte's UTF-8 form.
 */
#include "field_model.hpp"

namespace varnok::test {

std::string model_field(FieldDialect dialect, const std::string& text,
                        const std::array<code_page_tables::Utf8Form, 256>& utf8) {
  const bool json = dialect == FieldDialect::kJson || dialect == FieldDialect::kJsonExact;
  // Only kJsonExact keeps pairs, so every other dialect, legacy and TSV included, turns CR LF into
  // one blank.
  const bool pairs = dialect != FieldDialect::kJsonExact;
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Tried first, so "a\r\nb" gives "a b"; a lone CR or LF falls through to its dialect's rule.
    if (pairs && byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      result += ' ';
      ++i;
    } else if (dialect == FieldDialect::kLegacy) {
      // Legacy copies every other byte unchanged, quotes included.
      result += text[i];
    } else if (dialect == FieldDialect::kTsv &&
               (byte == '\t' || byte == '\n' || byte == '\r' || byte == '\\')) {
      result += '\\';
      result += byte == '\t' ? 't' : byte == '\n' ? 'n' : byte == '\r' ? 'r' : '\\';
    } else if (dialect == FieldDialect::kTsv) {
      result.append(utf8[byte].bytes, utf8[byte].length);
    } else if (byte == '"') {
      // CSV doubles the quote, JSON escapes it.
      result += json ? "\\\"" : "\"\"";
    } else if (json && byte == '\\') {
      result += "\\\\";
    } else if (json && byte == '\n') {
      result += "\\n";
    } else if (json && byte == '\r') {
      result += "\\r";
    } else if (json && byte == '\t') {
      result += "\\t";
    } else if (json && byte < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      result += "\\u00";
      result += kHex[byte >> 4];
      result += kHex[byte & 0xF];
    } else {
      result.append(utf8[byte].bytes, utf8[byte].length);
    }
  }
  return result;
}

}  // namespace varnok::test

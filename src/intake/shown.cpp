// How a message quotes a name or a field from outside.
#include "code_pages/code_pages.hpp"
#include "intake/intake.hpp"
#include "text/text.hpp"

namespace varnok::intake {

std::string shown(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  std::size_t characters = 0;
  for (std::size_t offset = 0; offset < text.size(); ++characters) {
    if (characters == kShownCharacters) return out + "...";
    char32_t character = 0;
    std::size_t length = 0;
    if (!read_utf8_character(text, offset, character, length)) {
      length = 1;  // a byte that does not start a character: escaped alone
    } else if (character >= 0x20 && (character < 0x7F || character >= 0xA0)) {
      out.append(text.substr(offset, length));
      offset += length;
      continue;
    }
    // A control (C0, DEL, or C1 in its two UTF-8 bytes) or a stray byte.
    for (std::size_t k = offset; k < offset + length; ++k) {
      const auto byte = static_cast<unsigned char>(text[k]);
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
    offset += length;
  }
  return out;
}

}  // namespace varnok::intake

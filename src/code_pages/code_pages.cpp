// Decoding and encoding between the code pages and UTF-8.
#include "code_pages/code_pages.hpp"

namespace varnok {

void append_utf8(CodePage page, std::string_view bytes, std::string& out) {
  const auto& forms = utf8_forms(page);
  for (const char byte : bytes) {
    const auto& form = forms[static_cast<unsigned char>(byte)];
    out.append(form.bytes, form.length);
  }
}

bool byte_of(CodePage page, char32_t character, unsigned char& byte) {
  if (character < 0x80 || (page == CodePage::kLatin1 && character < 0x100)) {
    byte = static_cast<unsigned char>(character);
    return true;
  }
  if (page == CodePage::kLatin1) return false;
  const auto& upper =
      page == CodePage::kCp437 ? code_page_tables::kCp437 : code_page_tables::kCp1252;
  for (std::size_t index = 0; index < upper.size(); ++index) {
    if (upper[index] == character) {
      byte = static_cast<unsigned char>(0x80 + index);
      return true;
    }
  }
  return false;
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
  std::size_t offset = 0;
  while (offset < text.size()) {
    char32_t character;
    std::size_t length;
    unsigned char byte;
    if (!read_utf8_character(text, offset, character, length) || !byte_of(page, character, byte)) {
      bad_offset = offset;
      return false;
    }
    out += static_cast<char>(byte);
    offset += length;
  }
  return true;
}

}  // namespace varnok

// Test and fuzz support: a text as the content of a quoted CSV field or of a
// JSON string, worked out a byte at a time from the rule (CR LF pairs become
// blanks; CSV doubles the double quote; JSON escapes quote, backslash and the
// control characters; every other byte is its character in UTF-8).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "code_pages/code_pages.hpp"

namespace varnok::test {

enum class FieldDialect { kCsv, kJson };

std::string model_field(FieldDialect dialect, const std::string& text,
                        const std::array<code_page_tables::Utf8Form, 256>& utf8);

// Hands `text` to `field` (a cli::PiecedField) in pieces that end at `cuts`
// (ascending offsets) and at the text's end, each piece in its own exact-size
// allocation so that reading past one is a fault, the way the converter hands
// over a text that spans read buffers. Returns the furthest end the field
// reached: its scratch may lie up to the writers' slack past that.
template <typename Field>
char* put_in_pieces(Field& field, const std::string& text, const std::vector<std::size_t>& cuts) {
  char* furthest = field.end();
  std::size_t from = 0;
  std::vector<std::size_t> ends = cuts;
  ends.push_back(text.size());
  for (const std::size_t to : ends) {
    const std::vector<unsigned char> piece(text.begin() + static_cast<std::ptrdiff_t>(from),
                                           text.begin() + static_cast<std::ptrdiff_t>(to));
    field.put(piece.data(), piece.size());
    furthest = std::max(furthest, field.end());
    from = to;
  }
  return furthest;
}

}  // namespace varnok::test

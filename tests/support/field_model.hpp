// Test and fuzz support: a text as the content of a quoted CSV field, of a
// JSON string or of the legacy report's field, worked out a byte at a time
// from the rule (CR LF pairs become blanks; CSV doubles the double quote;
// JSON escapes quote, backslash and the control characters; every other byte
// is its character in UTF-8, or in the legacy report the byte itself).
// kJsonExact is JSON with CR LF pairs kept: each CR and LF escaped. kTsv
// escapes tab, LF, CR and backslash (\t, \n, \r, \\) and nothing else.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "code_pages/code_pages.hpp"

namespace varnok::test {

enum class FieldDialect { kCsv, kJson, kLegacy, kJsonExact, kTsv };

std::string model_field(FieldDialect dialect, const std::string& text,
                        const std::array<code_page_tables::Utf8Form, 256>& utf8);

// Hands `text` to `field` (a report::PiecedField) in pieces that end at
// `cuts` (ascending offsets) and at the text's end, each piece in its own
// exact-size allocation so that reading past one is a fault, the way the
// report writer hands over a text that spans read buffers; each piece is
// written where the one before ended, from `out` on, and the field finished.
// Returns the end: the writers' scratch may lie up to their slack past it.
template <typename Field>
char* put_in_pieces(Field& field, char* out, const std::string& text,
                    const std::vector<std::size_t>& cuts) {
  std::size_t from = 0;
  std::vector<std::size_t> ends = cuts;
  ends.push_back(text.size());
  for (const std::size_t to : ends) {
    const std::vector<unsigned char> piece(text.begin() + static_cast<std::ptrdiff_t>(from),
                                           text.begin() + static_cast<std::ptrdiff_t>(to));
    out = field.put(piece.data(), piece.size(), out);
    from = to;
  }
  return field.finish(out);
}

}  // namespace varnok::test

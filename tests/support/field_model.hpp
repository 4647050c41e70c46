// Test and fuzz support: a text as the content of a quoted CSV field or of a
// JSON string, worked out a byte at a time from the rule (CR LF pairs become
// blanks; CSV doubles the double quote; JSON escapes quote, backslash and the
// control characters; every other byte is its character in UTF-8).
#pragma once

#include <array>
#include <string>

#include "code_pages/code_pages.hpp"

namespace varnok::test {

enum class FieldDialect { kCsv, kJson };

std::string model_field(FieldDialect dialect, const std::string& text,
                        const std::array<code_page_tables::Utf8Form, 256>& utf8);

}  // namespace varnok::test

// Reading JSON Lines back into entries: a strict JSON parser over a stream,
// one object per line, keeping only the four values an entry needs.
#include "intake/intake.hpp"

#include <bit>
#include <cstring>

#if defined(__SSE2__) && !defined(VARNOK_PORTABLE_SCAN)
#include <emmintrin.h>
#endif

#include "report/byte_marks.hpp"
#include "text/text.hpp"

namespace varnok::intake {
namespace {

using report::marks_below;
using report::marks_of;

// How deep arrays and objects may nest under a key left aside.
constexpr int kDeepest = 64;
// Keys longer than this are none of the four and are not kept whole.
constexpr std::size_t kLongestKey = 15;

// The first four values index read_object's seen[4], so kOther must stay last and never index it.
enum class Key { kText, kDay, kDate, kReserved, kOther };

// A cut key had more than kLongestKey (15) bytes, so only its first 15 were kept; it goes to
// kOther without being compared, whatever those bytes spell.
Key key_of(const std::string& key, bool cut) {
  if (cut) return Key::kOther;
  if (key == "text") return Key::kText;
  if (key == "day") return Key::kDay;
  if (key == "date") return Key::kDate;
  if (key == "reserved") return Key::kReserved;
  return Key::kOther;
}

// The marks (byte_marks.hpp) of the bytes of `word` that end a run of plain
// string bytes: a double quote, a backslash or a control below 0x20.
constexpr std::uint64_t special_marks(std::uint64_t word) {
  return marks_below(word, 0x20) | marks_of(word, '"') | marks_of(word, '\\');
}
constexpr bool special_in(std::uint64_t word) {
  return special_marks(word) != 0;
}
static_assert(!special_in(0x6867'6665'6463'6261) && !special_in(0xFFFF'FFFF'FFFF'FF20));
static_assert(special_in(0x6867'6665'6463'221F) && special_in(0x5C67'6665'6463'6261));
static_assert(special_in(0x6867'6665'6400'6261) && special_in(0x6867'2265'6463'6261));
static_assert(std::countr_zero(special_marks(0x6867'2200'0A5C'6261)) / 8 == 2);

// The first byte in [from, to) that ends a run of plain string bytes, or
// `to`: 16 bytes a step with SSE2 (where the field writers' scans use it,
// report/text_field.cpp), then 8 in a word, then one by one.
const char* end_of_plain(const char* from, const char* to) {
#if defined(__SSE2__) && !defined(VARNOK_PORTABLE_SCAN)
  // movemask gives one bit per byte with the lowest address in bit 0, so countr_zero of a nonzero
  // mask is the offset of the first special byte in the block.
  for (; to - from >= 16; from += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    // A byte is below 0x20 when the smaller of it and 0x1F (unsigned) is itself.
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')),
                                  _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))),
                     _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1F)), block));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return from + std::countr_zero(mask);
  }
#endif
  // Runs over the bytes SSE2 left (fewer than 16), or over all of them without SSE2; on a
  // big-endian machine a hit breaks out and the byte loop below finds that byte from the same
  // `from`.
  for (std::uint64_t word = 0; to - from >= 8; from += 8) {
    std::memcpy(&word, from, sizeof word);
    if (special_in(word)) {
      // The first marked byte is a match (marks from borrows lie above it);
      // on a little-endian machine the first byte is the lowest.
      if constexpr (std::endian::native == std::endian::little) {
        return from + std::countr_zero(special_marks(word)) / 8;
      }
      break;
    }
  }
  // Ends the scan for the last 0 to 7 bytes, or after the word loop's break; stops at the first
  // quote, backslash or control, or at `to`.
  for (; from < to; ++from) {
    const auto byte = static_cast<unsigned char>(*from);
    if (byte == '"' || byte == '\\' || byte < 0x20) break;
  }
  return from;
}

bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

// Appends `count` bytes to `out` while it holds fewer than `limit`; sets
// `cut` when some did not fit. `out` null: dropped.
void keep(std::string* out, const char* data, std::size_t count, std::size_t limit, bool& cut) {
  if (out == nullptr) return;
  // keep never appends past `limit`, so out->size() <= limit holds and room cannot wrap: with
  // limit 15, size 12 and count 5, room is 3, cut is set and 3 bytes go in.
  const std::size_t room = limit - out->size();
  if (count > room) {
    cut = true;
    count = room;
  }
  out->append(data, count);
}

// The UTF-8 bytes of `character` (at most U+10FFFF) at `out`; returns their
// count.
std::size_t utf8_of(std::uint32_t character, char* out) {
  // Picks the form by range; U+00E9 gives 0xC0|3 = C3 and 0x80|0x29 = A9.
  if (character < 0x80) {
    out[0] = static_cast<char>(character);
    return 1;
  }
  if (character < 0x800) {
    out[0] = static_cast<char>(0xC0 | (character >> 6));
    out[1] = static_cast<char>(0x80 | (character & 0x3F));
    return 2;
  }
  if (character < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (character >> 12));
    out[1] = static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (character & 0x3F));
    return 3;
  }
  // Reached from U+10000 on, which only a surrogate pair produces; the pair's largest value is
  // U+10FFFF, so four bytes suffice.
  out[0] = static_cast<char>(0xF0 | (character >> 18));
  out[1] = static_cast<char>(0x80 | ((character >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((character >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (character & 0x3F));
  return 4;
}

// A byte as a message names it: 'x' for a printable one, else its number.
std::string byte_named(int c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The blank 0x20 counts as not printable here and is named "byte 0x20"; kEndOfInput never
  // reaches this function from the callers shown.
  if (c > 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
  return std::string("byte 0x") + kHex[(c >> 4) & 0xF] + kHex[c & 0xF];
}

std::string hex4(std::uint32_t value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) text += kHex[(value >> shift) & 0xF];
  return text;
}

}  // namespace

// Objects cannot span lines (skip_blanks stops at LF), so line_ is the line of the object being
// read.
bool JsonLinesReader::fail(const std::string& reason) {
  *failure_ = {input_.name() + ":" + decimal_text(line_), reason, archive::Failure::Kind::kData};
  return false;
}

// What went wrong where `wanted` was expected and `c` came.
bool JsonLinesReader::unexpected(int c, const char* wanted) {
  // A failed read is already recorded through report_to, so nothing is overwritten.
  if (c == kReadFailed) return false;
  // A line feed counts as the line ending, because skip_blanks never passes over it.
  if (c == kEndOfInput || c == '\n') return fail("the line ends inside the object");
  return fail(std::string("expected ") + wanted + ", found " + byte_named(c));
}

// LF is not a blank: it ends a line, and only next() takes it and counts lines.
int JsonLinesReader::skip_blanks() {
  for (;;) {
    const int c = input_.peek();
    if (c != ' ' && c != '\t' && c != '\r') return c;
    input_.take(1);
  }
}

bool JsonLinesReader::read_hex4(std::uint32_t& value) {
  value = 0;
  // Each byte is taken even when it is not a hex digit; kEndOfInput falls to the else branch and
  // is reported as missing digits.
  for (int k = 0; k < 4; ++k) {
    const int c = input_.get();
    if (c == kReadFailed) return false;
    std::uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return fail("\\u is not followed by four hex digits");
    }
    // Four digits "00e9" give 0x00E9.
    value = value << 4 | digit;
  }
  return true;
}

bool JsonLinesReader::read_string(std::string* out, std::size_t limit, bool& cut) {
  cut = false;
  for (;;) {
    // Works on the buffered span directly, so long plain runs cost one scan, not one peek per
    // byte; only an empty span calls peek to refill.
    std::string_view piece = input_.buffered();
    if (piece.empty()) {
      const int c = input_.peek();
      if (c == kReadFailed) return false;
      if (c == kEndOfInput) return fail("the line ends inside a string");
      piece = input_.buffered();
    }
    // The plain bytes up to the next quote, backslash or control, at once.
    const char* start = piece.data();
    const char* stop = start + piece.size();
    const char* plain = end_of_plain(start, stop);
    keep(out, start, static_cast<std::size_t>(plain - start), limit, cut);
    input_.take(static_cast<std::size_t>(plain - start));
    // The whole span was plain; loop to refill.
    if (plain == stop) continue;
    const int byte = static_cast<unsigned char>(*plain);
    if (byte == '"') {
      input_.take(1);
      return true;
    }
    // Tested before the control check, so a raw LF reports the line's end, not a control
    // character.
    if (byte == '\n') return fail("the line ends inside a string");
    if (byte < 0x20) {
      return fail("a control character (" + hex4(static_cast<std::uint32_t>(byte)) +
                  ") inside a string without an escape");
    }
    // end_of_plain stops only at a quote, a backslash or a control, so the byte here is a
    // backslash.
    input_.take(1);  // the backslash
    const int escape = input_.get();
    char bytes[4];
    std::size_t count = 1;
    switch (escape) {
      case kReadFailed:
        return false;
      case '"':
      case '\\':
      case '/':
        bytes[0] = static_cast<char>(escape);
        break;
      case 'b':
        bytes[0] = '\b';
        break;
      case 'f':
        bytes[0] = '\f';
        break;
      case 'n':
        bytes[0] = '\n';
        break;
      case 'r':
        bytes[0] = '\r';
        break;
      case 't':
        bytes[0] = '\t';
        break;
      case 'u': {
        std::uint32_t character;
        if (!read_hex4(character)) return false;
        // A low surrogate can only follow a high one.
        if (character >= 0xDC00 && character <= 0xDFFF) {
          return fail(hex4(character) + " is a lone surrogate (the second of a pair)");
        }
        if (character >= 0xD800 && character <= 0xDBFF) {
          // A character past U+FFFF: the second half must follow at once.
          std::uint32_t low = 0;
          if (input_.get() != '\\' || input_.get() != 'u' || !read_hex4(low) || low < 0xDC00 ||
              low > 0xDFFF) {
            if (failure_->failed()) return false;
            return fail(hex4(character) + " is a lone surrogate (the first of a pair)");
          }
          character = 0x10000 + ((character - 0xD800) << 10) + (low - 0xDC00);
        }
        count = utf8_of(character, bytes);
        break;
      }
      case kEndOfInput:
      case '\n':
        return fail("the line ends inside a string");
      default:
        // A printable byte is quoted with its backslash, e.g. "\x is not an escape of JSON".
        if (escape > 0x20 && escape < 0x7F) {
          std::string reason(2, '\\');
          reason[1] = static_cast<char>(escape);
          return fail(reason.append(" is not an escape of JSON"));
        }
        return fail("a backslash before " + byte_named(escape));
    }
    // Escaped bytes obey the same limit as plain ones, so a cut can fall after part of a
    // character's bytes.
    keep(out, bytes, count, limit, cut);
  }
}

bool JsonLinesReader::scan_number(std::uint32_t& whole, bool& is_whole) {
  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  constexpr std::uint32_t kLarge = 1u << 20;  // any number past 65535 will do
  whole = 0;
  bool negative = false;
  bool fraction = false;
  int c = input_.peek();
  if (c == '-') {
    negative = true;
    input_.take(1);
    c = input_.peek();
  }
  // A lone 0 is valid, 01 is refused, and "-0" reads but is not whole.
  if (c == '0') {
    input_.take(1);
    c = input_.peek();
    if (is_digit(c)) return fail("a number with a leading zero");
  } else if (is_digit(c)) {
    while (is_digit(c)) {
      whole = whole * 10 + static_cast<std::uint32_t>(c - '0');
      if (whole > kLarge) whole = kLarge;
      input_.take(1);
      c = input_.peek();
    }
  } else {
    // Callers enter only on '-' or a digit, so this branch means a minus sign not followed by a
    // digit.
    return c == kReadFailed ? false : fail("a minus sign without digits");
  }
  if (c == '.') {
    fraction = true;
    input_.take(1);
    c = input_.peek();
    if (!is_digit(c)) return c == kReadFailed ? false : fail("a decimal point without digits");
    while (is_digit(c)) {
      input_.take(1);
      c = input_.peek();
    }
  }
  if (c == 'e' || c == 'E') {
    fraction = true;
    input_.take(1);
    c = input_.peek();
    if (c == '+' || c == '-') {
      input_.take(1);
      c = input_.peek();
    }
    if (!is_digit(c)) return c == kReadFailed ? false : fail("an exponent without digits");
    while (is_digit(c)) {
      input_.take(1);
      c = input_.peek();
    }
  }
  // The peek after the number may be the failed read; it must not be taken for success.
  if (c == kReadFailed) return false;
  // 1.0, 1e2 and -5 all count as not whole, so read_small_number refuses them.
  is_whole = !negative && !fraction;
  return true;
}

bool JsonLinesReader::read_small_number(const char* key, std::uint16_t& value) {
  const int c = input_.peek();
  std::uint32_t whole = 0;
  bool is_whole = false;
  if (c == kReadFailed) return false;
  // Anything else is first checked as a JSON value, so a malformed value is reported as such; a
  // valid one still fails below, since is_whole stays false.
  if (c == '-' || is_digit(c)) {
    if (!scan_number(whole, is_whole)) return false;
  } else if (!skip_value(0)) {
    return false;
  }
  if (!is_whole || whole > 65535) {
    return fail(std::string("\"") + key + "\" is not a whole number from 0 to 65535");
  }
  value = static_cast<std::uint16_t>(whole);
  return true;
}

bool JsonLinesReader::skip_word(const char* word) {
  for (const char* letter = word; *letter != '\0'; ++letter) {
    const int c = input_.get();
    if (c == kReadFailed) return false;
    // The word is compared byte by byte as taken: "nul" followed by 'x' fails at 'x'.
    if (c != *letter) return fail("not a JSON value (true, false, null, a number, ...)");
  }
  return true;
}

// read_object calls with depth 0; the container at depth 64 is the 65th level, so 64 nested levels
// pass.
bool JsonLinesReader::skip_value(int depth) {
  int c = skip_blanks();
  bool cut = false;
  switch (c) {
    case kReadFailed:
      return false;
    case '"':
      input_.take(1);
      return read_string(nullptr, 0, cut);
    case 't':
      return skip_word("true");
    case 'f':
      return skip_word("false");
    case 'n':
      return skip_word("null");
    case '{':
    case '[': {
      if (depth == kDeepest) return fail("arrays and objects nested more than 64 deep");
      const bool object = c == '{';
      int close = ']';
      if (object) close = '}';
      input_.take(1);
      c = skip_blanks();
      // An empty container right after its opening bracket.
      if (c == close) {
        input_.take(1);
        return true;
      }
      for (;;) {
        if (object) {
          c = skip_blanks();
          // Keys of skipped objects are checked and dropped; duplicates are not looked for there.
          if (c != '"') return unexpected(c, "a key in double quotes");
          input_.take(1);
          if (!read_string(nullptr, 0, cut)) return false;
          c = skip_blanks();
          if (c != ':') return unexpected(c, "':' after a key");
          input_.take(1);
        }
        if (!skip_value(depth + 1)) return false;
        c = skip_blanks();
        if (c == close) {
          input_.take(1);
          return true;
        }
        if (c != ',') return unexpected(c, object ? "',' or '}'" : "',' or ']'");
        input_.take(1);
      }
    }
    default:
      if (c == '-' || is_digit(c)) {
        std::uint32_t whole;
        bool is_whole;
        return scan_number(whole, is_whole);
      }
      return unexpected(c, "a JSON value");
  }
}

bool JsonLinesReader::read_object(JsonEntry& entry) {
  // Indexed by Key; kOther never marks a slot.
  bool seen[4] = {false, false, false, false};
  // The object has ended: it must have held the entry's keys.
  const auto complete = [&] {
    input_.take(1);
    if (!seen[static_cast<int>(Key::kText)]) return fail("the object has no \"text\"");
    if (!seen[static_cast<int>(Key::kDay)] && !seen[static_cast<int>(Key::kDate)]) {
      return fail("the object has neither \"day\" nor \"date\"");
    }
    return true;
  };
  int c = skip_blanks();
  // "{}" goes straight to complete and fails for lacking "text".
  if (c == '}') return complete();
  std::string key;
  for (;;) {
    c = skip_blanks();
    if (c != '"') return unexpected(c, "a key in double quotes");
    input_.take(1);
    key.clear();
    bool cut = false;
    if (!read_string(&key, kLongestKey, cut)) return false;
    c = skip_blanks();
    if (c != ':') return unexpected(c, "':' after a key");
    input_.take(1);
    const Key which = key_of(key, cut);
    if (which != Key::kOther) {
      bool& before = seen[static_cast<int>(which)];
      // Only the four keys are checked for repeats; the key quoted is at most 15 bytes.
      if (before) return fail("the key \"" + key + "\" appears twice");
      before = true;
    }
    c = skip_blanks();
    switch (which) {
      case Key::kText:
        if (c != '"') return c == kReadFailed ? false : fail("\"text\" is not a string");
        input_.take(1);
        // A text longer than kLongestText is refused here.
        if (!read_string(&entry.text, kLongestText, cut)) return false;
        if (cut) return fail("the text is too long for an entry");
        break;
      case Key::kDate:
        // A digit or minus sign means a numeric date.
        if (c == '-' || (c >= '0' && c <= '9')) {
          // pandas' to_json writes its dates as epoch milliseconds.
          return fail(
              "\"date\" is a number, not a string: write dates as text (pandas: "
              "to_json(..., date_format=\"iso\"))");
        }
        if (c != '"') return c == kReadFailed ? false : fail("\"date\" is not a string");
        input_.take(1);
        entry.date.emplace();
        // A date longer than kLongestDate is cut without failing here; `cut` is not looked at.
        if (!read_string(&*entry.date, kLongestDate, cut)) return false;
        break;
      case Key::kDay:
        // emplace first so the number is read straight into the optional.
        entry.day.emplace();
        if (!read_small_number("day", *entry.day)) return false;
        break;
      case Key::kReserved:
        entry.reserved.emplace();
        if (!read_small_number("reserved", *entry.reserved)) return false;
        break;
      case Key::kOther:
        // Any value under another key is checked as JSON and dropped.
        if (!skip_value(0)) return false;
        break;
    }
    c = skip_blanks();
    if (c == '}') return complete();
    if (c != ',') return unexpected(c, "',' or '}'");
    input_.take(1);
  }
}

// Set on each call so failures go to the Failure of the current call.
bool JsonLinesReader::next(JsonEntry& entry, archive::Failure& failure) {
  failure_ = &failure;
  input_.report_to(failure);
  if (!started_) {
    started_ = true;
    // A byte order mark: EF BB BF (EF starts no JSON value).
    if (input_.peek() == 0xEF) {
      input_.take(1);
      if (input_.get() != 0xBB || input_.get() != 0xBF) {
        return failure.failed() ? false : fail("a line is not a JSON object");
      }
    }
  }
  for (;;) {
    int c = skip_blanks();
    // End and failed read both return false; failure.failed() tells them apart.
    if (c == kReadFailed || c == kEndOfInput) return false;
    if (c == '\n') {
      input_.take(1);
      ++line_;
      continue;
    }
    // Recorded before parsing so line() names the object's line even when the line feed after it
    // is taken.
    entry_line_ = line_;
    if (c != '{') return fail("a line is not a JSON object");
    input_.take(1);
    // Cleared so values from the previous entry do not carry over to an object that lacks them.
    entry.text.clear();
    entry.day.reset();
    entry.date.reset();
    entry.reserved.reset();
    if (!read_object(entry)) return false;
    // After the object only blanks may follow, then a line feed or the end of input.
    c = skip_blanks();
    if (c == kReadFailed) return false;
    if (c == '\n') {
      input_.take(1);
      ++line_;
    } else if (c != kEndOfInput) {
      return fail("the line goes on after its object");
    }
    return true;
  }
}

}  // namespace varnok::intake

// Reading JSON Lines back: one object per line, each the fields of one
// archive entry, as `varnok build --format jsonl` takes them. The reader
// beside the report writers (report/report.hpp): what `convert --format jsonl
// --lossless` writes, it reads.
//
//   report::JsonLinesReader reader(files, file, "news.jsonl", false);
//   report::JsonEntry entry;
//   archive::Failure failure;
//   while (reader.next(entry, failure)) {
//     // entry.text, entry.day, entry.date, entry.reserved; reader.line()
//   }
//   // failure.failed(): {"news.jsonl:7", what is wrong} or, for a failed
//   // read, {"news.jsonl", the system's reason}
//
// The input streams through one buffer of archive::kStreamBufferSize bytes
// and only the values the entry keeps are stored, each with a bound, so
// memory does not grow with the input, its lines or its strings.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "archive/archive.hpp"
#include "platform/platform.hpp"

namespace varnok::report {

// The fields of one line.
//
//   {"entry": 1, "day": 39807, "date": "2008-12-25", "text": "a\r\nb", "reserved": 0}
//
// gives text "a\r\nb", day 39807, date "2008-12-25" and reserved 0. Keys
// other than these four (`entry`, `archive`, anything else) are read as JSON
// and left aside.
struct JsonEntry {
  std::string text;
  std::optional<std::uint16_t> day;       // `day`, a whole number 0 to 65535
  std::optional<std::string> date;        // `date` as written, not read as a date
  std::optional<std::uint16_t> reserved;  // `reserved`, a whole number 0 to 65535
};

// The longest date string kept: a longer one cannot be a date, and its first
// kLongestDate bytes are what a message shows of it.
inline constexpr std::size_t kLongestDate = 100;
// The longest text kept, in bytes of its UTF-8 (or raw) form: longer, it
// cannot become a text of 65,535 bytes in any encoding (a character has at
// most four bytes in UTF-8).
inline constexpr std::size_t kLongestJsonText = 4 * archive::kLargestTextLength + 4;

// Reads JSON Lines (RFC 8259 values, one per line) strictly: each line holds
// one object, with `text` (a string) and `day` or `date` at least; a value
// that is not JSON (a bare word, a number with a leading zero, a control
// character inside a string, a lone surrogate escape, a trailing comma) stops
// the reading with the line it is on. Strings read back every escape, \uXXXX
// pairs for characters past U+FFFF included, into UTF-8.
//
// Edge choices: lines of only blanks (space, tab, CR) are passed over, and
// so is a UTF-8 byte order mark before the first line; a CR before the line
// feed is a blank. Objects and arrays under keys that are left aside may nest
// 64 deep, no deeper. Bytes from 0x80 inside strings are kept as they are,
// not checked here: whether they are UTF-8 is the question of whoever encodes
// the text (a JSON Lines report in the raw encoding holds the archive's bytes
// so), while an escape gives its character's UTF-8 bytes whatever the
// encoding (\u00e9 is C3 A9). A key that appears twice is refused when it is
// one of the four. A number under a key left aside may be any JSON number.
class JsonLinesReader {
 public:
  // Reads `file` on `files`; `name` is how messages name it.
  JsonLinesReader(platform::Files& files, platform::FileHandle file, std::string name);

  // The next line's entry into `entry`; false at the end of the input
  // (failure untouched) or on a failure: {"NAME:LINE", what is wrong} for
  // the input's content, {NAME, the system's reason} for a failed read.
  bool next(JsonEntry& entry, archive::Failure& failure);

  // The line of the entry last returned (from 1).
  std::uint64_t line() const { return entry_line_; }

 private:
  // The next byte, or kEnd at the end of the input, or kReadFailed.
  int get();
  // The byte get() would return, not taken.
  int peek();
  // Sets failure_ to {"NAME:LINE", reason} and returns false.
  bool fail(const std::string& reason);
  // The failure where `wanted` was due and the byte `c` came (kReadFailed:
  // recorded already).
  bool unexpected(int c, const char* wanted);
  // Passes over the blanks inside a line (space, tab, CR); returns the byte
  // after them, not taken.
  int skip_blanks();
  // A string after its opening quote, up to its closing quote: its bytes go
  // to `out` while it holds fewer than `limit`, and `cut` says whether more
  // followed. `out` null: read and dropped.
  bool read_string(std::string* out, std::size_t limit, bool& cut);
  // A \uXXXX escape's four hex digits.
  bool read_hex4(std::uint32_t& value);
  // A JSON number; `whole` its value when `is_whole` (no sign, fraction or
  // exponent), numbers past 65535 all alike.
  bool scan_number(std::uint32_t& whole, bool& is_whole);
  // A whole number 0 to 65535, the value of `key`.
  bool read_small_number(const char* key, std::uint16_t& value);
  // Any JSON value, dropped; `depth` arrays and objects around it.
  bool skip_value(int depth);
  bool skip_word(const char* word);
  bool read_object(JsonEntry& entry);

  platform::Files& files_;
  platform::FileHandle file_;
  std::string name_;
  std::unique_ptr<char[]> buffer_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
  bool started_ = false;
  std::uint64_t line_ = 1;
  std::uint64_t entry_line_ = 1;
  archive::Failure* failure_ = nullptr;
};

}  // namespace varnok::report

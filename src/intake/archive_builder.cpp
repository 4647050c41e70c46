// The archive builder: texts encoded into the archive's encoding, entries
// written behind the count's place, the count put in front at the end.
#include "intake/intake.hpp"

#include <cstdio>
#include <utility>

#include "code_pages/code_pages.hpp"
#include "text/text.hpp"

namespace varnok::intake {
namespace {

// "U+2713": a character as the refusals name it.
std::string character_name(char32_t character) {
  // Four hex digits at least, more when needed: 0x2713 gives "U+2713" and 0x1F600 gives "U+1F600";
  // sixteen bytes hold "U+", eight digits and the terminator.
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(character));
  return text;
}

// The reason that `text` from `bad_offset` on cannot be encoded.
std::string encoding_failure(std::string_view text, std::size_t bad_offset,
                             const report::Encoding& encoding) {
  char32_t character = 0;
  std::size_t length = 0;
  // When no character can be read at `bad_offset`, the bytes there are not UTF-8; otherwise the
  // character was read but the page lacks it. Offsets count from 0 and the message from 1, so
  // offset 4 is "byte 5".
  if (!read_utf8_character(text, bad_offset, character, length)) {
    return "the text is not UTF-8 (byte " + decimal_text(bad_offset + 1) + " of the field)";
  }
  return "the character " + character_name(character) + " has no byte in " +
         std::string(report::encoding_row(encoding).name);
}

}  // namespace

// Returns the empty string on success, else the reason. `stored` then views `text` (UTF-8 or raw)
// or `scratch` (a code page), so it stays valid only while both are unchanged.
std::string encode_text(std::string_view text, const report::Encoding& encoding,
                        std::string& scratch, std::string_view& stored) {
  stored = text;
  if (encoding.utf8) {
    // The text is UTF-8 already: its bytes are stored as they are, once
    // they are known to be UTF-8.
    std::size_t offset = 0;
    char32_t character = 0;
    std::size_t length = 0;
    // Stops at the first offset where no character can be read; for valid text that is
    // `text.size()`.
    while (offset < text.size() && read_utf8_character(text, offset, character, length)) {
      offset += length;
    }
    if (offset < text.size()) return encoding_failure(text, offset, encoding);
  } else if (!encoding.raw) {
    // Cleared first because from_utf8 appends to `out`.
    scratch.clear();
    std::size_t bad_offset = 0;
    if (!from_utf8(encoding.page, text, scratch, bad_offset)) {
      return encoding_failure(text, bad_offset, encoding);
    }
    stored = scratch;
  }
  if (stored.size() > archive::kLargestTextLength) {
    // The length goes into a 16-bit header field, so a longer text could not be recorded.
    return "the text has " + decimal_text(stored.size()) + " bytes once encoded, more than 65,535";
  }
  return "";
}

ArchiveBuilder::ArchiveBuilder(platform::Files& files, platform::FileHandle out,
                               const std::string& out_name, const report::Encoding& encoding,
                               archive::Failure& failure)
    : files_(files),
      out_(out),
      out_name_(out_name),
      encoding_(encoding),
      failure_(failure),
      buffer_(std::make_unique<char[]>(archive::kStreamBufferSize)),
      writer_(files, out, buffer_.get(), archive::kStreamBufferSize, failure, out_name) {}

bool ArchiveBuilder::begin() {
  // Two zero bytes hold the count's place; finish overwrites them once the count is known.
  return writer_.put("\0\0", archive::kCountSize);
}

bool ArchiveBuilder::put(const std::string& where, const char* rows, std::uint16_t day_number,
                         std::uint16_t reserved, std::string_view text) {
  return put(where, rows, day_number, reserved, text, encoding_);
}

bool ArchiveBuilder::put(const std::string& where, const char* rows, std::uint16_t day_number,
                         std::uint16_t reserved, std::string_view text,
                         const report::Encoding& encoding) {
  // Checked before anything is written, so the count still fits the 16 bits that finish casts it
  // to.
  if (count_ == archive::kLargestCount) {
    return refuse(where, std::string("more than 65,535 ") + rows);
  }
  std::string_view stored;
  std::string reason = encode_text(text, encoding, scratch_, stored);
  if (!reason.empty()) return refuse(where, std::move(reason));
  // The header holds three 16-bit little-endian fields: the day number at 0, `reserved` at 2, the
  // stored length at 4.
  unsigned char header[archive::kHeaderSize];
  archive::put_little_endian(day_number, header);
  archive::put_little_endian(reserved, header + 2);
  archive::put_little_endian(static_cast<std::uint16_t>(stored.size()), header + 4);
  if (!writer_.put(reinterpret_cast<const char*>(header), sizeof header) ||
      !writer_.put(stored.data(), stored.size())) {
    return false;
  }
  // Counted only after the header and text have both been handed to the writer.
  ++count_;
  return true;
}

bool ArchiveBuilder::finish() {
  // Flushed first, so every buffered entry has gone to the file before the count is written at
  // offset 0.
  if (!writer_.flush()) return false;
  unsigned char count_bytes[archive::kCountSize];
  archive::put_little_endian(static_cast<std::uint16_t>(count_), count_bytes);
  std::string reason;
  if (!files_.seek(out_, 0, reason) ||
      !files_.write(out_, count_bytes, sizeof count_bytes, reason)) {
    failure_ = {out_name_, reason, archive::Failure::Kind::kWrite};
    return false;
  }
  return true;
}

bool ArchiveBuilder::refuse(const std::string& where, std::string reason) {
  failure_ = {where, std::move(reason), archive::Failure::Kind::kRefused};
  return false;
}

}  // namespace varnok::intake

// Building an archive from rows: each row's text encoded from UTF-8 into the
// chosen encoding, its header (day number, reserved field, text length) and
// its bytes written after the count's place, and the count put in front at
// the end. The one writer of new archives: `varnok build` hands it the rows
// of a CSV or JSON Lines file, the Python package's varnok.write the rows of
// an iterable, each with its own reading and its own output file.
//
//   archive::Failure failure;
//   report::ArchiveBuilder builder(files, out, "news.qrn", encoding, failure);
//   bool fine = builder.begin();
//   while (fine && /* a row */) {
//     fine = builder.put("news.csv:7", "rows", day_number, 0, text);
//   }
//   fine = fine && builder.finish();
//   // !fine: failure is {"news.csv:7", why the row is refused} when
//   // builder.refused(), else {"news.qrn", the system's reason}
//
// The output goes through one buffer of archive::kStreamBufferSize bytes; it
// must be a file that can be positioned (the count is written last, at its
// start), so a caller writing to a pipe builds into a scratch file first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "archive/archive.hpp"
#include "platform/platform.hpp"
#include "report/report.hpp"

namespace varnok::report {

// The bytes that `text` is stored as in `encoding`, or why it cannot be:
//
//   encoding     text            stored as                 refused when
//   code page    UTF-8           a byte per character      not UTF-8; a character the page lacks
//   utf8         UTF-8           its bytes as they are     not UTF-8
//   raw          any bytes       its bytes as they are     -
//
// and, whatever the encoding, when the stored bytes are more than 65,535
// (archive::kLargestTextLength). Returns "" when `text` can be stored, with
// `stored` viewing its bytes: `text` itself (utf8, raw) or `scratch`, which is
// replaced (a code page). Otherwise the reason, for a message that names the
// row in front of it:
//
//   the text is not UTF-8 (byte 3 of the field)
//   the character U+2713 has no byte in cp437
//   the text has 65536 bytes once encoded, more than 65,535
//
// Edge choice: the first problem in the text is the one named (byte offsets
// from 1); the length is looked at only once every character is encoded.
std::string encode_text(std::string_view text, const Encoding& encoding, std::string& scratch,
                        std::string_view& stored);

// Writes an archive to `out` row by row. Nothing is written before begin();
// after a false from any call the builder is done with (the caller abandons
// the output).
class ArchiveBuilder {
 public:
  // Builds onto `out` on `files` (named `out_name` in a failure), the texts
  // stored in `encoding`; failures go to `failure`. The builder keeps
  // references to `out_name`, `encoding` and `failure`.
  ArchiveBuilder(platform::Files& files, platform::FileHandle out, const std::string& out_name,
                 const Encoding& encoding, archive::Failure& failure);

  // The count's place, two bytes that finish() fills in.
  bool begin();

  // One entry: `text` stored as encode_text stores it in the builder's
  // encoding, or (the second form) in `encoding`, e.g. Encoding{.raw = true}
  // for bytes to be kept as they are. False when the row is refused
  // (refused(); failure {where, the reason}) or a write fails (failure
  // {out_name, the system's reason}). `where` names the row in a refusal,
  // `rows` is what the caller calls its rows, for the refusal of the
  // 65,536th: "more than 65,535 rows" (archive::kLargestCount).
  bool put(const std::string& where, const char* rows, std::uint16_t day_number,
           std::uint16_t reserved, std::string_view text);
  bool put(const std::string& where, const char* rows, std::uint16_t day_number,
           std::uint16_t reserved, std::string_view text, const Encoding& encoding);

  // Writes out what is buffered and puts the count in front; the output then
  // holds the whole archive, positioned just after the count.
  bool finish();

  // Whether the last false from put() was a refusal of the row rather than a
  // failed write.
  bool refused() const { return refused_; }

  // The entries put so far.
  std::uint32_t count() const { return count_; }

 private:
  bool refuse(const std::string& where, std::string reason);

  platform::Files& files_;
  platform::FileHandle out_;
  const std::string& out_name_;
  const Encoding& encoding_;
  archive::Failure& failure_;
  std::unique_ptr<char[]> buffer_;
  archive::Writer writer_;
  std::uint32_t count_ = 0;
  bool refused_ = false;
  std::string scratch_;  // a text encoded into a code page
};

}  // namespace varnok::report

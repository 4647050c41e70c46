// Incoming text: the readers of every form `varnok convert` writes (CSV and
// TSV in any dialect, the legacy report, JSON Lines), each over one buffered
// input, handing rows to the one builder of new archives. `varnok build` puts
// a whole input through build_archive; the Python package's varnok.write puts
// its rows through the ArchiveBuilder.
//
//   archive::Failure failure;
//   intake::Source source;                      // CSV, header date,text ...
//   source.dialect.delimiter = ';';
//   if (!intake::build_archive(files, in, "news.csv", source, out, "news.qrn",
//                              encoding, failure)) {
//     // failure: {"news.csv:7", why the row is refused}, {"news.csv", the
//     // system's reason} for a failed read, {"news.qrn", ...} for a failed
//     // write; the caller words it and abandons the output
//   }
//
// Every input streams through one buffer of archive::kStreamBufferSize bytes
// and every value kept has a bound, so memory does not grow with the input.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.hpp"
#include "calendar_text/calendar_text.hpp"
#include "platform/platform.hpp"
#include "report/report.hpp"

namespace varnok::intake {

// ---------------------------------------------------------------- the input

// What BufferedInput::peek and get give beside a byte (0 to 255): the end of
// the input, or a failed read (the platform's code).
inline constexpr int kEndOfInput = -2;
inline constexpr int kReadFailed = static_cast<int>(platform::kReadFailed);

// One input file read front to back through one buffer, the one refill loop
// of every reader. A failed read gives kReadFailed and records {NAME, the
// system's reason} in the failure last given to report_to, unless that
// already holds one (the first failure is kept); reading on after it gives
// kReadFailed again without another read.
class BufferedInput {
 public:
  // Reads `file` on `files`; `name` is how failures name it.
  BufferedInput(platform::Files& files, platform::FileHandle file, std::string name);

  // Where a failed read is recorded (the reader's caller's failure).
  void report_to(archive::Failure& failure) { failure_ = &failure; }
  // Every byte read from now on is added here as well (read by another
  // thread that shows progress); null: none.
  void count_progress(std::atomic<std::uint64_t>* progress) { progress_ = progress; }

  // The next byte, not taken; kEndOfInput or kReadFailed.
  int peek() {
    if (position_ == end_ && !refill()) return ended_ ? kEndOfInput : kReadFailed;
    return static_cast<unsigned char>(buffer_[position_]);
  }
  // The next byte, taken.
  int get() {
    const int c = peek();
    if (c >= 0) ++position_;
    return c;
  }
  // The bytes buffered from the position on (empty when a peek is due).
  std::string_view buffered() const { return {buffer_.get() + position_, end_ - position_}; }
  // Takes `count` buffered bytes (at most buffered().size()).
  void take(std::size_t count) { position_ += count; }

  const std::string& name() const { return name_; }

 private:
  // Reads the next piece; false at the end (ended_) or on a failed read.
  bool refill();

  platform::Files& files_;
  platform::FileHandle file_;
  std::string name_;
  std::unique_ptr<char[]> buffer_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
  bool failed_ = false;
  archive::Failure* failure_ = nullptr;
  std::atomic<std::uint64_t>* progress_ = nullptr;
};

// ---------------------------------------------------------------- messages

// A name or a field from outside (a file name, a CSV field) as a message may
// quote it: control bytes (below 0x20, 0x7F, and the C1 controls U+0080 to
// U+009F) and bytes that are not UTF-8 become \xHH, so nothing read from a
// file reaches the terminal as a control sequence; past 80 characters it is
// cut and "..." follows.
//
//   shown("a\x1B[2Jb")           // "a\\x1B[2Jb"
//   shown(std::string(300, 'x'))  // 80 x's, then "..."
inline constexpr std::size_t kShownCharacters = 80;
std::string shown(std::string_view text);

// ---------------------------------------------------------------- dates

// The strict reading of a date's text is calendar_text's; the readers here
// and the range rule below answer in its terms.

// The archive's days from `since` to `until`, both included, as every reader
// keeps them (convert's --since and --until, the Python package's read_frame
// and read_archives). A bound is any date that read_date_text reads, the
// archive's range or not: one before the archive's first day (1899-12-30) or
// after its last (2079-06-04) keeps everything on that side, and a range
// that holds none of the archive's days keeps nothing (since 1, until 0).
// An absent bound (nullopt) is open. The answer is kNone with `since_day`
// and `until_day` set, or what is wrong: a bound that is not a date
// (kSince, kUntil, with `date_problem`) or `since` later than `until`
// (kReversed); then nothing is set.
//
//   read_day_range("2008-01-01", "2099-12-31", ...)  // kNone, 39448 to 65535
//   read_day_range("2009-01-01", "2008-01-01", ...)  // kReversed
//   read_day_range("2100-01-01", std::nullopt, ...)  // kNone, 1 to 0: nothing
enum class RangeProblem { kNone, kSince, kUntil, kReversed };
RangeProblem read_day_range(std::optional<std::string_view> since,
                            std::optional<std::string_view> until, std::uint16_t& since_day,
                            std::uint16_t& until_day, calendar_text::DateProblem& date_problem);

// The archive day number of a date in a row: yyyy-mm-dd or mm-dd-yyyy as
// read_csv_date reads it, or an ISO date-time at midnight as pandas
// and DuckDB write dates: the date, 'T' or a blank, 00:00:00, a fraction of
// zeros and a 'Z' each optional ("2007-01-01T00:00:00.000Z",
// "2007-01-01 00:00:00"). Returns "" when `text` is such a date, else the
// words for a message: date_problem_text's, or "'QUOTED' is not at
// midnight (an archive holds days, not times)" for another time of day.
// `quoted` is the text as a message shows it.
std::string read_row_date(std::string_view text, std::string_view quoted,
                          std::uint16_t& day_number);

// The day of a row that gives a day number, a date, or both: `day` the day
// number given, `date_day` the day number of the date given (written
// `date_shown`). Where both are given they must be the same day: else the
// words for a message, "\"day\" 39807 is 2008-12-25, not \"date\"
// 2008-12-26". Returns "" and sets `day_number` (0 when neither is given).
std::string settle_day(std::optional<std::uint16_t> day, std::optional<std::uint16_t> date_day,
                       std::string_view date_shown, std::uint16_t& day_number);

// The columns a CSV or TSV header (or --columns) may name, in any case:
// "date" or "day" (at least one; both must agree), "text", "reserved" (the
// entry header's second field, else 0), "entry" and "archive" (read and
// left aside, as convert writes them).
enum class Field { kDate, kDay, kText, kReserved, kEntry, kArchive };

// The fields of a list of column names, or the problem: "'when' is not a
// column build reads (date, day, text, reserved, entry, archive)", "'date'
// is named twice", "no text column", "neither a date nor a day column".
std::optional<std::vector<Field>> fields_named(const std::vector<std::string>& names,
                                               std::string& problem);

// How a CSV is laid out (convert's --delimiter, --tsv, --no-header,
// --columns).
struct Dialect {
  // The byte between fields; not a double quote, CR or LF.
  char delimiter = ',';
  // Tab-separated values: fields between tabs, \t \n \r and \\ read back as
  // their bytes (any other backslash is refused), no quotes.
  bool tsv = false;
  // Whether the first line names the columns; without it `columns` does
  // (empty: date,text).
  bool header = true;
  std::vector<std::string> columns;
};

// What build_archive reads: JSON Lines, or CSV (kCsv and kLegacy alike: the
// legacy report is told by its header, Date,Game News Entry).
struct Source {
  report::Format format = report::Format::kCsv;
  Dialect dialect;
};

// Builds the archive of the input `in` (named `in_name`) onto `out` (named
// `out_name`, a file that can be positioned), the texts stored in `encoding`.
// False on a failure, recorded in `failure`: {"IN:LINE", reason} for the
// input's content or a refused row, {IN, reason} or {OUT, reason} for a
// failed read or write.
//
// CSV (RFC 4180, in the dialect): a UTF-8 byte order mark that opens the
// input is passed over, and the first field may be quoted after it (a mark
// inside that field's quotes is the text's own); lines end in LF or CR LF;
// a quoted field may hold delimiters, line breaks and doubled quotes; the
// header's names (or the dialect's columns) say what each field holds
// (fields_named); each row has one field per column. Empty lines are passed
// over at the end of the input only.
//
// The legacy report (a header Date,Game News Entry): each line
// "MM-DD-YYYY","TEXT", the text everything between the quote that opens it
// and the last quote of the line, its bytes as they are (quotes included:
// the legacy writer doubles none); 01--1-1900 is day number 0. Its lines end
// as its header's does: with CR LF a lone LF belongs to a text; with LF
// every LF ends a line, and both a line that is not of that form and a
// second line are refused with their line, since a line break in a text
// cannot be told from a line's end (two lines of the form are also one).
//
// JSON Lines (JsonLinesReader): `text`, the day from `day` or `date` (both:
// they must agree), `reserved` (absent: 0).
//
// `progress`, when given, counts the input's bytes as they are read (another
// thread shows them).
//
// Edge choice: the last row needs no line end after it; more than 65,535
// rows are refused at the 65,536th.
bool build_archive(platform::Files& files, platform::FileHandle in, const std::string& in_name,
                   const Source& source, platform::FileHandle out, const std::string& out_name,
                   const report::Encoding& encoding, archive::Failure& failure,
                   std::atomic<std::uint64_t>* progress = nullptr);

// ---------------------------------------------------------------- JSON Lines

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
inline constexpr std::size_t kLongestText = 4 * archive::kLargestTextLength + 4;

// Reads JSON Lines (RFC 8259 values, one per line) strictly: each line holds
// one object, with `text` (a string) and `day` or `date` at least; a value
// that is not JSON (a bare word, a number with a leading zero, a control
// character inside a string, a lone surrogate escape, a trailing comma) stops
// the reading with the line it is on. Strings read back every escape, \uXXXX
// pairs for characters past U+FFFF included, into UTF-8.
//
//   intake::BufferedInput input(files, file, "news.jsonl");
//   intake::JsonLinesReader reader(input);
//   intake::JsonEntry entry;
//   while (reader.next(entry, failure)) { /* entry, reader.line() */ }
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
  explicit JsonLinesReader(BufferedInput& input) : input_(input) {}

  // The next line's entry into `entry`; false at the end of the input
  // (failure untouched) or on a failure: {"NAME:LINE", what is wrong} for
  // the input's content, {NAME, the system's reason} for a failed read.
  bool next(JsonEntry& entry, archive::Failure& failure);

  // The line of the entry last returned (from 1).
  std::uint64_t line() const { return entry_line_; }

 private:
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

  BufferedInput& input_;
  bool started_ = false;
  std::uint64_t line_ = 1;
  std::uint64_t entry_line_ = 1;
  archive::Failure* failure_ = nullptr;
};

// ---------------------------------------------------------------- the builder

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
std::string encode_text(std::string_view text, const report::Encoding& encoding,
                        std::string& scratch, std::string_view& stored);

// Writes an archive to `out` row by row: the one writer of new archives.
// Nothing is written before begin(); after a false from any call the builder
// is done with (the caller abandons the output). The output goes through one
// buffer of archive::kStreamBufferSize bytes; it must be a file that can be
// positioned (the count is written last, at its start), so a caller writing
// to a pipe builds into a scratch file first.
//
//   intake::ArchiveBuilder builder(files, out, "news.qrn", encoding, failure);
//   bool fine = builder.begin();
//   while (fine && /* a row */) fine = builder.put("news.csv:7", "rows", day, 0, text);
//   fine = fine && builder.finish();
class ArchiveBuilder {
 public:
  // Builds onto `out` on `files` (named `out_name` in a failure), the texts
  // stored in `encoding`; failures go to `failure`. The builder keeps
  // references to `out_name`, `encoding` and `failure`.
  ArchiveBuilder(platform::Files& files, platform::FileHandle out, const std::string& out_name,
                 const report::Encoding& encoding, archive::Failure& failure);

  // The count's place, two bytes that finish() fills in.
  bool begin();

  // One entry: `text` stored as encode_text stores it in the builder's
  // encoding, or (the second form) in `encoding`, e.g. Encoding{.raw = true}
  // for bytes to be kept as they are. False when the row is refused
  // (failure {where, the reason}, kind kRefused) or a write fails (failure
  // {out_name, the system's reason}). `where` names the row in a refusal,
  // `rows` is what the caller calls its rows, for the refusal of the
  // 65,536th: "more than 65,535 rows" (archive::kLargestCount).
  bool put(const std::string& where, const char* rows, std::uint16_t day_number,
           std::uint16_t reserved, std::string_view text);
  bool put(const std::string& where, const char* rows, std::uint16_t day_number,
           std::uint16_t reserved, std::string_view text, const report::Encoding& encoding);

  // Writes out what is buffered and puts the count in front; the output then
  // holds the whole archive, positioned just after the count.
  bool finish();

 private:
  bool refuse(const std::string& where, std::string reason);

  platform::Files& files_;
  platform::FileHandle out_;
  const std::string& out_name_;
  const report::Encoding& encoding_;
  archive::Failure& failure_;
  std::unique_ptr<char[]> buffer_;
  archive::Writer writer_;
  std::uint32_t count_ = 0;
  std::string scratch_;  // a text encoded into a code page
};

}  // namespace varnok::intake

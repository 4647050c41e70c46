// Writing a news archive out as text: the reports (the converter's legacy
// report, CSV and JSON Lines), their fields, their dates, and JSON strings.
// One writer per concern, shared by the converter VarnokGameNews
// (news_export/) and the varnok command line (cli/); a room between archive/
// and the two programs. The field writers are in report/text_field.hpp,
// which this header includes.
//
//   archive::Failure failure;
//   const report::Encoding encoding = *report::encoding_named("cp1252");
//   if (!report::write_report(report::Format::kCsv, encoding, files, archive, "news.qrn",
//                             output, "news.csv", failure)) {
//     // failure.file: "news.qrn" (a read failed) or "news.csv" (a write
//     // failed); failure.reason: the system's words
//   }
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.hpp"
#include "calendar/calendar.hpp"
#include "calendar_text/calendar_text.hpp"
#include "code_pages/code_pages.hpp"
#include "pattern/pattern.hpp"
#include "platform/platform.hpp"
#include "report/text_field.hpp"

namespace varnok::report {

// ---------------------------------------------------------------- formats

// The three reports, as write_report lays them out, and Parquet, which
// ParquetStream writes (report/parquet.hpp). Edge choice: ReportStream and
// write_report given kParquet write JSON Lines.
enum class Format { kCsv, kJsonLines, kLegacy, kParquet };

// The names of the formats on the command line: "csv", "jsonl", "legacy"
// and "parquet", in that order; nullopt for any other name.
std::optional<Format> format_named(std::string_view name);
const std::vector<std::string>& format_names();

// The file name extension of a report: ".jsonl" for JSON Lines, ".parquet"
// for Parquet, ".csv" for the other two.
const char* file_extension(Format format);

// The format that a file's name stands for, by the extension it ends with,
// in any case: ".csv" CSV, ".tsv" and ".tab" CSV as tab-separated values
// (`tsv`), ".jsonl" and ".ndjson" JSON Lines, ".parquet" Parquet; nullopt
// for any other name ("-", "news.txt", "news"). `name` is how a message
// calls that format: "csv", "tsv", "jsonl" or "parquet".
//
//   format_of_file_name("out/News.TSV")  // {kCsv, true, "tsv"}
//   format_of_file_name("news.txt")      // nullopt
// Edge choice: a name that is the extension alone (".jsonl") stands for its
// format too.
struct NamedFormat {
  Format format;
  bool tsv;
  std::string_view name;
};
std::optional<NamedFormat> format_of_file_name(std::string_view file_name);

// ---------------------------------------------------------------- encodings

// The code page that convert reads texts in and build stores them in when no
// --encoding is given: Windows-1252, the ANSI code page of the Western
// Windows systems whose program writes the archives (the shipped sample's
// "Caf\xE9" is "Café" in it, "CafΘ" in cp437).
inline constexpr CodePage kDefaultCodePage = CodePage::kCp1252;

// How a text's bytes become characters: the code page `page`, or (raw) each
// byte as it is, whatever the page says, or (utf8) the bytes read as UTF-8,
// each sequence that is not UTF-8 becoming U+FFFD. A default Encoding is the
// default encoding (kDefaultCodePage).
struct Encoding {
  bool raw = false;
  CodePage page = kDefaultCodePage;
  bool utf8 = false;
};

// One encoding: its name on the command line, what it is, and the forms of
// its 256 bytes in a CSV field, in a JSON string and in a TSV field (the
// field writers').
struct EncodingRow {
  std::string_view name;
  Encoding encoding;
  const FieldForms* csv;
  const FieldForms* json;
  const FieldForms* tsv;
};

// The one table of encodings, in the order the command line lists them:
//
//   name    code page    bytes 0x80 to 0xFF
//   cp437   437          accents, box drawing, Greek and maths
//   cp1252  1252         Windows Western European (the default)
//   latin1  ISO 8859-1   byte n is U+00nn
//   raw     -            the bytes as they are (varnok refuses it for JSON
//                        Lines: JSON needs characters)
//   utf8    -            the bytes read as UTF-8 (see fix_text)
std::span<const EncodingRow> encodings();

// The encoding of a name in the table, or of one of its other names
// ("utf-8"; "windows-1252", "cp-1252"; "latin-1", "iso-8859-1"; "cp-437",
// "ibm437"), in any case ("UTF8", "Windows-1252"); nullopt for any other
// name.
std::optional<Encoding> encoding_named(std::string_view name);

// The name of the default encoding, Encoding{}: "cp1252".
std::string_view default_encoding_name();

// The names in the table's order: "cp437", "cp1252", "latin1", "raw",
// "utf8".
const std::vector<std::string>& encoding_names();

// The table's row of `encoding`: the utf8 row whenever `utf8` is set, the
// raw row whenever `raw` is set, else the row of its page.
const EncodingRow& encoding_row(const Encoding& encoding);

// ---------------------------------------------------------------- texts

// What a CSV or TSV report does with a NUL byte in a text: keeps it (it is
// the archive's byte), writes U+FFFD in its place, or leaves it out.
enum class Nul { kKeep, kReplace, kDrop };

// What fix_text found in a text.
struct TextFixes {
  bool not_utf8 = false;  // a byte sequence that is not UTF-8 was replaced
  bool nul = false;       // a NUL byte was seen (whatever became of it)
};

// Appends `bytes` to `out`: with `utf8` set each maximal byte sequence that
// is not UTF-8 (a stray follower, a sequence cut short, an overlong form, a
// surrogate, a value past U+10FFFF) as U+FFFD (EF BF BD), the way the
// Unicode standard recommends; each NUL byte as `nul` says. Sets the fields
// of `fixes` that apply, clears none.
//
//   fix_text("a\xC3(\xE2\x82", true, Nul::kKeep, out, fixes)
//                                   // out "a\uFFFD(\uFFFD" in UTF-8, not_utf8
//   fix_text("a\0b", false, Nul::kDrop, out, fixes)  // "ab", nul
void fix_text(std::string_view bytes, bool utf8, Nul nul, std::string& out, TextFixes& fixes);

// Appends the text `bytes` to `out` in UTF-8, as `encoding` reads it: a code
// page's characters, the bytes as they are (raw), or (utf8) the bytes with
// each maximal sequence that is not UTF-8 as U+FFFD (fix_text); each NUL byte
// as `nul` says. The one decoding of a text for every face that hands out
// decoded texts whole (the reports' texts that need fixing, the Python
// package), so that all of them give the same characters.
//
//   decode_text(*encoding_named("utf8"), "a\xE2\x82b", Nul::kKeep, out, fixes)
//                                   // "a\uFFFDb": one U+FFFD for E2 82
//   decode_text(Encoding{}, "caf\xE9", Nul::kKeep, out, fixes)  // "café"
void decode_text(const Encoding& encoding, std::string_view bytes, Nul nul, std::string& out,
                 TextFixes& fixes);

// ---------------------------------------------------------------- reports

// What may follow a report being written: `progress` counts the archive's
// bytes as they are read (another thread shows them); `survey` follows the
// reading (archive::Survey) and, once the entries are written, counts the
// bytes after the last one (Survey::finish).
struct Watchers {
  std::atomic<std::uint64_t>* progress = nullptr;
  archive::Survey* survey = nullptr;
};

// Writes the report of the archive open at `archive` to `report`, from where
// each stands, through two buffers of archive::kStreamBufferSize bytes: one
// entry at a time, so memory does not grow with the archive. The archive is
// read front to back as archive::Reader reads it: bytes missing at its end
// read as zeros. Each entry with a text gives one line; an entry without
// text gives none. `encoding` is the texts' (the legacy report takes the
// bytes as they are).
//
//   kLegacy (the converter's report, byte for byte):
//     Date,Game News Entry                  CR LF after every line
//     "12-25-2008","TEXT"                    the date as DAYSTODATE writes it
//                                           (day number 0: "01--1-1900"), the
//                                           text's bytes as they are
//   kCsv (RFC 4180):
//     date,text                             CR LF after every line
//     2008-12-25,"TEXT"                     quotes in TEXT doubled
//   kJsonLines:
//     {"entry": 7, "day": 39807, "date": "2008-12-25", "text": "TEXT"}
//                                           LF after every line; entry counts
//                                           from 1 in the archive, entries
//                                           without text included
//
// In every TEXT each CR LF pair becomes one blank. False on a failed read or
// write, recorded in `failure` (unless it holds one already) as
// {`archive_name` or `report_name`, the system's reason}, the first failure
// of the run; the caller words it. What was converted before it has still
// been written. With a survey, the entries end where the survey sees the end of
// the file (the rest would read as zeros and give no line).
// Edge choice: kJsonLines with a raw encoding writes bytes from 0x80 as they
// are.
bool write_report(Format format, const Encoding& encoding, platform::Files& files,
                  platform::FileHandle archive, const std::string& archive_name,
                  platform::FileHandle report, const std::string& report_name,
                  archive::Failure& failure, const Watchers& watchers = {});

// ---------------------------------------------------------------- streams

// The columns a CSV line or a JSON Lines object can hold, and their names
// (the CSV header's words, the JSON keys): "archive" (the archive's name as
// the caller gives it, each byte sequence in it that is not UTF-8 written as
// U+FFFD in every format), "entry" (its position in its archive, from 1),
// "day" (the archive's day number), "date" (ISO), "text".
enum class Column { kArchive, kEntry, kDay, kDate, kText };

// The column of a name in that list (nullopt for any other).
std::optional<Column> column_named(std::string_view name);

// The columns of a comma-separated list of names, in its order: "text,date"
// gives {kText, kDate}. On a name that is no column, a name given twice or
// an empty list, nullopt and `problem` says which:
// "'when' is not one of archive, entry, day, date, text",
// "'date' is named twice", "no column named".
std::optional<std::vector<Column>> columns_named(std::string_view list, std::string& problem);

// The columns of a format when none are chosen: CSV date,text; JSON Lines
// and Parquet entry,day,date,text; with several archives in one stream,
// archive first.
// Edge choice: kLegacy gives date,text, its fixed layout (ReportStream lays
// the legacy report out the same whatever the columns).
std::vector<Column> default_columns(Format format, bool several_archives);

// How a Parquet file's pages are compressed: zstd (Parquet's ZSTD codec) or
// not at all.
enum class Compression { kZstd, kNone };

// How a stream lays its entries out, beyond the format and the encoding.
struct Layout {
  // Empty: default_columns(format, false).
  std::vector<Column> columns;
  // JSON Lines (and Parquet) only: every entry, empty texts included, each
  // text exactly (CR LF pairs kept), and the key "reserved" (the header's
  // second field, 0 to 65535) after the columns, so that build can give the
  // archive back. Edge choice: the other formats ignore it.
  bool lossless = false;
  // The entries kept: day numbers from `since` to `until`, both included,
  // and at most `limit` lines in the whole stream.
  std::uint16_t since = 0;
  std::uint16_t until = 0xFFFF;
  std::uint64_t limit = UINT64_MAX;

  // The CSV dialect (kCsv only): fields joined by `delimiter`, or with `tsv`
  // by tabs with tab, LF, CR and backslash escaped in them (\t, \n, \r, \\)
  // and no quotes; the archive's name and the text quoted always, or with
  // `minimal_quotes` only when they hold the delimiter, a double quote, CR or
  // LF (as Python's csv module and xsv quote). Edge choice: a text whose
  // field could outgrow a whole report buffer (only with a buffer smaller
  // than three times the longest text) is quoted whatever it holds.
  char delimiter = ',';
  bool tsv = false;
  bool minimal_quotes = false;
  // Every line ends in `line_end`; empty: CR LF for CSV, LF for TSV and
  // JSON Lines. Edge choice: kLegacy keeps CR LF.
  std::string line_end = {};
  // The CSV or TSV header line (JSON Lines has none, kLegacy always one).
  bool header = true;
  // A UTF-8 byte order mark first (EF BB BF). Edge choice: kLegacy, whose
  // bytes are the archive's, writes none. Without it and without a header, a
  // CSV or TSV whose first field (a text or a name) starts with U+FEFF would
  // open with the mark's bytes, which readers take off as a mark: that field
  // is quoted under minimal quotes, and a TSV gets the mark first all the
  // same, so that the field keeps its own.
  bool bom = false;
  // kCsv (and TSV) only: what becomes of a NUL byte in a text. JSON Lines
  // always writes \u0000, the legacy report the byte.
  Nul nul = Nul::kKeep;
  // Parquet only (ParquetStream): how its pages are compressed.
  Compression compression = Compression::kZstd;
  // Null: every entry. Else only the entries whose text the pattern matches
  // (TextSieve), among those that since and until keep; the limit counts
  // the entries the pattern keeps.
  std::shared_ptr<const pattern::Pattern> match = nullptr;
};

// An entry's text held in memory, handed out as archive::Reader hands out
// the archive's bytes (next, skip, missing), so that a stream writes it as
// it would have from the archive: `missing` of its bytes, at its end, stood
// for bytes past the end of the file.
class HeldText {
 public:
  HeldText(std::string_view bytes, std::uint64_t missing)
      : bytes_(bytes), present_(bytes.size() - static_cast<std::size_t>(missing)) {}

  // Up to `wanted` next bytes, at most to the end of the present bytes or
  // of the missing ones, whichever comes first.
  bool next(std::size_t wanted, const char*& data, std::size_t& count) {
    const std::size_t limit = present_ > 0 ? present_ : bytes_.size();
    count = wanted < limit ? wanted : limit;
    data = bytes_.data();
    if (present_ == 0) missing_ += count;
    present_ -= present_ > 0 ? count : 0;
    bytes_.remove_prefix(count);
    return true;
  }
  bool skip(std::uint64_t count) {
    bytes_.remove_prefix(count < bytes_.size() ? static_cast<std::size_t>(count) : bytes_.size());
    return true;
  }
  // The missing bytes handed out so far.
  std::uint64_t missing() const { return missing_; }

 private:
  std::string_view bytes_;
  std::size_t present_;
  std::uint64_t missing_ = 0;
};

// The entries that a layout's pattern keeps (Layout::match), for a stream:
// each text is read whole, matched as the stream writes it (decoded in the
// stream's encoding into UTF-8, or its bytes with a raw encoding; with each
// CR LF pair as one blank unless `flatten` is false, the lossless streams'
// choice), and then held for the stream to write (held). Its memory is taken
// once and grows to the longest text; matching takes none.
class TextSieve {
 public:
  // `failure` receives a match that the pattern's library gave up on, named
  // by the archive last given to start.
  TextSieve(const Layout& layout, const Encoding& encoding, bool flatten,
            archive::Failure& failure);
  ~TextSieve();
  TextSieve(const TextSieve&) = delete;
  TextSieve& operator=(const TextSieve&) = delete;

  // Whether the layout has a pattern (else every entry is kept, unread).
  bool active() const { return matcher_ != nullptr; }
  // The archive whose entries follow, as failures name it.
  void start(const std::string& archive_name) { archive_name_ = archive_name; }

  // Reads the text of entry `entry` (`header`) whole from `reader` and sets
  // `kept`: whether the pattern matches it. False on a failed read (the
  // reader's failure) or a match given up on: "entry N: --match: WHY".
  bool take(archive::Reader& reader, std::uint32_t entry, const archive::EntryHeader& header,
            bool& kept);
  // The text taken last, as the reader handed it out.
  HeldText held() const { return HeldText(held_, held_missing_); }

 private:
  std::unique_ptr<pattern::Matcher> matcher_;
  Encoding encoding_;
  bool flatten_;
  archive::Failure& failure_;
  std::string archive_name_;
  std::string bytes_;  // a text that came in pieces
  std::string decoded_;
  std::string_view held_;
  std::uint64_t held_missing_ = 0;
};

// The entries that a stream with `layout` writes, from the archive `reader`
// reads (archive::Entries): an entry with a text (any entry with
// `every_entry`, a lossless stream's choice) dated from `since` to `until`,
// whose text the pattern matches when the sieve is active. Calls
// `put(number, header, source)` for each, which takes its text from
// `source`: the reader, or the sieve's held text (HeldText) once the sieve
// read it; the others are passed over. `written` counts the lines of the
// whole stream, and once it reaches the limit the rest is read only when a
// survey follows the reader (so that the survey sees the whole archive).
// False on a failed read, match or put.
template <typename Put>
bool put_kept_entries(archive::Reader& reader, const Layout& layout, bool every_entry,
                      std::uint64_t& written, TextSieve& sieve, Put&& put) {
  archive::Entries entries(reader);
  archive::EntryHeader header;
  while (written < layout.limit && entries.next(header)) {
    const bool kept = (header.text_length != 0 || every_entry) &&
                      header.day_number >= layout.since && header.day_number <= layout.until;
    if (!kept) {
      if (!entries.skip_text(header)) return false;
      continue;
    }
    if (sieve.active()) {
      bool matched = false;
      if (!sieve.take(reader, entries.number(), header, matched)) return false;
      if (!matched) continue;
      HeldText text = sieve.held();
      if (!put(entries.number(), header, text)) return false;
    } else if (!put(entries.number(), header, reader)) {
      return false;
    }
    ++written;
  }
  if (written < layout.limit) return entries.done() && entries.finish();
  if (reader.survey() == nullptr) return true;
  while (entries.next(header)) {
    if (!entries.skip_text(header)) return false;
  }
  return entries.done() && entries.finish();
}

// One report from any number of archives, one after another: the header
// once (before the first archive, or at finish when there is none), then
// each archive's entries in the order put. Streams as write_report does
// (below), through one buffer of archive::kStreamBufferSize bytes for the
// report and one for the archive being read.
//
//   ReportStream stream(Format::kCsv, encoding, layout, files, output, "all.csv", failure);
//   for (each archive) if (!stream.put_archive(in, "a.qrn", "a.qrn")) break;
//   if (!stream.finish()) ...;  // failure says which file
//
// A CSV or JSON Lines line is the layout's columns in order; the legacy
// report keeps its own (write_report below). CSV: the archive's name and the
// text in double quotes (quotes doubled), the numbers and the date bare,
// joined by commas. JSON Lines: "KEY": VALUE for each column, the archive's
// name as json_string writes it.
class ReportStream {
 public:
  ReportStream(Format format, const Encoding& encoding, const Layout& layout,
               platform::Files& files, platform::FileHandle report, const std::string& report_name,
               archive::Failure& failure);
  ~ReportStream();
  ReportStream(const ReportStream&) = delete;
  ReportStream& operator=(const ReportStream&) = delete;

  // Writes the entries of the archive open at `archive`, from where it
  // stands; `archive_name` names it in a failure, `column_name` in the
  // archive column. False on a failed read or write (see write_report).
  // Once the limit is reached, the rest of the archive's entries are read
  // only when a survey follows it (so that the survey sees the whole
  // archive), and later archives are not read: put_archive returns true at
  // once (see full).
  bool put_archive(platform::FileHandle archive, const std::string& archive_name,
                   const std::string& column_name, const Watchers& watchers = {});

  // Whether the layout's limit of lines has been written.
  bool full() const;

  // What the texts of the archive put last held, for a warning: the entry
  // (from 1) of its first text with a byte sequence that is not UTF-8
  // (encoding utf8), and of its first text with a NUL byte that a CSV or TSV
  // report kept (Nul::kKeep); 0 for none. Only the entries written count,
  // and only the archive's own bytes: the zeros standing for bytes missing
  // at the end of the file are no NUL bytes here (the damage is told
  // otherwise).
  struct Notes {
    std::uint32_t not_utf8 = 0;
    std::uint32_t kept_nul = 0;
  };
  const Notes& notes() const;

  // Writes out what the buffer holds (the header first when no archive was
  // put). False on a failed write.
  bool finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// ---------------------------------------------------------------- JSON strings

// A JSON string of the UTF-8 text `text`, quotes included: each character
// below U+0080 in its form from json_forms (quote and backslash escaped,
// \n, \r, \t, the other controls \u00XX), DEL and the C1 controls (U+0080 to
// U+009F) as \u00XX as well, so that a terminal showing the line obeys none
// of them, the other characters as they are, and each byte that is not part
// of a UTF-8 character as \ufffd, so the string is valid JSON whatever the
// text holds. `exact` is cleared when a byte had to be replaced.
//
//   json_string("a\"b\n")    // "\"a\\\"b\\n\""
//   json_string("m\xE9.qrn")  // "\"m\\ufffd.qrn\"", exact cleared
std::string json_string(std::string_view text, bool& exact);
std::string json_string(std::string_view text);

// ---------------------------------------------------------------- check's JSON

// The fields of check's findings for one archive, in their order: the one
// list behind both of its faces, the JSON object of varnok check --json
// (check_json) and the SQLite extension's row of varnok_check (a column a
// field). "archive" is the name (any bytes); "archive_hex" the name's bytes in
// hexadecimal, only for a name that is not UTF-8; "earliest_date" and
// "latest_date" are null for none; "problems" and "notes" are lists of
// objects.
inline constexpr std::array<const char*, 15> kCheckFields = {
    "archive",        "archive_hex", "sound",         "declared",    "present",
    "with_text",      "empty",       "earliest_date", "latest_date", "size",
    "trailing_bytes", "problems",    "out_of_order",  "day_zero",    "notes"};

// One field's value for one archive.
struct CheckValue {
  enum class Kind {
    kAbsent,   // left out of the object: archive_hex for a name that is UTF-8
    kNull,     // null: a date where there is none
    kBoolean,  // `number`, 0 or 1
    kNumber,   // `number`
    kText,     // `text`, any bytes (the name); the object holds json_string's
    kList,     // `text`, a JSON list of objects as the object holds it
  };
  Kind kind = Kind::kAbsent;
  std::uint64_t number = 0;
  std::string text;
};
using CheckValues = std::array<CheckValue, kCheckFields.size()>;

// The values of kCheckFields, in that order, for the archive `name` with
// `findings`.
CheckValues check_values(const std::string& name, const archive::Findings& findings);

// The JSON object of varnok check --json for the archive `name` (any bytes)
// with `findings`, on one line without its line break: each field of
// check_values that is not kAbsent, as "FIELD": VALUE, joined by ", ".
std::string check_json(const std::string& name, const archive::Findings& findings);

// The object of an archive that could not be read: "archive" (and
// "archive_hex"), "sound": false and "error": `reason`.
std::string check_json_failure(const std::string& name, const std::string& reason);

}  // namespace varnok::report

// The reports. The archive streams through one buffer and the report through
// another, one entry at a time; each text goes from the read buffer straight
// into the report buffer through a field writer, piece by piece.
#include "report/report.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include "text/text.hpp"

namespace varnok::report {
namespace {

using archive::kStreamBufferSize;

// Room for the longest of the small pieces of a line put at once: a column
// other than the archive and the text with its separator and JSON key, or
// the end of a line (JSON's lossless end: `, "reserved": 65535}` and LF).
constexpr std::size_t kPieceRoom = 64;
static_assert(kStreamBufferSize >= kPieceRoom, "a piece is reserved whole");

// The least text put into the report's buffer at once, unless the text has
// less left (see put_text).
constexpr std::size_t kLeastPiece = 4096;

constexpr std::string_view kColumnNames[] = {"archive", "entry", "day", "date", "text"};

// A UTF-8 byte order mark: what --bom writes first, and what a reader of the
// report takes off its start.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

void put(char*& out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  out += text.size();
}

// A text already in memory (made valid by fix_text), handed out as
// archive::Reader hands out the archive's bytes.
struct MemorySource {
  std::string_view text;
  bool next(std::size_t wanted, const char*& data, std::size_t& count) {
    count = std::min(wanted, text.size());
    data = text.data();
    text.remove_prefix(count);
    return true;
  }
};

// The archive's bytes with an eye on NUL bytes: `seen` is set once a piece
// handed out held one (memchr, so the plain CSV path keeps its speed). The
// zeros that stand for bytes missing at the end of the file are no NUL bytes
// of the archive (the damage is said otherwise): a piece is all of one kind.
template <typename Source>
struct NulWatch {
  Source& reader;
  bool& seen;
  bool next(std::size_t wanted, const char*& data, std::size_t& count) {
    const std::uint64_t missing = reader.missing();
    if (!reader.next(wanted, data, count)) return false;
    if (!seen && count > 0 && reader.missing() == missing &&
        std::memchr(data, 0, count) != nullptr) {
      seen = true;
    }
    return true;
  }
};

// Copies `length` text bytes from `reader` (the archive, or a MemorySource)
// into the report through `field`, in pieces as large as the room left in
// the report's buffer, and ends the field, with its closing quote when
// `quoted` (CSV and JSON; TSV has none).
template <typename Source>
bool put_text(Source& reader, archive::Writer& writer, PiecedField& field, std::size_t length,
              bool quoted = true) {
  const std::size_t growth = field.growth();
  while (length > 0) {
    // Room for the form of a CR held back from the piece before and for a
    // piece of kLeastPiece bytes at least, or the rest of the text: a buffer
    // nearly full is written out rather than filled by ever smaller pieces
    // (each costs the field writer a tail of its own).
    const std::size_t least = std::min({length, kLeastPiece, kStreamBufferSize / growth - 1});
    if (writer.reserve(growth * (least + 1)) == nullptr) return false;
    std::size_t room = 0;
    char* const out = writer.room(kStreamBufferSize, room);
    const char* data;
    std::size_t count;
    if (!reader.next(std::min(length, room / growth - 1), data, count)) return false;
    length -= count;
    char* const end = field.put(reinterpret_cast<const unsigned char*>(data), count, out);
    writer.commit(static_cast<std::size_t>(end - out));
  }
  char* const out = writer.reserve(growth + 1);
  if (out == nullptr) return false;
  char* end = field.finish(out);
  if (quoted) *end++ = '"';
  writer.commit(static_cast<std::size_t>(end - out));
  return true;
}

}  // namespace

// ---------------------------------------------------------------- the sieve

TextSieve::TextSieve(const Layout& layout, const Encoding& encoding, bool flatten,
                     archive::Failure& failure)
    : encoding_(encoding), flatten_(flatten), failure_(failure) {
  if (layout.match) matcher_ = std::make_unique<pattern::Matcher>(*layout.match);
}

TextSieve::~TextSieve() = default;

bool TextSieve::take(archive::Reader& reader, std::uint32_t entry,
                     const archive::EntryHeader& header, bool& kept) {
  const std::size_t length = header.text_length;
  const std::uint64_t missing = reader.missing();
  held_ = {};
  if (length > 0) {
    const char* data;
    std::size_t count;
    if (!reader.next(length, data, count)) return false;
    if (count == length) {
      // Whole in the reader's buffer, which stays as it is until the next
      // read: the text is held there.
      held_ = std::string_view(data, count);
    } else {
      bytes_.assign(data, count);
      while (bytes_.size() < length) {
        if (!reader.next(length - bytes_.size(), data, count)) return false;
        bytes_.append(data, count);
      }
      held_ = bytes_;
    }
  }
  held_missing_ = reader.missing() - missing;
  // Decoded (a code page's bytes below 0x80, CR and LF among them, stay
  // as they are), then each CR LF pair a blank, in place.
  std::string* text = &decoded_;
  if (encoding_.raw) {
    decoded_.assign(held_);
  } else {
    decoded_.clear();
    TextFixes fixes;
    decode_text(encoding_, held_, Nul::kKeep, decoded_, fixes);
  }
  if (flatten_ && text->find('\r') != std::string::npos) archive::flatten_pairs(*text);
  const pattern::Matcher::Outcome outcome = matcher_->matches(*text);
  if (outcome == pattern::Matcher::Outcome::kGaveUp) {
    if (!failure_.failed()) {
      failure_ = {
          archive_name_,
          "entry " + std::to_string(entry) + ": the pattern gave up: " + matcher_->problem(),
          archive::Failure::Kind::kData};
    }
    return false;
  }
  kept = outcome == pattern::Matcher::Outcome::kMatch;
  return true;
}

// ---------------------------------------------------------------- columns

std::optional<Column> column_named(std::string_view name) {
  for (std::size_t k = 0; k < std::size(kColumnNames); ++k) {
    if (kColumnNames[k] == name) return static_cast<Column>(k);
  }
  return std::nullopt;
}

std::optional<std::vector<Column>> columns_named(std::string_view list, std::string& problem) {
  std::vector<Column> columns;
  if (list.empty()) {
    problem = "no column named";
    return std::nullopt;
  }
  for (;;) {
    const std::size_t comma = list.find(',');
    const std::string_view name = list.substr(0, comma);
    const std::optional<Column> column = column_named(name);
    if (!column) {
      problem =
          std::string("'").append(name).append("' is not one of archive, entry, day, date, text");
      return std::nullopt;
    }
    if (std::find(columns.begin(), columns.end(), *column) != columns.end()) {
      problem = std::string("'").append(name).append("' is named twice");
      return std::nullopt;
    }
    columns.push_back(*column);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return columns;
}

std::vector<Column> default_columns(Format format, bool several_archives) {
  std::vector<Column> columns;
  if (several_archives && format != Format::kLegacy) columns.push_back(Column::kArchive);
  if (format == Format::kJsonLines || format == Format::kParquet) {
    columns.insert(columns.end(), {Column::kEntry, Column::kDay});
  }
  columns.insert(columns.end(), {Column::kDate, Column::kText});
  return columns;
}

// ---------------------------------------------------------------- the stream

struct ReportStream::State {
  State(Format chosen_format, const Encoding& chosen_encoding, const Layout& chosen_layout,
        platform::Files& report_files, platform::FileHandle report, const std::string& report_name,
        archive::Failure& shared_failure)
      : format(chosen_format == Format::kParquet ? Format::kJsonLines : chosen_format),
        layout(chosen_layout),
        encoding(chosen_encoding),
        files(report_files),
        failure(shared_failure),
        // The report's buffer has the field writers' scratch after it; the
        // archive's buffer follows.
        report_size(report_buffer_size(chosen_format, chosen_layout)),
        buffers(std::make_unique<char[]>(report_size + kFieldSlack + kStreamBufferSize)),
        writer(files, report, buffers.get(), report_size, failure, report_name),
        // The legacy report (not lossless) and the lossless JSON Lines are
        // the only ones a format decides here.
        sieve(layout, encoding,
              !(chosen_format != Format::kLegacy && chosen_format != Format::kCsv &&
                chosen_layout.lossless),
              failure) {
    if (layout.columns.empty() || format == Format::kLegacy) {
      layout.columns = default_columns(format, false);
    }
    lossless = format == Format::kJsonLines && layout.lossless;
    tsv = format == Format::kCsv && layout.tsv;
    minimal = format == Format::kCsv && !tsv && layout.minimal_quotes;
    separator = tsv ? '\t' : layout.delimiter;
    const EncodingRow& row = encoding_row(encoding);
    forms = tsv                            ? row.tsv
            : format == Format::kCsv       ? row.csv
            : format == Format::kJsonLines ? row.json
                                           : &kLegacyForms;
    dialect = tsv                            ? PiecedField::kTsv
              : format == Format::kCsv       ? PiecedField::kCsv
              : format != Format::kJsonLines ? PiecedField::kLegacy
              : lossless                     ? PiecedField::kJsonExact
                                             : PiecedField::kJson;
    utf8 = encoding.utf8 && format != Format::kLegacy;
    // JSON escapes a NUL (\u0000); the legacy report keeps its bytes.
    nul = format == Format::kCsv ? layout.nul : Nul::kKeep;
    fixing = utf8 || nul != Nul::kKeep;
    // A fixed text is UTF-8 (or raw bytes): its bytes stand for themselves.
    const EncodingRow& bytes_row = encoding_row({true, CodePage::kCp437});
    fixed_forms = tsv ? bytes_row.tsv : format == Format::kCsv ? bytes_row.csv : bytes_row.json;
    line_end = format == Format::kLegacy        ? "\r\n"
               : !layout.line_end.empty()       ? layout.line_end
               : format == Format::kCsv && !tsv ? "\r\n"
                                                : "\n";
  }

  // The archive's name as its column holds it: a JSON string, a TSV field,
  // or a CSV field quoted (always, or when it must be), quotes doubled; in
  // each, what is not UTF-8 in it as U+FFFD (the JSON string's rule).
  std::string archive_field(const std::string& name) const {
    if (format == Format::kJsonLines) return json_string(name);
    std::string well_formed;
    TextFixes ignored;
    fix_text(name, true, Nul::kKeep, well_formed, ignored);
    std::string field;
    for (const char c : well_formed) {
      const FieldForm& form = (*forms)[static_cast<unsigned char>(c)];
      // The name's bytes stay as they are; only the escapes and the doubled
      // quote are taken from the forms.
      if (tsv && (c == '\t' || c == '\n' || c == '\r' || c == '\\')) {
        field.append(form.bytes, form.length);
      } else {
        field += c;
        if (!tsv && c == '"') field += '"';
      }
    }
    if (tsv || (minimal && !csv_field_needs_quotes(field.data(), field.size(), separator)))
      return field;
    return "\"" + field + "\"";
  }

  bool put_header() {
    started = true;
    opening = format == Format::kCsv && !layout.header && !layout.bom;
    if (layout.bom && format != Format::kLegacy &&
        !writer.put(kByteOrderMark.data(), kByteOrderMark.size())) {
      return false;
    }
    switch (format) {
      case Format::kJsonLines:
      case Format::kParquet:
        return true;
      case Format::kLegacy:
        return writer.put("Date,Game News Entry\r\n", 22);
      case Format::kCsv:
        break;
    }
    if (!layout.header) return true;
    std::string header;
    for (const Column column : layout.columns) {
      if (!header.empty()) header += separator;
      header += kColumnNames[static_cast<std::size_t>(column)];
    }
    header += line_end;
    return writer.put(header.data(), header.size());
  }

  // Whether a field written as `field` (before any quotes) would open the
  // report with a byte order mark, which every reader that knows the mark
  // takes off: under minimal quotes the field is then quoted, and a TSV
  // (which has no quotes) gets a mark of its own in front, so that the text's
  // mark stays its own.
  bool opens_with_mark(std::string_view field) const {
    return opening && field.substr(0, kByteOrderMark.size()) == kByteOrderMark;
  }

  bool put_mark() { return writer.put(kByteOrderMark.data(), kByteOrderMark.size()); }

  // The first bytes of the field of `text` in `text_forms` (no quotes): the
  // forms of its first three bytes, each a byte at least.
  std::string field_start(std::string_view text, const FieldForms& text_forms) const {
    PiecedField field(text_forms, dialect);
    std::string start(field.growth() * 4 + kFieldSlack, '\0');
    const std::string_view first = text.substr(0, 3);
    char* end =
        field.put(reinterpret_cast<const unsigned char*>(first.data()), first.size(), start.data());
    end = field.finish(end);
    start.resize(static_cast<std::size_t>(end - start.data()));
    return start;
  }

  // The text of `length` bytes as a CSV field quoted only when it must be:
  // written whole into the report's buffer, then looked over, then quoted or
  // not. It is written where the last text's outcome says it will stand (one
  // byte on for an opening quote, or not), so that a run of texts alike
  // never moves; a text that turns out otherwise is moved by that byte.
  template <typename Source>
  bool put_minimal_text(Source& reader, std::size_t length, const FieldForms& text_forms) {
    PiecedField field(text_forms, dialect);
    const std::size_t most = field.growth() * (length + 1) + 2;
    if (most > report_size) {
      char* const quote = writer.reserve(1);
      if (quote == nullptr) return false;
      *quote = '"';
      writer.commit(1);
      last_quoted = true;
      return put_text(reader, writer, field, length);
    }
    char* const start = writer.reserve(most);
    if (start == nullptr) return false;
    char* const text = last_quoted ? start + 1 : start;
    char* out = text;
    while (length > 0) {
      const char* data;
      std::size_t count;
      if (!reader.next(length, data, count)) return false;
      length -= count;
      out = field.put(reinterpret_cast<const unsigned char*>(data), count, out);
    }
    out = field.finish(out);
    const auto size = static_cast<std::size_t>(out - text);
    last_quoted = csv_field_needs_quotes(text, size, separator) ||
                  opens_with_mark(std::string_view(text, size));
    if (last_quoted) {
      if (text == start) std::memmove(start + 1, start, size);
      start[0] = '"';
      start[size + 1] = '"';
      writer.commit(size + 2);
    } else {
      if (text != start) std::memmove(start, text, size);
      writer.commit(size);
    }
    return true;
  }

  // A text of `length` bytes from `reader` as its field: quoted or not, as
  // the dialect has it.
  template <typename Source>
  bool put_text_field(Source& reader, std::size_t length, const FieldForms& text_forms) {
    if (tsv) {
      // A TSV field: the pieces with no quotes around them.
      PiecedField field(text_forms, dialect);
      return put_text(reader, writer, field, length, false);
    }
    if (minimal) return put_minimal_text(reader, length, text_forms);
    char* const quote = writer.reserve(1);
    if (quote == nullptr) return false;
    *quote = '"';
    writer.commit(1);
    PiecedField field(text_forms, dialect);
    return put_text(reader, writer, field, length);
  }

  // One entry's line; its text is next in `reader` (the archive's reader,
  // or a HeldText).
  template <typename Source>
  bool put_line(Source& reader, const std::string& archive, std::uint32_t entry,
                const archive::EntryHeader& header) {
    const bool json = format == Format::kJsonLines;
    bool first = true;
    bool text_read = false;
    for (const Column column : layout.columns) {
      char* const start = writer.reserve(kPieceRoom);
      if (start == nullptr) return false;
      char* out = start;
      if (json) {
        put(out, first ? "{\"" : ", \"");
        put(out, kColumnNames[static_cast<std::size_t>(column)]);
        put(out, "\": ");
      } else if (!first) {
        *out++ = separator;
        opening = false;
      }
      first = false;
      switch (column) {
        case Column::kArchive:
          writer.commit(static_cast<std::size_t>(out - start));
          if (opens_with_mark(archive)) {
            // Bare under minimal quotes, it holds nothing that quotes change.
            const bool fine = tsv ? put_mark() && writer.put(archive.data(), archive.size())
                                  : writer.put('"') && writer.put(archive.data(), archive.size()) &&
                                        writer.put('"');
            if (!fine) return false;
            continue;
          }
          if (!writer.put(archive.data(), archive.size())) return false;
          continue;
        case Column::kEntry:
          out = write_decimal(entry, 0, out);
          break;
        case Column::kDay:
          out = write_decimal(header.day_number, 0, out);
          break;
        case Column::kDate:
          if (format == Format::kLegacy) {
            *out++ = '"';
            write_days_to_date(archive::serial_of(header.day_number), out);
            out += 10;
            *out++ = '"';
          } else {
            if (json) *out++ = '"';
            out = calendar_text::write_iso_date(header.day_number, out);
            if (json) *out++ = '"';
          }
          break;
        case Column::kText: {
          text_read = true;
          writer.commit(static_cast<std::size_t>(out - start));
          if (fixing || (tsv && opening)) {
            // The whole text first (at most 65,535 bytes), made valid; a
            // TSV's first text too, whose start decides what goes before it.
            raw_text.clear();
            bool nul_seen = false;
            NulWatch<Source> source_bytes{reader, nul_seen};
            for (std::size_t left = header.text_length; left > 0;) {
              const char* data;
              std::size_t count;
              if (!source_bytes.next(left, data, count)) return false;
              raw_text.append(data, count);
              left -= count;
            }
            std::string_view text = raw_text;
            const FieldForms* text_forms = forms;
            if (fixing) {
              fixed_text.clear();
              TextFixes fixes;
              decode_text(encoding, raw_text, nul, fixed_text, fixes);
              if (fixes.not_utf8 && notes.not_utf8 == 0) notes.not_utf8 = entry;
              text = fixed_text;
              text_forms = fixed_forms;
            }
            if (nul_seen && nul == Nul::kKeep && format == Format::kCsv && notes.kept_nul == 0) {
              notes.kept_nul = entry;
            }
            if (tsv && opening && opens_with_mark(field_start(text, *text_forms)) && !put_mark()) {
              return false;
            }
            MemorySource source{text};
            if (!put_text_field(source, text.size(), *text_forms)) return false;
          } else if (format == Format::kCsv) {
            bool seen = false;
            NulWatch<Source> source{reader, seen};
            if (!put_text_field(source, header.text_length, *forms)) return false;
            if (seen && notes.kept_nul == 0) notes.kept_nul = entry;
          } else if (!put_text_field(reader, header.text_length, *forms)) {
            return false;
          }
          continue;
        }
      }
      writer.commit(static_cast<std::size_t>(out - start));
    }
    opening = false;
    char* const start = writer.reserve(kPieceRoom);
    if (start == nullptr) return false;
    char* out = start;
    if (json) {
      if (lossless) {
        put(out, first ? "{\"reserved\": " : ", \"reserved\": ");
        out = write_decimal(header.uninterpreted, 0, out);
      } else if (first) {
        *out++ = '{';
      }
      *out++ = '}';
    }
    put(out, line_end);
    writer.commit(static_cast<std::size_t>(out - start));
    return text_read || reader.skip(header.text_length);
  }

  bool put_entries(archive::Reader& reader, const std::string& archive) {
    // A text that is empty gives no line (but in the lossless JSON Lines);
    // any other text gives a field that is not empty (a pair leaves a blank).
    return put_kept_entries(reader, layout, lossless, written, sieve,
                            [&](std::uint32_t entry, const archive::EntryHeader& header,
                                auto& source) { return put_line(source, archive, entry, header); });
  }

  Format format;
  Layout layout;
  bool utf8 = false;
  Nul nul = Nul::kKeep;
  bool fixing = false;  // texts go through fix_text
  Encoding encoding;
  const FieldForms* fixed_forms = nullptr;
  std::string raw_text;
  std::string fixed_text;
  Notes notes;
  bool lossless = false;
  bool tsv = false;
  bool minimal = false;
  // Whether the last text written with minimal quotes was quoted.
  bool last_quoted = true;
  // Whether the next field opens the report (a CSV or TSV without header and
  // mark, nothing written yet).
  bool opening = false;
  char separator = ',';
  std::string line_end;
  const FieldForms* forms = nullptr;
  PiecedField::Dialect dialect = PiecedField::kCsv;
  platform::Files& files;
  archive::Failure& failure;
  // The report's buffer: four archive buffers under minimal quotes, which
  // ask room for a whole text's longest form before they know its length
  // (up to three times the text), so that the writes stay large.
  static std::size_t report_buffer_size(Format format, const Layout& layout) {
    const bool minimal = format == Format::kCsv && !layout.tsv && layout.minimal_quotes;
    return minimal ? 4 * kStreamBufferSize : kStreamBufferSize;
  }
  std::size_t report_size;
  std::unique_ptr<char[]> buffers;
  archive::Writer writer;
  TextSieve sieve;
  bool started = false;
  std::uint64_t written = 0;
};

ReportStream::ReportStream(Format format, const Encoding& encoding, const Layout& layout,
                           platform::Files& files, platform::FileHandle report,
                           const std::string& report_name, archive::Failure& failure)
    : state_(
          std::make_unique<State>(format, encoding, layout, files, report, report_name, failure)) {}

ReportStream::~ReportStream() = default;

bool ReportStream::put_archive(platform::FileHandle archive, const std::string& archive_name,
                               const std::string& column_name, const Watchers& watchers) {
  State& state = *state_;
  if (!state.started && !state.put_header()) return false;
  if (full()) return true;
  // The reader and the writer share the failure, which keeps the first:
  // after a failed read the writing stops, and a write fails only after the
  // reads that came before it succeeded.
  archive::Reader reader(state.files, archive,
                         state.buffers.get() + state.report_size + kFieldSlack, kStreamBufferSize,
                         state.failure, archive_name);
  reader.count_progress(watchers.progress);
  reader.survey(watchers.survey);
  state.notes = {};
  state.sieve.start(archive_name);
  const std::string field = state.archive_field(column_name);
  return state.put_entries(reader, field);
}

bool ReportStream::full() const {
  return state_->written >= state_->layout.limit;
}

const ReportStream::Notes& ReportStream::notes() const {
  return state_->notes;
}

bool ReportStream::finish() {
  State& state = *state_;
  const bool header = state.started || state.put_header();
  return state.writer.flush() && header;
}

// ---------------------------------------------------------------- one archive

bool write_report(Format format, const Encoding& encoding, platform::Files& files,
                  platform::FileHandle archive, const std::string& archive_name,
                  platform::FileHandle report, const std::string& report_name,
                  archive::Failure& failure, const Watchers& watchers) {
  ReportStream stream(format, encoding, {}, files, report, report_name, failure);
  const bool complete = stream.put_archive(archive, archive_name, archive_name, watchers);
  // What was converted before a failure is written all the same.
  return stream.finish() && complete;
}

}  // namespace varnok::report

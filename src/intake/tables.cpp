// CSV and TSV in any dialect, and the legacy report: records read from a
// BufferedInput, their fields matched to the row by the header's names.
#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__) && !defined(VARNOK_PORTABLE_SCAN)
#include <emmintrin.h>
#endif

#include "intake/intake.hpp"
#include "report/byte_marks.hpp"
#include "text/text.hpp"

namespace varnok::intake {
namespace {

// A field longer than this cannot become a text of 65,535 bytes in any
// encoding: reading stops there.
constexpr std::size_t kLongestField = kLongestText;
// A header with more fields than this names some column twice or one that is
// no column; its record stops there.
constexpr std::size_t kMostHeaderFields = 64;

constexpr std::string_view kFieldNames[] = {"date", "day", "text", "reserved", "entry", "archive"};

// "news.csv:3": a line of the input as a failure names it.
std::string at(const std::string& name, std::uint64_t line) {
  return name + ":" + decimal_text(line);
}

// "two" for 2: counts of fields as the messages say them.
std::string count_words(std::size_t count) {
  static constexpr const char* kWords[] = {"no", "one", "two", "three", "four", "five", "six"};
  return count < std::size(kWords) ? kWords[count] : decimal_text(count);
}

// The first byte in [from, to) that ends a field without quotes: the
// separator, CR, LF or `escape` (the TSV backslash; in a CSV the double
// quote, refused there); `to` when there is none. 16 bytes a step with SSE2
// (as the JSON Lines reader's string scan), then 8 in a word, then one by
// one.
const char* end_of_plain(const char* from, const char* to, char separator, char escape) {
#if defined(__SSE2__) && !defined(VARNOK_PORTABLE_SCAN)
  const __m128i separators = _mm_set1_epi8(separator);
  const __m128i escapes = _mm_set1_epi8(escape);
  const __m128i crs = _mm_set1_epi8('\r');
  const __m128i lfs = _mm_set1_epi8('\n');
  for (; to - from >= 16; from += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(block, separators), _mm_cmpeq_epi8(block, escapes)),
        _mm_or_si128(_mm_cmpeq_epi8(block, crs), _mm_cmpeq_epi8(block, lfs)));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return from + std::countr_zero(mask);
  }
#endif
  using report::marks_of;
  const auto separator_byte = static_cast<unsigned char>(separator);
  const auto escape_byte = static_cast<unsigned char>(escape);
  for (std::uint64_t word = 0; to - from >= 8; from += 8) {
    std::memcpy(&word, from, sizeof word);
    const std::uint64_t marks = marks_of(word, separator_byte) | marks_of(word, escape_byte) |
                                marks_of(word, '\r') | marks_of(word, '\n');
    if (marks != 0) {
      // The lowest mark is a match; on a little-endian machine the first
      // byte is the lowest.
      if constexpr (std::endian::native == std::endian::little) {
        return from + std::countr_zero(marks) / 8;
      }
      break;
    }
  }
  for (; from < to; ++from) {
    const char c = *from;
    if (c == separator || c == '\r' || c == '\n' || c == escape) break;
  }
  return from;
}

// Reads the records of a CSV (RFC 4180 with the dialect's delimiter: a
// quoted field may hold delimiters, line breaks and doubled quotes) or of a
// TSV (escapes, no quotes). A record ends at LF or CR LF, or at the end of
// the input. A UTF-8 byte order mark that opens the input is passed over
// before the first field is read, so that the field may be quoted behind it;
// a mark inside that field's quotes, or after the input's first three bytes,
// is the field's own.
class TableReader {
 public:
  TableReader(BufferedInput& input, const Dialect& dialect)
      : input_(input), separator_(dialect.tsv ? '\t' : dialect.delimiter), tsv_(dialect.tsv) {}

  // The next record into `fields`, at most `most` of them (`names` says
  // which, for the message); false at the end of the input (failure
  // untouched) or on a failure: {"NAME:LINE", reason}, or {NAME, the system's
  // reason} for a failed read.
  bool next(std::vector<std::string>& fields, std::size_t most, const std::string& names,
            archive::Failure& failure);

  // The line on which the last record returned starts (from 1), and the
  // line the next one starts on.
  std::uint64_t line() const { return record_line_; }
  std::uint64_t next_line() const { return line_; }
  // Whether the last record returned was an empty line, and whether it
  // ended with CR LF.
  bool blank() const { return blank_; }
  bool crlf() const { return crlf_; }

 private:
  int get() {
    const int byte = input_.get();
    if (byte == '\n') ++line_;
    return byte;
  }
  bool fail(archive::Failure& failure, const std::string& reason) const {
    failure = {at(input_.name(), line_), reason, archive::Failure::Kind::kData};
    return false;
  }
  // The rest of a quoted field after its opening quote, up to the quote that
  // is not doubled; `byte` is then the byte after that quote.
  bool read_quoted(std::string& field, int& byte, archive::Failure& failure);

  BufferedInput& input_;
  char separator_;
  bool tsv_;
  std::uint64_t line_ = 1;
  std::uint64_t record_line_ = 1;
  bool blank_ = false;
  bool crlf_ = false;
  bool started_ = false;
};

bool TableReader::read_quoted(std::string& field, int& byte, archive::Failure& failure) {
  const std::uint64_t opened = line_;
  for (;;) {
    // The bytes up to the next quote, at once.
    std::string_view piece = input_.buffered();
    if (piece.empty()) {
      byte = input_.peek();
      if (byte == kReadFailed) return false;
      if (byte == kEndOfInput) {
        failure = {at(input_.name(), opened), "a quoted field is not closed before the end",
                   archive::Failure::Kind::kData};
        return false;
      }
      piece = input_.buffered();
    }
    const void* quote = std::memchr(piece.data(), '"', piece.size());
    const std::size_t run =
        quote == nullptr ? piece.size()
                         : static_cast<std::size_t>(static_cast<const char*>(quote) - piece.data());
    if (field.size() + run > kLongestField) return fail(failure, "a field is too long for a text");
    field.append(piece.data(), run);
    line_ += static_cast<std::uint64_t>(std::count(piece.data(), piece.data() + run, '\n'));
    input_.take(run);
    if (quote == nullptr) continue;
    input_.take(1);
    byte = get();
    if (byte != '"') return byte != kReadFailed;
    if (field.size() == kLongestField) return fail(failure, "a field is too long for a text");
    field += '"';
  }
}

bool TableReader::next(std::vector<std::string>& fields, std::size_t most, const std::string& names,
                       archive::Failure& failure) {
  input_.report_to(failure);
  fields.clear();
  record_line_ = line_;
  crlf_ = false;
  int byte = get();
  // The bytes of a byte order mark begun at the input's start and not
  // finished: the first field's own, which then has no quotes.
  std::size_t begun = 0;
  if (!started_) {
    started_ = true;
    static constexpr char kMark[] = "\xEF\xBB\xBF";
    while (begun < 3 && byte == static_cast<unsigned char>(kMark[begun])) {
      ++begun;
      byte = get();
    }
    if (begun == 3) begun = 0;
    if (begun > 0 && byte == kReadFailed) return false;
    if (begun > 0) fields.emplace_back(kMark, begun);
  }
  if (begun == 0) {
    if (byte < 0) return false;  // the end (after a line end), or a failed read
    fields.emplace_back();
  }
  blank_ = begun == 0 && (byte == '\r' || byte == '\n');
  for (;;) {
    std::string& field = fields.back();
    if (byte == '"' && !tsv_ && field.empty()) {
      if (!read_quoted(field, byte, failure)) return false;
    } else {
      while (byte >= 0 && byte != separator_ && byte != '\r' && byte != '\n') {
        if (byte == '"' && !tsv_) {
          return fail(failure, "a double quote inside a field without quotes");
        }
        if (byte == '\\' && tsv_) {
          byte = get();
          switch (byte) {
            case 't':
              byte = '\t';
              break;
            case 'n':
              byte = '\n';
              break;
            case 'r':
              byte = '\r';
              break;
            case '\\':
              break;
            case kReadFailed:
              return false;
            default:
              return fail(failure,
                          "a backslash that is not \\t, \\n, \\r or \\\\ inside a TSV field");
          }
        }
        if (field.size() == kLongestField) return fail(failure, "a field is too long for a text");
        field += static_cast<char>(byte);
        // The plain bytes after it in the buffer, at once (up to the longest
        // field: a byte more is refused above).
        const std::string_view piece = input_.buffered();
        const std::size_t room = std::min(piece.size(), kLongestField - field.size());
        const auto run = static_cast<std::size_t>(
            end_of_plain(piece.data(), piece.data() + room, separator_, tsv_ ? '\\' : '"') -
            piece.data());
        field.append(piece.data(), run);
        input_.take(run);
        byte = get();
      }
      if (byte == kReadFailed) return false;
    }
    // After a field: a separator, the end of the record, or the end of the input.
    if (byte == separator_) {
      if (fields.size() == most) {
        return fail(failure, "more than " + count_words(most) + " fields (" + names + ")");
      }
      fields.emplace_back();
      byte = get();
      if (byte == kReadFailed) return false;
      continue;
    }
    if (byte == '\r') {
      byte = get();
      if (byte == kReadFailed) return false;
      if (byte != '\n') {
        return fail(failure, "a carriage return outside quotes without a line feed");
      }
      crlf_ = true;
      return true;
    }
    if (byte == '\n' || byte == kEndOfInput) return true;
    return fail(failure, "a field goes on after its closing double quote");
  }
}

// Reads the lines of the legacy report after its header: each
// "MM-DD-YYYY","TEXT", ending as the header did (CR LF, or LF).
class LegacyReader {
 public:
  LegacyReader(BufferedInput& input, bool crlf, std::uint64_t line)
      : input_(input), crlf_(crlf), line_(line) {}

  // The next line into `line`, its line end left out; false at the end of
  // the input or on a failure.
  bool next(std::string& line, archive::Failure& failure) {
    record_line_ = line_;
    line.clear();
    int byte = input_.get();
    if (byte < 0) return false;
    for (; byte >= 0; byte = input_.get()) {
      if (byte == '\n') {
        ++line_;
        if (!crlf_) return true;
        if (!line.empty() && line.back() == '\r') {
          line.pop_back();
          return true;
        }
      }
      if (line.size() == kLongestField) {
        failure = {at(input_.name(), record_line_), "a line is too long for a text",
                   archive::Failure::Kind::kData};
        return false;
      }
      line += static_cast<char>(byte);
      // The bytes up to the next LF in the buffer, at once (up to the
      // longest line: a byte more is refused above).
      const std::string_view piece = input_.buffered();
      const std::size_t room = std::min(piece.size(), kLongestField - line.size());
      const void* lf = std::memchr(piece.data(), '\n', room);
      const std::size_t run =
          lf == nullptr ? room
                        : static_cast<std::size_t>(static_cast<const char*>(lf) - piece.data());
      line.append(piece.data(), run);
      input_.take(run);
    }
    return byte == kEndOfInput;
  }

  std::uint64_t line() const { return record_line_; }

 private:
  BufferedInput& input_;
  bool crlf_;
  std::uint64_t line_;
  std::uint64_t record_line_ = 1;
};

// A number 0 to 65535 written in decimal digits.
bool read_small_number(std::string_view text, std::uint16_t& value) {
  if (text.empty() || text.size() > 5) return false;
  std::uint32_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (number > 65535) return false;
  value = static_cast<std::uint16_t>(number);
  return true;
}

// The day of a row from its date text and its day number, either absent
// (not both); false with the failure {where, reason}.
bool day_of_row(const std::string* date, std::optional<std::uint16_t> day, const std::string& where,
                std::uint16_t& day_number, archive::Failure& failure) {
  std::optional<std::uint16_t> date_day;
  std::string problem;
  if (date != nullptr) problem = read_row_date(*date, shown(*date), date_day.emplace());
  if (problem.empty()) {
    problem = settle_day(day, date_day, date != nullptr ? *date : "", day_number);
  }
  if (problem.empty()) return true;
  failure = {where, problem, archive::Failure::Kind::kData};
  return false;
}

}  // namespace

std::string settle_day(std::optional<std::uint16_t> day, std::optional<std::uint16_t> date_day,
                       std::string_view date_shown, std::uint16_t& day_number) {
  if (day && date_day && *day != *date_day) {
    char text[16];
    char* end = calendar_text::write_iso_date(*day, text);
    return "\"day\" " + decimal_text(*day) + " is " + std::string(text, end) + ", not \"date\" " +
           std::string(date_shown);
  }
  day_number = date_day.value_or(day.value_or(0));
  return "";
}

namespace {

// The builder fed from each row until the input ends.
bool build_from_legacy(LegacyReader& legacy, const std::string& in_name, bool crlf,
                       ArchiveBuilder& archive, archive::Failure& failure) {
  if (!archive.begin()) return false;
  std::string line;
  std::uint64_t blank_line = 0;
  bool row_read = false;
  while (legacy.next(line, failure)) {
    const std::string where = at(in_name, legacy.line());
    if (line.find_first_not_of("\r\n") == std::string::npos) {
      if (blank_line == 0) blank_line = legacy.line();
      continue;
    }
    if (blank_line != 0) {
      failure = {at(in_name, blank_line), "an empty line before the last row",
                 archive::Failure::Kind::kData};
      return false;
    }
    // "MM-DD-YYYY","TEXT": the text is everything between its opening quote
    // and the line's last byte, a quote.
    if (line.size() < 15 || line[0] != '"' || line[11] != '"' || line[12] != ',' ||
        line[13] != '"' || line.back() != '"') {
      failure = {where,
                 crlf ? "the line is not \"MM-DD-YYYY\",\"TEXT\" as the legacy report "
                        "writes it"
                      : "the line is not \"MM-DD-YYYY\",\"TEXT\" as the legacy report "
                        "writes it (with LF line ends a line break in a text cannot be "
                        "told from the end of a line)",
                 archive::Failure::Kind::kData};
      return false;
    }
    // With LF line ends a second line may as well be the rest of the text
    // before it, after a line break of that text (the two lines then read as
    // one line of the form): it is refused rather than read either way.
    if (!crlf && row_read) {
      failure = {where,
                 "with LF line ends this line cannot be told from a line break in the text "
                 "before it (the legacy report ends its lines with CR LF)",
                 archive::Failure::Kind::kData};
      return false;
    }
    row_read = true;
    const std::string_view date = std::string_view(line).substr(1, 10);
    std::uint16_t day_number = 0;
    if (date != "01--1-1900") {
      const calendar_text::DateProblem problem = calendar_text::read_csv_date(date, day_number);
      if (problem != calendar_text::DateProblem::kNone) {
        failure = {where, calendar_text::date_problem_text(problem, shown(date)),
                   archive::Failure::Kind::kData};
        return false;
      }
    }
    const std::string_view text = std::string_view(line).substr(14, line.size() - 15);
    if (!archive.put(where, "rows", day_number, 0, text)) return false;
  }
  return !failure.failed() && archive.finish();
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    if (!text.empty()) text += ',';
    text += name;
  }
  return text;
}

bool build_from_table(BufferedInput& input, const Dialect& dialect, ArchiveBuilder& archive,
                      archive::Failure& failure) {
  const std::string& in_name = input.name();
  TableReader table(input, dialect);
  std::vector<std::string> fields;
  std::vector<std::string> names = dialect.columns;
  if (dialect.header) {
    if (!table.next(fields, kMostHeaderFields, "date,text", failure)) {
      if (!failure.failed())
        failure = {at(in_name, 1), "no header line (date,text)", archive::Failure::Kind::kData};
      return false;
    }
    if (!dialect.tsv && dialect.delimiter == ',' && fields.size() == 2 && fields[0] == "Date" &&
        fields[1] == "Game News Entry") {
      LegacyReader legacy(input, table.crlf(), table.next_line());
      return build_from_legacy(legacy, in_name, table.crlf(), archive, failure);
    }
    names = fields;
  } else if (names.empty()) {
    names = {"date", "text"};
  }
  std::string problem;
  const std::optional<std::vector<Field>> columns = fields_named(names, problem);
  if (!columns) {
    failure = {dialect.header ? at(in_name, 1) : in_name, problem, archive::Failure::Kind::kData};
    return false;
  }
  const std::string list = joined(names);
  // Where each field goes: the index of each Field's column, or none.
  std::optional<std::size_t> place[std::size(kFieldNames)];
  for (std::size_t k = 0; k < columns->size(); ++k) {
    place[static_cast<std::size_t>((*columns)[k])] = k;
  }
  const auto field = [&](Field which) -> const std::string* {
    const std::optional<std::size_t>& k = place[static_cast<std::size_t>(which)];
    return k ? &fields[*k] : nullptr;
  };

  if (!archive.begin()) return false;
  // An empty line is passed over at the end of the input only: the line
  // where one was seen, 0 for none.
  std::uint64_t blank_line = 0;
  while (table.next(fields, columns->size(), list, failure)) {
    if (table.blank()) {
      if (blank_line == 0) blank_line = table.line();
      continue;
    }
    if (blank_line != 0) {
      failure = {at(in_name, blank_line), "an empty line before the last row",
                 archive::Failure::Kind::kData};
      return false;
    }
    const std::string where = at(in_name, table.line());
    if (fields.size() != columns->size()) {
      failure = {where,
                 "expected " + count_words(columns->size()) + " fields (" + list + "), found " +
                     decimal_text(fields.size()),
                 archive::Failure::Kind::kData};
      return false;
    }
    std::optional<std::uint16_t> day;
    std::uint16_t reserved = 0;
    if (const std::string* text = field(Field::kDay); text != nullptr) {
      day.emplace();
      if (!read_small_number(*text, *day)) {
        std::string reason = "'";
        reason += shown(*text);
        reason += "' is not a day number (0 to 65535)";
        failure = {where, std::move(reason), archive::Failure::Kind::kData};
        return false;
      }
    }
    if (const std::string* text = field(Field::kReserved);
        text != nullptr && !read_small_number(*text, reserved)) {
      std::string reason = "'";
      reason += shown(*text);
      reason += "' is not a reserved field (0 to 65535)";
      failure = {where, std::move(reason), archive::Failure::Kind::kData};
      return false;
    }
    std::uint16_t day_number = 0;
    if (!day_of_row(field(Field::kDate), day, where, day_number, failure)) return false;
    if (!archive.put(where, "rows", day_number, reserved, *field(Field::kText))) return false;
  }
  return !failure.failed() && archive.finish();
}

bool build_from_json_lines(BufferedInput& input, ArchiveBuilder& archive,
                           archive::Failure& failure) {
  JsonLinesReader json(input);
  if (!archive.begin()) return false;
  JsonEntry entry;
  while (json.next(entry, failure)) {
    const std::string where = at(input.name(), json.line());
    std::uint16_t day_number = 0;
    if (!day_of_row(entry.date ? &*entry.date : nullptr, entry.day, where, day_number, failure)) {
      return false;
    }
    if (!archive.put(where, "entries", day_number, entry.reserved.value_or(0), entry.text)) {
      return false;
    }
  }
  return !failure.failed() && archive.finish();
}

}  // namespace

std::optional<std::vector<Field>> fields_named(const std::vector<std::string>& names,
                                               std::string& problem) {
  std::vector<Field> fields;
  for (const std::string& name : names) {
    std::string lower = name;
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const auto* found = std::find(std::begin(kFieldNames), std::end(kFieldNames), lower);
    if (found == std::end(kFieldNames)) {
      problem = std::string("'").append(shown(name));
      problem.append("' is not a column build reads (date, day, text, reserved, entry, archive)");
      // What pandas' to_csv writes first unless told otherwise: its index,
      // under no name.
      if (name.empty()) {
        problem.append(
            "; a column without a name is pandas' index: write the CSV with "
            "to_csv(..., index=False)");
      }
      return std::nullopt;
    }
    const auto field = static_cast<Field>(found - std::begin(kFieldNames));
    if (std::find(fields.begin(), fields.end(), field) != fields.end()) {
      problem = "'" + name + "' is named twice";
      return std::nullopt;
    }
    fields.push_back(field);
  }
  const auto has = [&](Field field) {
    return std::find(fields.begin(), fields.end(), field) != fields.end();
  };
  if (!has(Field::kText)) {
    problem = "no text column";
    return std::nullopt;
  }
  if (!has(Field::kDate) && !has(Field::kDay)) {
    problem = "neither a date nor a day column";
    return std::nullopt;
  }
  return fields;
}

std::string read_row_date(std::string_view text, std::string_view quoted,
                          std::uint16_t& day_number) {
  std::string_view date = text;
  if (text.size() > 10 && (text[10] == 'T' || text[10] == ' ')) {
    // hh:mm:ss, then .fraction and Z, each optional.
    std::string_view time = text.substr(11);
    if (!time.empty() && time.back() == 'Z') time.remove_suffix(1);
    bool form = time.size() >= 8 && time[2] == ':' && time[5] == ':' &&
                (time.size() == 8 || (time[8] == '.' && time.size() > 9));
    bool midnight = true;
    for (std::size_t k = 0; form && k < time.size(); ++k) {
      if (k == 2 || k == 5 || k == 8) continue;
      if (time[k] < '0' || time[k] > '9') form = false;
      if (time[k] != '0') midnight = false;
    }
    if (form) {
      date = text.substr(0, 10);
      if (!midnight) {
        std::string problem = "'";
        problem.append(quoted).append("' is not at midnight (an archive holds days, not times)");
        return problem;
      }
    }
  }
  return calendar_text::date_problem_text(calendar_text::read_csv_date(date, day_number), quoted);
}

bool build_archive(platform::Files& files, platform::FileHandle in, const std::string& in_name,
                   const Source& source, platform::FileHandle out, const std::string& out_name,
                   const report::Encoding& encoding, archive::Failure& failure,
                   std::atomic<std::uint64_t>* progress) {
  BufferedInput input(files, in, in_name);
  input.report_to(failure);
  input.count_progress(progress);
  ArchiveBuilder archive(files, out, out_name, encoding, failure);
  // The first bytes, to tell an archive given in place of text.
  if (input.peek() == kReadFailed) return false;
  const std::string first(input.buffered().substr(0, archive::kCountSize + archive::kHeaderSize));
  const bool json = source.format == report::Format::kJsonLines;
  const bool built = json ? build_from_json_lines(input, archive, failure)
                          : build_from_table(input, source.dialect, archive, failure);
  if (!built && failure.kind == archive::Failure::Kind::kData &&
      archive::looks_like_archive(first)) {
    failure = {in_name,
               std::string("a news archive, not ") +
                   (json                 ? "JSON Lines"
                    : source.dialect.tsv ? "TSV"
                                         : "CSV") +
                   " (varnok convert reads it)",
               archive::Failure::Kind::kData};
  }
  return built;
}

}  // namespace varnok::intake

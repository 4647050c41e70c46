// varnok build: an archive from RFC 4180 CSV with the header date,text.
// The CSV streams through a fixed buffer one record at a time; the archive is
// written as it goes (into a temporary file beside the target, or a scratch
// file for standard output and FIFOs) and its entry count put in front at
// the end. At the end of the file: the command's options on the parser and
// their usage check.
#include "cli/build.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.hpp"
#include "cli/messages.hpp"
#include "cli/option_checks.hpp"
#include "cli/output.hpp"
#include "report/report.hpp"
#include "text/text.hpp"

namespace varnok::cli {
namespace {

using platform::FileHandle;
using platform::Files;

constexpr std::size_t kCsvBufferSize = archive::kStreamBufferSize;
constexpr std::size_t kArchiveBufferSize = archive::kStreamBufferSize;
// A field longer than this cannot become a text of 65,535 bytes in any
// encoding (a character has at most four bytes in UTF-8): reading stops there.
constexpr std::size_t kLongestField = 4 * archive::kLargestTextLength + 4;

// Reads RFC 4180 records: fields separated by commas, records ended by CR LF
// (a lone LF is taken as well), a field in double quotes may hold commas,
// line breaks and doubled double quotes.
class CsvReader {
 public:
  CsvReader(Files& files, FileHandle file, std::string name)
      : files_(files), file_(file), name_(std::move(name)), buffer_(new char[kCsvBufferSize]) {}

  // The next record into `fields`; false at the end of the input or on a
  // failure (then `failure` is set: {"FILE:LINE", reason}, or {FILE, the
  // system's reason} for a failed read).
  bool next(std::vector<std::string>& fields, archive::Failure& failure);

  // The line on which the last record returned starts (from 1).
  std::uint64_t line() const { return record_line_; }

 private:
  // The next byte, or -1 at the end; -2 on a read failure (failure set).
  int get(archive::Failure& failure) {
    if (position_ == end_) {
      if (ended_) return -1;
      std::string reason;
      const std::int64_t count = files_.read(file_, buffer_.get(), kCsvBufferSize, reason);
      if (count == platform::kReadFailed) {
        failure = {name_, reason};
        return -2;
      }
      position_ = 0;
      end_ = static_cast<std::size_t>(count);
      if (count == 0) {
        ended_ = true;
        return -1;
      }
    }
    const int byte = static_cast<unsigned char>(buffer_[position_++]);
    if (byte == '\n') ++line_;
    return byte;
  }

  // Puts back the byte just taken (never a line feed).
  void unget() { --position_; }

  bool fail(archive::Failure& failure, const std::string& reason) const {
    failure = {name_ + ":" + decimal_text(line_), reason};
    return false;
  }

  Files& files_;
  FileHandle file_;
  std::string name_;
  std::unique_ptr<char[]> buffer_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
  std::uint64_t line_ = 1;
  std::uint64_t record_line_ = 1;
};

bool CsvReader::next(std::vector<std::string>& fields, archive::Failure& failure) {
  fields.clear();
  record_line_ = line_;
  int byte = get(failure);
  if (byte == -2) return false;
  if (byte == -1) return false;  // no record: the input ended after a line end
  fields.emplace_back();
  for (;;) {
    std::string& field = fields.back();
    if (byte == '"') {
      // A quoted field, up to the quote that is not doubled.
      for (;;) {
        byte = get(failure);
        if (byte == -2) return false;
        if (byte == -1) return fail(failure, "a quoted field is not closed before the end");
        if (byte == '"') {
          byte = get(failure);
          if (byte == -2) return false;
          if (byte != '"') break;
        }
        if (field.size() == kLongestField) return fail(failure, "a field is too long for a text");
        field += static_cast<char>(byte);
      }
    } else {
      while (byte >= 0 && byte != ',' && byte != '\r' && byte != '\n') {
        if (byte == '"') return fail(failure, "a double quote inside a field without quotes");
        if (field.size() == kLongestField) return fail(failure, "a field is too long for a text");
        field += static_cast<char>(byte);
        byte = get(failure);
      }
      if (byte == -2) return false;
    }
    // After a field: a comma, the end of the record, or the end of the input.
    if (byte == ',') {
      if (fields.size() == 2) return fail(failure, "more than two fields (date,text)");
      fields.emplace_back();
      byte = get(failure);
      if (byte == -2) return false;
      continue;
    }
    if (byte == '\r') {
      byte = get(failure);
      if (byte == -2) return false;
      if (byte != '\n')
        return fail(failure, "a carriage return outside quotes without a line feed");
      return true;
    }
    if (byte == '\n' || byte == -1) return true;
    return fail(failure, "a field goes on after its closing double quote");
  }
}

// A line of the CSV as a failure names it: "news.csv:3".
std::string at(const std::string& name, std::uint64_t line) {
  return name + ":" + decimal_text(line);
}

std::string character_name(char32_t character) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(character));
  return text;
}

// The reason that `text` from `bad_offset` on cannot be encoded.
std::string encoding_failure(const std::string& text, std::size_t bad_offset,
                             const report::Encoding& encoding) {
  char32_t character = 0;
  std::size_t length = 0;
  if (!read_utf8_character(text, bad_offset, character, length)) {
    return "the text is not UTF-8 (byte " + decimal_text(bad_offset + 1) + " of the field)";
  }
  return "the character " + character_name(character) + " has no byte in " +
         std::string(report::encoding_row(encoding).name);
}

bool build(Files& files, FileHandle in, const std::string& in_name, FileHandle out,
           const std::string& out_name, const report::Encoding& encoding,
           archive::Failure& failure) {
  CsvReader csv(files, in, in_name);
  std::vector<std::string> fields;
  if (!csv.next(fields, failure)) {
    if (!failure.failed()) failure = {at(in_name, 1), "no header line (date,text)"};
    return false;
  }
  // A byte order mark before the header is allowed.
  if (!fields.empty() && fields[0].compare(0, 3, "\xEF\xBB\xBF") == 0) fields[0].erase(0, 3);
  if (fields.size() != 2 || fields[0] != "date" || fields[1] != "text") {
    failure = {at(in_name, csv.line()), "the header line is not date,text"};
    return false;
  }

  const auto buffer = std::make_unique<char[]>(kArchiveBufferSize);
  archive::Writer writer(files, out, buffer.get(), kArchiveBufferSize, failure, out_name);
  // The count is put in place at the end.
  if (!writer.put("\0\0", archive::kCountSize)) return false;
  std::uint32_t count = 0;
  std::string text;
  while (csv.next(fields, failure)) {
    const std::string where = at(in_name, csv.line());
    if (fields.size() != 2) {
      failure = {where, "expected two fields (date,text), found " + decimal_text(fields.size())};
      return false;
    }
    if (count == archive::kLargestCount) {
      failure = {where, "more than 65,535 rows"};
      return false;
    }
    std::uint16_t day_number = 0;
    const report::DateProblem problem = report::read_csv_date(fields[0], day_number);
    if (problem != report::DateProblem::kNone) {
      failure = {where, report::date_problem_text(problem, shown(fields[0]))};
      return false;
    }
    text.clear();
    std::size_t bad_offset = 0;
    if (encoding.raw) {
      text = fields[1];
    } else if (!from_utf8(encoding.page, fields[1], text, bad_offset)) {
      failure = {where, encoding_failure(fields[1], bad_offset, encoding)};
      return false;
    }
    if (text.size() > archive::kLargestTextLength) {
      failure = {where, "the text has " + decimal_text(text.size()) +
                            " bytes once encoded, more than 65,535"};
      return false;
    }
    unsigned char header[archive::kHeaderSize];
    archive::put_little_endian(day_number, header);
    archive::put_little_endian(0, header + 2);
    archive::put_little_endian(static_cast<std::uint16_t>(text.size()), header + 4);
    if (!writer.put(reinterpret_cast<const char*>(header), sizeof header) ||
        !writer.put(text.data(), text.size())) {
      return false;
    }
    ++count;
  }
  if (failure.failed() || !writer.flush()) return false;

  unsigned char count_bytes[archive::kCountSize];
  archive::put_little_endian(static_cast<std::uint16_t>(count), count_bytes);
  std::string reason;
  if (!files.seek(out, 0, reason) || !files.write(out, count_bytes, sizeof count_bytes, reason)) {
    failure = {out_name, reason};
    return false;
  }
  return true;
}

}  // namespace

int build_command(const BuildOptions& options, Files& files) {
  const std::string in_name = input_name(options.csv);
  const std::string out_name = output_name(options.output);
  std::string reason;
  InputFile input(files);
  if (!input.open(options.csv, reason)) {
    report_failure(in_name, reason);
    return kFailure;
  }
  const FileHandle in = input.handle();
  // The count goes in front at the end: an output that cannot be positioned
  // or replaced whole (standard output, a FIFO) gets the archive from a
  // scratch file once it is complete, never a partial one.
  OutputFile output(files);
  bool complete = output.begin(options.output, true, reason);
  if (!complete) report_failure(out_name, reason);
  archive::Failure failure;
  if (complete &&
      !build(files, in, in_name, output.handle(), out_name, options.encoding, failure)) {
    report_failure(failure);
    output.abandon();
    complete = false;
  }
  input.close();
  if (complete && !output.commit(reason)) {
    report_failure(out_name, reason);
    complete = false;
  }
  return complete ? kSuccess : kFailure;
}

// ---------------------------------------------------------------- the options

namespace {

// "--output: the name is empty" for an option or argument given as ''.
std::string empty_name_problem(const std::string& name, const char* what) {
  return name.empty() ? std::string(what) + ": the name is empty" : "";
}

}  // namespace

CLI::App* BuildCommand::add(CLI::App& app) {
  CLI::App* command =
      app.add_subcommand("build", "Make a news archive from CSV with the header date,text");
  command->add_option("CSV", options_.csv, "The CSV file; - or absent is standard input");
  command->add_option("-o,--output", options_.output, "The archive to write; - is standard output")
      ->type_name("ARCHIVE")
      ->required();
  command
      ->add_option("--encoding", encoding_,
                   "Code page to store the texts in: cp437, cp1252 (default), latin1, or raw "
                   "(the CSV's bytes as they are)")
      ->check(one_of(report::encoding_names()));
  return command;
}

std::string BuildCommand::check_usage() {
  // The parser's check took only names from the table.
  options_.encoding = *report::encoding_named(encoding_);
  std::string problem = empty_name_problem(options_.csv, "CSV");
  if (problem.empty()) problem = empty_name_problem(options_.output, "--output");
  if (problem.empty()) problem = same_file_problem({options_.csv}, {options_.output});
  return problem;
}

int BuildCommand::run(platform::Files& files) {
  return build_command(options_, files);
}

}  // namespace varnok::cli

// varnok build: an archive from RFC 4180 CSV with the header date,text (or the
// legacy report's Date,Game News Entry), or from JSON Lines
// (report::JsonLinesReader). The input streams through a fixed buffer one
// record at a time; the archive is written as it goes by report::ArchiveBuilder
// (into a temporary file beside the target, or a scratch file for standard
// output and FIFOs) and its entry count put in front at the end. At the end of the file: the
// command's options on the parser and their usage check.
#include "cli/build.hpp"

#include <memory>
#include <string>
#include <vector>

#include "archive/archive.hpp"
#include "cli/messages.hpp"
#include "cli/option_checks.hpp"
#include "cli/output.hpp"
#include "report/archive_builder.hpp"
#include "report/json_reader.hpp"
#include "report/report.hpp"
#include "text/text.hpp"

namespace varnok::cli {
namespace {

using platform::FileHandle;
using platform::Files;

constexpr std::size_t kCsvBufferSize = archive::kStreamBufferSize;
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

  // Whether the last record returned was an empty line.
  bool blank() const { return blank_; }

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
    return fail_at(line_, failure, reason);
  }

  bool fail_at(std::uint64_t line, archive::Failure& failure, const std::string& reason) const {
    failure = {name_ + ":" + decimal_text(line), reason};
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
  bool blank_ = false;
};

bool CsvReader::next(std::vector<std::string>& fields, archive::Failure& failure) {
  fields.clear();
  record_line_ = line_;
  int byte = get(failure);
  if (byte == -2) return false;
  if (byte == -1) return false;  // no record: the input ended after a line end
  blank_ = byte == '\r' || byte == '\n';
  fields.emplace_back();
  for (;;) {
    std::string& field = fields.back();
    if (byte == '"') {
      // A quoted field, up to the quote that is not doubled; one left open
      // is named at the line where it opened.
      const std::uint64_t opened = line_;
      for (;;) {
        byte = get(failure);
        if (byte == -2) return false;
        if (byte == -1) {
          return fail_at(opened, failure, "a quoted field is not closed before the end");
        }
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

bool build_from_csv(CsvReader& csv, const std::string& in_name, report::ArchiveBuilder& archive,
                    archive::Failure& failure) {
  std::vector<std::string> fields;
  if (!csv.next(fields, failure)) {
    if (!failure.failed()) failure = {at(in_name, 1), "no header line (date,text)"};
    return false;
  }
  // A byte order mark before the header is allowed.
  if (!fields.empty() && fields[0].compare(0, 3, "\xEF\xBB\xBF") == 0) fields[0].erase(0, 3);
  // The legacy report's header: its dates are mm-dd-yyyy, and day number 0
  // is written 01--1-1900.
  const bool legacy = fields.size() == 2 && fields[0] == "Date" && fields[1] == "Game News Entry";
  if (!legacy && (fields.size() != 2 || fields[0] != "date" || fields[1] != "text")) {
    failure = {at(in_name, csv.line()),
               "the header line is not date,text (nor the legacy Date,Game News Entry)"};
    return false;
  }

  if (!archive.begin()) return false;
  // An empty line is passed over at the end of the input only: the line
  // where one was seen, 0 for none.
  std::uint64_t blank_line = 0;
  while (csv.next(fields, failure)) {
    if (csv.blank()) {
      if (blank_line == 0) blank_line = csv.line();
      continue;
    }
    if (blank_line != 0) {
      failure = {at(in_name, blank_line), "an empty line before the last row"};
      return false;
    }
    const std::string where = at(in_name, csv.line());
    if (fields.size() != 2) {
      failure = {where, "expected two fields (date,text), found " + decimal_text(fields.size())};
      return false;
    }
    std::uint16_t day_number = 0;
    const report::DateProblem problem = legacy && fields[0] == "01--1-1900"
                                            ? report::DateProblem::kNone
                                            : report::read_csv_date(fields[0], day_number);
    if (problem != report::DateProblem::kNone) {
      failure = {where, report::date_problem_text(problem, shown(fields[0]))};
      return false;
    }
    if (!archive.put(where, "rows", day_number, 0, fields[1])) return false;
  }
  return !failure.failed() && archive.finish();
}

// JSON Lines: `text`, the day from `day` or `date` (both: they must agree),
// `reserved` into the header's second field (absent: 0).
bool build_from_json_lines(report::JsonLinesReader& json, const std::string& in_name,
                           report::ArchiveBuilder& archive, archive::Failure& failure) {
  if (!archive.begin()) return false;
  report::JsonEntry entry;
  while (json.next(entry, failure)) {
    const std::string where = at(in_name, json.line());
    std::uint16_t day_number = entry.day.value_or(0);
    if (entry.date) {
      const report::DateProblem problem = report::read_csv_date(*entry.date, day_number);
      if (problem != report::DateProblem::kNone) {
        failure = {where, report::date_problem_text(problem, shown(*entry.date))};
        return false;
      }
      if (entry.day && *entry.day != day_number) {
        char date[16];
        char* end = report::write_iso_date(*entry.day, date);
        failure = {where, "\"day\" " + decimal_text(*entry.day) + " is " +
                              std::string(date, static_cast<std::size_t>(end - date)) +
                              ", not \"date\" " + *entry.date};
        return false;
      }
    }
    if (!archive.put(where, "entries", day_number, entry.reserved.value_or(0), entry.text)) {
      return false;
    }
  }
  return !failure.failed() && archive.finish();
}

bool build(Files& files, FileHandle in, const std::string& in_name, report::Format format,
           FileHandle out, const std::string& out_name, const report::Encoding& encoding,
           archive::Failure& failure) {
  report::ArchiveBuilder archive(files, out, out_name, encoding, failure);
  if (format == report::Format::kJsonLines) {
    report::JsonLinesReader json(files, in, in_name);
    return build_from_json_lines(json, in_name, archive, failure);
  }
  CsvReader csv(files, in, in_name);
  return build_from_csv(csv, in_name, archive, failure);
}

}  // namespace

report::Format input_format(const BuildOptions& options) {
  if (options.format) return *options.format;
  constexpr std::string_view kJsonLinesEnding = ".jsonl";
  const std::string& name = options.csv;
  if (name.size() < kJsonLinesEnding.size()) return report::Format::kCsv;
  const std::size_t start = name.size() - kJsonLinesEnding.size();
  for (std::size_t k = 0; k < kJsonLinesEnding.size(); ++k) {
    const char c = name[start + k];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kJsonLinesEnding[k]) return report::Format::kCsv;
  }
  return report::Format::kJsonLines;
}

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
  bool complete = begin_output(output, options.output, true, reason);
  if (!complete) report_failure(out_name, reason);
  archive::Failure failure;
  if (complete && !build(files, in, in_name, input_format(options), output.handle(), out_name,
                         options.encoding, failure)) {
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
      app.add_subcommand("build", "Make a news archive from CSV (header date,text) or JSON Lines");
  command->add_option("CSV", options_.csv,
                      "The CSV or JSON Lines file; - or absent is standard input");
  command
      ->add_option("--format", format_,
                   "What the input is: csv (the default) or jsonl (JSON Lines, the default for "
                   "a name ending .jsonl)")
      ->check(one_of({"csv", "jsonl"}));
  command->add_option("-o,--output", options_.output, "The archive to write; - is standard output")
      ->type_name("ARCHIVE")
      ->required();
  command
      ->add_option("--encoding", encoding_,
                   "Code page to store the texts in: cp437, cp1252 (default), latin1, raw "
                   "(the CSV's bytes as they are), or utf8 (the UTF-8 bytes as they are)")
      ->check(encoding_name());
  add_examples(command, {"varnok build news.csv -o news.qrn", "varnok build news.jsonl -o news.qrn",
                         "varnok build news.csv -o - | gzip > news.qrn.gz"});
  return command;
}

std::string BuildCommand::check_usage() {
  // The parser's check took only names from the table.
  options_.encoding = *report::encoding_named(encoding_);
  if (!format_.empty()) options_.format = report::format_named(format_);
  std::string problem = empty_name_problem(options_.csv, "CSV");
  if (problem.empty()) problem = empty_name_problem(options_.output, "--output");
  if (problem.empty()) problem = same_file_problem({options_.csv}, {options_.output});
  return problem;
}

int BuildCommand::run(platform::Files& files) {
  return build_command(options_, files);
}

}  // namespace varnok::cli

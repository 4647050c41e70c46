// varnok check: what an archive holds and what is wrong with it, from the
// headers alone (archive::Survey, which convert's warnings use too). On a
// file whose size can be trusted the texts are passed over unread (each read
// names its offset), so the cost grows with the number of entries, not with
// their size; anything else is read through as a stream, and what follows
// the entries up to the largest archive's size at most. At the end of the
// file: the command's options on the parser and their usage check.
#include "cli/check.hpp"

#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

#include "archive/archive.hpp"
#include "cli/messages.hpp"
#include "cli/output.hpp"
#include "report/report.hpp"
#include "text/text.hpp"

namespace varnok::cli {
namespace {

using platform::FileHandle;
using platform::Files;

// Small for a file whose size can be trusted: short texts are passed inside
// the buffer, and past a long one the reader takes only the next header, so
// a larger buffer would mostly copy bytes of texts that are skipped. A stream
// is read through, texts and what follows the entries too: there the buffer
// is large, so that even /dev/zero, read to the largest archive's size, takes
// few system calls.
constexpr std::size_t kCheckBufferSize = 4096;
constexpr std::size_t kStreamBufferSize = archive::kStreamBufferSize;

using archive::Findings;
using report::json_string;

bool examine(Files& files, FileHandle file, bool named, const std::string& name, Findings& findings,
             archive::Failure& failure) {
  bool trusted = false;
  std::int64_t size = 0;
  std::string reason;
  if (named && !archive::trusted_size(files, file, trusted, size, reason)) {
    failure = {name, reason};
    return false;
  }
  const std::size_t capacity = trusted ? kCheckBufferSize : kStreamBufferSize;
  const auto buffer = std::make_unique<char[]>(capacity);
  archive::Reader reader(files, file, buffer.get(), capacity, failure, name);
  archive::Survey survey;
  reader.survey(&survey);
  if (trusted) {
    reader.allow_seeking(size);
    survey.know_size(static_cast<std::uint64_t>(size));
  }
  std::uint16_t count = 0;
  if (!reader.read_count(count)) return false;
  for (std::uint32_t entry = 1; entry <= count && !survey.finished(); ++entry) {
    archive::EntryHeader header;
    if (!reader.read_header(header)) return false;
    if (survey.finished()) break;  // the header is missing
    if (!reader.skip(header.text_length)) return false;
  }
  if (!survey.finish(reader)) return false;
  findings = survey.findings();
  return true;
}

std::string iso_date(std::int32_t day_number) {
  char text[10];
  report::write_iso_date(static_cast<std::uint16_t>(day_number), text);
  return std::string(text, sizeof text);
}

std::string number(std::uint64_t value) {
  return decimal_text(value);
}

std::string text_report(const std::string& name, const Findings& findings) {
  std::string report = name + ": " + number(findings.declared) +
                       (findings.declared == 1 ? " entry" : " entries") + " declared, " +
                       number(findings.present) + " wholly present, " + number(findings.with_text) +
                       " with text";
  if (findings.earliest_day >= 0) {
    report += ", dates " + iso_date(findings.earliest_day) + " to " + iso_date(findings.latest_day);
  }
  report += "\n";
  for (const archive::Problem& problem : findings.problems) {
    report += name + ": " + archive::problem_text(problem) + "\n";
  }
  report += name + (findings.problems.empty() ? ": sound\n" : ": damaged\n");
  return report;
}

// "\"archive\": NAME"; for a name that is not UTF-8 (a file name may be any
// bytes), also "\"archive_hex\": ..." with the name's bytes in hexadecimal,
// from which a program gets the exact name back.
std::string json_archive(const std::string& name) {
  bool exact;
  std::string out = "\"archive\": " + json_string(name, exact);
  if (exact) return out;
  static constexpr char kHex[] = "0123456789abcdef";
  out += ", \"archive_hex\": \"";
  for (const char byte : name) {
    out += kHex[static_cast<unsigned char>(byte) >> 4];
    out += kHex[static_cast<unsigned char>(byte) & 0xF];
  }
  return out + "\"";
}

std::string json_date(std::int32_t day_number) {
  return day_number >= 0 ? "\"" + iso_date(day_number) + "\"" : std::string("null");
}

std::string json_report(const std::string& name, const Findings& findings) {
  using Kind = archive::Problem::Kind;
  // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on a chain of
  // operator+ over temporaries.
  std::string report = "{";
  report += json_archive(name);
  report += ", \"sound\": ";
  report += findings.problems.empty() ? "true" : "false";
  report += ", \"declared\": ";
  report += number(findings.declared);
  report += ", \"present\": ";
  report += number(findings.present);
  report += ", \"with_text\": ";
  report += number(findings.with_text);
  report += ", \"earliest_date\": ";
  report += json_date(findings.earliest_day);
  report += ", \"latest_date\": ";
  report += json_date(findings.latest_day);
  report += ", \"problems\": [";
  bool first = true;
  for (const archive::Problem& problem : findings.problems) {
    if (!first) report += ", ";
    first = false;
    switch (problem.kind) {
      case Kind::kCountCutShort:
        report += "{\"problem\": \"count_cut_short\", \"missing\": " + number(problem.bytes) + "}";
        break;
      case Kind::kHeaderCutShort:
      case Kind::kTextCutShort:
        report += std::string("{\"problem\": \"") +
                  (problem.kind == Kind::kHeaderCutShort ? "header" : "text") +
                  "_cut_short\", \"entry\": " + number(problem.entry) +
                  ", \"missing\": " + number(problem.bytes) + "}";
        break;
      case Kind::kEntriesMissing:
        report += "{\"problem\": \"entries_missing\", \"first\": " + number(problem.entry) +
                  ", \"last\": " + number(problem.last_entry) +
                  ", \"missing\": " + number(problem.bytes) + "}";
        break;
      case Kind::kTrailing:
        report += "{\"problem\": \"trailing_bytes\", \"bytes\": " + number(problem.bytes) +
                  ", \"more\": " + (problem.more ? "true" : "false") + "}";
        break;
    }
  }
  return report + "]}\n";
}

}  // namespace

int check_command(const CheckOptions& options, Files& files) {
  int result = kSuccess;
  for (const std::string& archive : options.archives) {
    const bool from_standard_input = archive == kStandardInputName;
    // The report names the archive escaped and cut as messages do (--json
    // gives the whole name).
    const std::string name = input_name(archive);
    std::string reason;
    const FileHandle file = from_standard_input
                                ? platform::standard_input()
                                : platform::open_existing_for_reading(archive.c_str(), reason);
    archive::Failure failure;
    Findings findings;
    bool examined = false;
    if (file == platform::kInvalidFile) {
      failure = {name, reason};
    } else {
      examined = examine(files, file, !from_standard_input, name, findings, failure);
      if (!from_standard_input) files.close(file, reason);
    }
    const std::string json_name = from_standard_input ? std::string("standard input") : archive;
    std::string report;
    if (!examined) {
      report_failure(failure);
      result = kFailure;
      if (!options.json) continue;
      // Every archive named has its line, the unreadable ones too.
      report = "{" + json_archive(json_name) +
               ", \"sound\": false, \"error\": " + json_string(failure.reason) + "}\n";
    } else {
      if (!findings.problems.empty()) result = kFailure;
      report = options.json ? json_report(json_name, findings) : text_report(name, findings);
    }
    if (!write_standard_output(files, report, reason)) {
      report_failure("standard output", reason);
      return kFailure;
    }
  }
  return result;
}

// ---------------------------------------------------------------- the options

CLI::App* CheckCommand::add(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "check", "Report entry counts, dates and damage of news archives (headers only)");
  command->add_option("ARCHIVE", options_.archives,
                      "News archives; - (or none, when standard input is not a terminal) is "
                      "standard input");
  command->add_flag("--json", options_.json, "One JSON object per archive, one per line");
  return command;
}

std::string CheckCommand::check_usage() {
  if (options_.archives.empty()) {
    if (platform::standard_input_is_terminal()) {
      return "no ARCHIVE named, and standard input is a terminal (name - to read it)";
    }
    options_.archives.push_back(kStandardInputName);
  }
  bool standard_input = false;
  for (const std::string& archive : options_.archives) {
    if (archive.empty()) return "ARCHIVE: the name is empty";
    if (archive == kStandardInputName) {
      if (standard_input) return "standard input (-) can be read once";
      standard_input = true;
    }
  }
  return "";
}

int CheckCommand::run(platform::Files& files) {
  return check_command(options_, files);
}

}  // namespace varnok::cli

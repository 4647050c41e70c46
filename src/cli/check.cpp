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
#include "cli/option_checks.hpp"
#include "cli/output.hpp"
#include "report/report.hpp"
#include "text/text.hpp"

namespace varnok::cli {
namespace {

using platform::FileHandle;
using platform::Files;

using archive::Findings;

std::string iso_date(std::int32_t day_number) {
  char text[10];
  calendar_text::write_iso_date(static_cast<std::uint16_t>(day_number), text);
  return std::string(text, sizeof text);
}

std::string number(std::uint64_t value) {
  return decimal_text(value);
}

// One row of the table: the label in a column of its own, then the value.
void row(std::string& report, const std::string& label, const std::string& value) {
  constexpr std::size_t kLabelWidth = 16;
  report += "  ";
  report += label;
  report.append(label.size() < kLabelWidth ? kLabelWidth - label.size() : 1, ' ');
  report += value;
  report += "\n";
}

const archive::Problem* trailing_problem(const Findings& findings) {
  for (const archive::Problem& problem : findings.problems) {
    if (problem.kind == archive::Problem::Kind::kTrailing) return &problem;
  }
  return nullptr;
}

// The words of a note, after "entry N: ".
std::string note_text(const archive::Note& note) {
  if (note.kind == archive::Note::Kind::kDayZero) {
    return "day number 0 (" + iso_date(0) + "), which the legacy report writes as 01--1-1900";
  }
  return "dated " + iso_date(note.day) + ", before entry " + number(note.previous_entry) + " (" +
         iso_date(note.previous_day) + ")";
}

// The archive's name on a line of its own, a table of what it holds (entries,
// with text, empty, dates, size, trailing bytes, verdict), then a line per
// problem and per note, each with its byte offset. The problems are in
// archive::problem_text's words, which convert's warnings use too.
std::string text_report(const std::string& name, const Findings& findings) {
  std::string report = name + "\n";
  std::string entries = number(findings.present);
  if (findings.present != findings.declared) {
    entries += " of " + number(findings.declared) + " declared";
  }
  row(report, "entries", entries);
  row(report, "with text", number(findings.with_text));
  row(report, "empty", number(findings.present - findings.with_text));
  const bool dated = findings.earliest_day >= 0;
  row(report, "earliest date", dated ? iso_date(findings.earliest_day) : "none");
  row(report, "latest date", dated ? iso_date(findings.latest_day) : "none");
  const archive::Problem* trailing = trailing_problem(findings);
  const std::string more = trailing != nullptr && trailing->more ? "more than " : "";
  row(report, "size",
      more + number(findings.size) + (findings.size == 1 && more.empty() ? " byte" : " bytes"));
  row(report, "trailing bytes", more + number(trailing != nullptr ? trailing->bytes : 0));
  row(report, "verdict", findings.problems.empty() ? "sound" : "damaged");
  for (const archive::Problem& problem : findings.problems) {
    report += "  problem at byte " + number(problem.offset) + ": " +
              archive::problem_text(problem) + "\n";
  }
  for (const archive::Note& note : findings.notes) {
    report += "  note at byte " + number(note.offset) + ": entry " + number(note.entry) + ": " +
              note_text(note) + "\n";
  }
  const auto untold = [&](std::uint32_t count, const char* what) {
    if (count > archive::kNotesKept) {
      report += "  note: " + number(count - archive::kNotesKept) + " more " +
                (count - archive::kNotesKept == 1 ? "entry " : "entries ") + what + "\n";
    }
  };
  untold(findings.out_of_order, "out of date order");
  untold(findings.day_zero, "with day number 0");
  return report;
}

}  // namespace

std::string summary_line(const std::string& name, const Findings& findings) {
  const bool dated = findings.earliest_day >= 0;
  return name + "\t" + (findings.problems.empty() ? "sound" : "damaged") + "\t" +
         number(findings.present) + "\t" + (dated ? iso_date(findings.earliest_day) : "none") +
         "\t" + (dated ? iso_date(findings.latest_day) : "none") + "\n";
}

int check_command(const CheckOptions& options, Files& files) {
  int result = kSuccess;
  bool reported = false;
  for (const std::string& archive : options.archives) {
    const bool from_standard_input = archive == kStandardInputName;
    // The report names the archive escaped and cut as messages do (--json
    // gives the whole name).
    const std::string name = input_name(archive);
    std::string reason;
    InputFile input(files);
    archive::Failure failure;
    Findings findings;
    bool examined = false;
    if (!input.open(archive, reason)) {
      failure = {name, reason, archive::Failure::Kind::kRead};
    } else {
      examined =
          archive::examine(files, input.handle(), input.named(), -1, name, findings, failure);
      input.close();
    }
    const std::string json_name = from_standard_input ? std::string("standard input") : archive;
    std::string report;
    // An input that is not an archive has no table: it is a failure.
    if (examined) {
      const std::string not_archive = archive::not_an_archive(findings);
      if (!not_archive.empty()) {
        failure = {name, not_archive, archive::Failure::Kind::kData};
        examined = false;
      }
    }
    if (!examined) {
      report_failure(failure);
      result = kFailure;
      if (!options.json) continue;
      // Every archive named has its line, the unreadable ones too.
      report = report::check_json_failure(json_name, failure.reason) + "\n";
    } else {
      if (!findings.problems.empty()) result = kFailure;
      report = options.json      ? report::check_json(json_name, findings) + "\n"
               : options.summary ? summary_line(name, findings)
                                 : text_report(name, findings);
      // A blank line between the tables of two archives.
      if (!options.json && !options.summary && reported) report.insert(0, "\n");
      reported = true;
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
      "check", "Tabulate entries, dates, size and damage of news archives (headers only)");
  command->add_option("ARCHIVE", options_.archives,
                      "News archives; - (or none, when standard input is not a terminal) is "
                      "standard input");
  CLI::Option* const json =
      command->add_flag("--json", options_.json,
                        "One JSON object per archive, one per line, problems and notes as lists");
  command
      ->add_flag("--summary", options_.summary,
                 "One line per archive, tab-separated: name, sound or damaged, entries, "
                 "earliest and latest date (none when no entry is dated)")
      ->excludes(json);
  add_examples(command, {"varnok check VARNOKGameNews.qrn", "varnok check --json archives/*.qrn",
                         "varnok check --summary archives/*.qrn", "cat news.qrn | varnok check"});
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

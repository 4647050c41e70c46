// varnok build: the command's options and their usage check, and the run that
// hands the input to intake::build_archive. The archive is written as it
// goes (into a temporary file beside the target, or a scratch file for
// standard output and FIFOs) and its entry count put in front at the end.
#include "cli/build.hpp"

#include <string>
#include <vector>

#include "archive/archive.hpp"
#include "cli/messages.hpp"
#include "cli/option_checks.hpp"
#include "cli/output.hpp"
#include "cli/progress.hpp"
#include "intake/intake.hpp"
#include "report/report.hpp"

namespace varnok::cli {

using platform::FileHandle;
using platform::Files;

report::Format input_format(const BuildOptions& options) {
  if (options.format) return *options.format;
  const auto named = report::format_of_file_name(options.input);
  // Only JSON Lines is taken from the name, so "news.jsonl" gives kJsonLines while "news.tsv", an
  // unknown extension and standard input all fall to kCsv.
  return named && named->format == report::Format::kJsonLines ? report::Format::kJsonLines
                                                              : report::Format::kCsv;
}

int build_command(const BuildOptions& options, Files& files) {
  const std::string in_name = input_name(options.input);
  const std::string out_name = output_name(options.output);
  // The output is judged before the input is opened, so an archive bound for a terminal fails
  // without touching the input.
  if (refused_terminal(files, options.output, "an archive")) return kFailure;
  std::string reason;
  InputFile input(files);
  if (!input.open(options.input, reason)) {
    report_failure(in_name, reason);
    return kFailure;
  }
  const FileHandle in = input.handle();
  // The count goes in front at the end: an output that cannot be positioned
  // or replaced whole (standard output, a FIFO) gets the archive from a
  // scratch file once it is complete, never a partial one.
  OutputFile output(files);
  bool complete = begin_output(output, options.output, true, reason);
  // When the output cannot begin, `complete` stays false: build_archive is skipped, but the input
  // is still closed and the exit code is a failure.
  if (!complete) report_failure(out_name, reason);
  archive::Failure failure;
  const intake::Source source{input_format(options), options.dialect};
  // convert's progress line, on a long or stalled input.
  const bool progress_shown = !options.quiet && platform::standard_error_is_terminal();
  // The total is asked for only when the line is shown; a hidden progress gets 0.
  Progress progress(progress_shown ? progress_total({options.input}) : 0, progress_shown);
  // A failed build abandons the output, so the target keeps its earlier contents and nothing is
  // committed.
  if (complete && !intake::build_archive(files, in, in_name, source, output.handle(), out_name,
                                         options.encoding, failure, progress.counter())) {
    report_failure(failure);
    output.abandon();
    complete = false;
  }
  // The input is closed before the commit on every path, success or failure.
  input.close();
  // The commit is the step that makes the archive visible, so a commit failure counts as a failed
  // run just like a build failure.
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
  // An empty result means no problem, which lets check_usage chain its checks on problem.empty().
  return name.empty() ? std::string(what) + ": the name is empty" : "";
}

}  // namespace

CLI::App* BuildCommand::add(CLI::App& app) {
  CLI::App* command =
      app.add_subcommand("build",
                         "Make a news archive from what convert writes: CSV, TSV, the "
                         "legacy report or JSON Lines");
  // This is kept so check_usage can ask count(): an option given with its default value still
  // counts as given.
  command_ = command;
  command->add_option("INPUT", options_.input,
                      "The CSV, TSV, legacy report or JSON Lines file; - or absent is standard "
                      "input");
  command
      ->add_option("--format", format_,
                   "What the input is: csv (the default) or jsonl (JSON Lines, the default for "
                   "a name ending .jsonl or .ndjson)")
      ->check(one_of({"csv", "jsonl"}));
  command
      ->add_option("-o,--output", options_.output,
                   "The archive to write; - is standard output (not a terminal)")
      ->type_name("ARCHIVE")
      ->required();
  command
      ->add_option("--encoding", encoding_,
                   "Code page to store the texts in: cp437, cp1252 (default), latin1, raw "
                   "(the CSV's bytes as they are), or utf8 (the UTF-8 bytes as they are)")
      ->check(encoding_name());
  command
      ->add_option("--delimiter", delimiter_,
                   "CSV: the character between fields (default ,; \\t is a tab); not a letter, "
                   "digit, - : . +, double quote, CR, LF or NUL")
      ->type_name("C");
  command->add_flag("--tsv", options_.dialect.tsv,
                    "Tab-separated values: \\t, \\n, \\r and \\\\ escaped in fields, no quotes");
  command->add_flag("--no-header", no_header_,
                    "CSV and TSV: no header line; --columns names the fields (default date,text)");
  command
      ->add_option("--columns", columns_,
                   "With --no-header: the fields, in order, from date, day, text, reserved, "
                   "entry, archive")
      ->type_name("LIST");
  command->add_flag("-q,--quiet", options_.quiet, "No progress line");
  add_examples(command, {"varnok build news.csv -o news.qrn", "varnok build news.jsonl -o news.qrn",
                         "varnok build news.csv -o - | gzip > news.qrn.gz"});
  // Build's note on line breaks goes before the footer the examples set.
  command->footer(
      "Line breaks: the texts are stored as the input holds them; convert writes each CR LF "
      "pair as one blank but in its lossless JSON Lines, so only those build the archive back "
      "with its line breaks.\n\n" +
      command->get_footer());
  return command;
}

std::string BuildCommand::check_usage() {
  // The parser's check took only names from the table.
  options_.encoding = *report::encoding_named(encoding_);
  // Without --format, options_.format stays nullopt and input_format picks the format from the
  // input's name.
  if (!format_.empty()) options_.format = report::format_named(format_);
  std::string problem = empty_name_problem(options_.input, "INPUT");
  if (problem.empty()) problem = empty_name_problem(options_.output, "--output");
  // Runs only after both names are known to be non-empty.
  if (problem.empty()) problem = same_file_problem({options_.input}, {options_.output});
  if (!problem.empty()) return problem;
  // This needs the format settled first, so a dialect option with a .jsonl input is refused even
  // without --format.
  const bool csv = input_format(options_) != report::Format::kJsonLines;
  const bool dialect = command_->count("--delimiter") > 0 || options_.dialect.tsv || no_header_;
  if (!csv && dialect) return "--delimiter, --tsv and --no-header need CSV input";
  // The delimiter is checked only when given, so the dialect's own default is never judged;
  // delimiter_problem stores the byte it accepts.
  if (command_->count("--delimiter") > 0) {
    if (options_.dialect.tsv) return "--delimiter and --tsv cannot go together";
    problem = delimiter_problem(delimiter_, options_.dialect.delimiter);
    if (!problem.empty()) return problem;
  }
  // The header setting is applied before --columns is judged, because columns only make sense with
  // no header.
  options_.dialect.header = !no_header_;
  if (command_->count("--columns") > 0) {
    if (!no_header_) return "--columns needs --no-header (a header names the columns)";
    options_.dialect.columns.clear();
    // Splits on every comma, keeping empty pieces: "date,text" gives {"date", "text"},
    // "date,,text" gives {"date", "", "text"}, and an empty list gives one empty name;
    // fields_named judges them all.
    for (std::string_view list = columns_;;) {
      const std::size_t comma = list.find(',');
      options_.dialect.columns.emplace_back(list.substr(0, comma));
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
    if (!intake::fields_named(options_.dialect.columns, problem)) return "--columns: " + problem;
  }
  return "";
}

int BuildCommand::run(platform::Files& files) {
  // Runs only after check_usage has returned "".
  return build_command(options_, files);
}

}  // namespace varnok::cli

// varnok convert: archives to CSV (RFC 4180), JSON Lines, the legacy report
// (report::ReportStream, which streams each archive through fixed buffers,
// one entry at a time, so memory does not grow with the archive) or Parquet
// (report::ParquetStream, one row group held at a time); several
// archives run on several threads. At the end of the file: the names of the
// outputs, the command's options on the parser and their usage checks.
#include "cli/convert.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "archive/archive.hpp"
#include "cli/messages.hpp"
#include "cli/option_checks.hpp"
#include "cli/output.hpp"
#include "cli/progress.hpp"
#include "intake/intake.hpp"
#include "pattern/pattern.hpp"
#include "report/parquet.hpp"
#include "report/report.hpp"
#include "text/text.hpp"

namespace varnok::cli {
namespace {

using platform::FileHandle;
using platform::Files;

// An archive opened for reading ("-": standard input), with the survey that
// follows its reading.
class Input {
 public:
  explicit Input(Files& files) : file_(files), archive_(files) {}

  // Opens `archive` ("-": standard input); false after a failure, reported.
  bool open(const std::string& archive) {
    name_ = input_name(archive);
    std::string reason;
    if (!file_.open(archive, reason)) {
      report_failure(name_, reason);
      return false;
    }
    archive::Failure failure;
    if (!archive_.adopt(file_.handle(), file_.named(), -1, name_, failure)) {
      report_failure(failure);
      return false;
    }
    return true;
  }

  platform::FileHandle handle() const { return archive_.handle(); }
  const std::string& name() const { return name_; }  // as messages name it
  archive::Survey& survey() { return archive_.survey(); }

  // Closes the archive (standard input stays open).
  void close() { file_.close(); }

  // Reports an input that the survey found is not an archive
  // (archive::not_an_archive); true for an archive, damaged or not.
  bool is_archive() const {
    const std::string reason = archive::not_an_archive(archive_.findings());
    if (reason.empty()) return true;
    report_failure(name_, reason);
    return false;
  }

  // Warns of the damage the survey found, in check's words; true when there
  // was none.
  bool warn_of_damage() const {
    if (archive_.sound()) return true;
    warn(name_, "damaged: " + archive::problems_text(archive_.findings().problems));
    return false;
  }

 private:
  InputFile file_;
  archive::Input archive_;
  std::string name_;
};

// Whether every archive of `archives` (standard input aside) names a file;
// false after the first that does not, reported.
bool all_found(const std::vector<std::string>& archives) {
  for (const std::string& archive : archives) {
    if (archive == kStandardInputName) continue;
    platform::FileIdentity identity;
    std::string reason;
    if (!platform::identify(archive.c_str(), identity, reason)) {
      report_failure(input_name(archive), reason);
      return false;
    }
    if (identity.kind == platform::FileKind::kMissing) {
      report_failure(input_name(archive), platform::missing_file_reason());
      return false;
    }
  }
  return true;
}

// The archives of `archives` one after another into the one output `output`
// ("-": standard output), with `layout`, through a report::ReportStream or
// (Parquet) a report::ParquetStream; false after a failure, already
// reported, and then the output is left as it was.
template <typename Stream>
bool convert_into(Files& files, const std::vector<std::string>& archives, const std::string& output,
                  const report::Layout& layout, const ConvertOptions& options,
                  std::atomic<std::uint64_t>* progress) {
  // --strict: a straight output (standard output, a FIFO) gets nothing of a
  // damaged archive, so the report waits in a scratch file.
  const std::string out_name = output_name(output);
  std::string reason;
  // --limit may end the stream before a later archive is reached: each one
  // is found first all the same, so that a missing one fails the run before
  // any output, as it does without the limit.
  if (options.layout.limit != UINT64_MAX && !all_found(archives)) return false;
  OutputFile out(files);
  if (!begin_output(out, output, options.strict, reason)) {
    report_failure(out_name, reason);
    return false;
  }
  archive::Failure failure;
  Stream stream = [&] {
    if constexpr (std::is_same_v<Stream, report::ParquetStream>) {
      return Stream(options.encoding, layout, files, out.handle(), out_name, failure);
    } else {
      return Stream(options.format, options.encoding, layout, files, out.handle(), out_name,
                    failure);
    }
  }();
  for (const std::string& archive : archives) {
    // Past the limit the later archives are not read.
    if (stream.full()) break;
    Input in(files);
    if (!in.open(archive)) return false;
    if (!stream.put_archive(in.handle(), in.name(), archive, {progress, &in.survey()})) {
      report_failure(failure);
      return false;
    }
    if (!in.is_archive()) return false;
    // What the texts held, once per archive: the report is complete all the
    // same.
    const report::ReportStream::Notes& notes = stream.notes();
    if (notes.not_utf8 != 0) {
      warn(in.name(), "entry " + decimal_text(notes.not_utf8) +
                          ": a text is not UTF-8 (each ill-formed byte sequence written as "
                          "U+FFFD)");
    }
    if (notes.kept_nul != 0) {
      warn(in.name(), "entry " + decimal_text(notes.kept_nul) +
                          ": a text holds a NUL byte (kept; --nul replace or drop)");
    }
    if (!in.warn_of_damage() && options.strict) return false;
  }
  if (!stream.finish()) {
    report_failure(failure);
    return false;
  }
  if (!out.commit(reason)) {
    report_failure(out_name, reason);
    return false;
  }
  return true;
}

bool convert_into(Files& files, const std::vector<std::string>& archives, const std::string& output,
                  const report::Layout& layout, const ConvertOptions& options,
                  std::atomic<std::uint64_t>* progress) {
  return options.format == report::Format::kParquet
             ? convert_into<report::ParquetStream>(files, archives, output, layout, options,
                                                   progress)
             : convert_into<report::ReportStream>(files, archives, output, layout, options,
                                                  progress);
}

}  // namespace

int convert_command(const ConvertOptions& options, Files& files) {
  const bool progress_shown = !options.quiet && platform::standard_error_is_terminal();
  Progress progress(progress_shown ? progress_total(options.archives) : 0, progress_shown);
  report::Layout layout = options.layout;

  // Without --out-dir: one stream, the archive's name in front when there
  // are several.
  if (options.out_directory.empty()) {
    if (options.format == report::Format::kParquet &&
        refused_terminal(files, convert_output(options, options.archives[0]), "Parquet")) {
      return kFailure;
    }
    if (layout.columns.empty()) {
      layout.columns = report::default_columns(options.format, options.archives.size() > 1);
    }
    return convert_into(files, options.archives, convert_output(options, options.archives[0]),
                        layout, options, progress.counter())
               ? kSuccess
               : kFailure;
  }

  std::string reason;
  if (!platform::create_directories(options.out_directory.c_str(), reason)) {
    report_failure(shown(options.out_directory), reason);
    return kFailure;
  }
  // --out-dir: a file per archive, several at once. --limit counts in each.
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  // Converts archive `index`; false when memory ran out (its output
  // abandoned on the way out, an earlier one kept).
  const auto convert_one = [&](std::size_t index) {
    const std::string& archive = options.archives[index];
    try {
      if (!convert_into(files, {archive}, convert_output(options, archive), layout, options,
                        progress.counter())) {
        failed = true;
      }
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  };
  // A thread that runs out of memory while the others hold theirs (the
  // stacks of many threads under a limit on address space) stops, and its
  // archive waits until the others are done.
  std::mutex waiting_mutex;
  std::vector<std::size_t> waiting;
  const auto work = [&] {
    for (std::size_t index = next++; index < options.archives.size(); index = next++) {
      if (!convert_one(index)) {
        const std::lock_guard<std::mutex> lock(waiting_mutex);
        waiting.push_back(index);
        return;
      }
    }
  };
  const std::size_t threads = std::min(
      options.archives.size(), static_cast<std::size_t>(std::max(options.jobs, std::int32_t{1})));
  // A helper that cannot start is done without: the others, this thread
  // included, take its archives.
  std::vector<std::thread> helpers;
  for (std::size_t k = 1; k < threads; ++k) {
    std::thread helper;
    if (!files.start_thread(helper, work)) break;
    helpers.push_back(std::move(helper));
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  helpers.clear();
  // What waited, and what the threads that stopped left, on this thread
  // alone; out of memory now is the archive's failure.
  const auto finish = [&](std::size_t index) {
    if (!convert_one(index)) {
      report_failure(input_name(options.archives[index]), std::strerror(ENOMEM));
      failed = true;
    }
  };
  std::sort(waiting.begin(), waiting.end());
  for (const std::size_t index : waiting) finish(index);
  for (std::size_t index = next++; index < options.archives.size(); index = next++) finish(index);
  return failed ? kFailure : kSuccess;
}

// ---------------------------------------------------------------- the outputs and the options

std::string output_stem(const std::string& archive) {
  const std::size_t slash = archive.find_last_of("/\\");
  std::string name = slash == std::string::npos ? archive : archive.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

std::string convert_output(const ConvertOptions& options, const std::string& archive) {
  if (!options.out_directory.empty()) {
    return options.out_directory + "/" + output_stem(archive) +
           report::file_extension(options.format);
  }
  return options.output.empty() ? kStandardOutputName : options.output;
}

CLI::App* ConvertCommand::add(CLI::App& app) {
  const unsigned processors = std::thread::hardware_concurrency();
  options_.jobs = processors == 0 ? 1 : static_cast<std::int32_t>(processors);
  CLI::App* const command = app.add_subcommand(
      "convert",
      "Convert news archives to CSV (RFC 4180), JSON Lines, Parquet or the legacy report");
  command->add_option("ARCHIVE", options_.archives,
                      "News archives, one stream of their entries in this order; - (or none, "
                      "when standard input is not a terminal) is standard input");
  output_option_ =
      command
          ->add_option("-o,--output", options_.output,
                       "Write to FILE instead of standard output; - is standard output. Its "
                       "name chooses the format without --format: .csv, .tsv or .tab, .jsonl "
                       "or .ndjson, .parquet")
          ->type_name("FILE");
  out_directory_option_ =
      command
          ->add_option("--out-dir", options_.out_directory,
                       "Write DIR/NAME.csv (or .jsonl, .parquet) for each archive NAME.qrn; DIR is "
                       "made when missing")
          ->type_name("DIR")
          ->excludes(output_option_);
  command
      ->add_option("--format", format_,
                   "csv, jsonl, legacy or parquet (default: the one -o's name stands for, else "
                   "csv)")
      ->check(one_of(report::format_names()));
  command
      ->add_option("--encoding", encoding_,
                   "Code page of the texts: cp437, cp1252 (default), latin1, raw (bytes as "
                   "they are), or utf8 (what is not UTF-8 written as U+FFFD, with a warning)")
      ->check(encoding_name());
  command
      ->add_option("-j,--jobs", options_.jobs,
                   "Archives converted at once with --out-dir (default: the number of CPUs, at "
                   "most one per archive)")
      ->check(count_from(1, 1024));
  command
      ->add_option("--columns", columns_,
                   "The columns, in order, from archive, entry, day, date, text (default: "
                   "date,text for csv, entry,day,date,text for jsonl, archive first with "
                   "several archives)")
      ->type_name("LIST");
  command
      ->add_option("--since", since_, "Only entries dated DATE (yyyy-mm-dd or mm-dd-yyyy) or later")
      ->type_name("DATE");
  command
      ->add_option("--until", until_,
                   "Only entries dated DATE (yyyy-mm-dd or mm-dd-yyyy) or earlier")
      ->type_name("DATE");
  command
      ->add_option("--match", match_,
                   "Only entries whose text matches the regular expression PATTERN (Perl's "
                   "syntax, PCRE2), the text as written: decoded, each CR LF pair a blank but "
                   "with --lossless")
      ->type_name("PATTERN");
  command->add_flag("-i,--ignore-case", ignore_case_, "--match: letters match in either case");
  command->add_option("--limit", limit_, "Stop after N entries of the stream")
      ->type_name("N")
      ->check(count_from(0, 999999999));
  command
      ->add_option("--delimiter", delimiter_,
                   "CSV: the character between fields (default ,; \\t is a tab); not a "
                   "letter, digit, - : . +, double quote, CR, LF or NUL")
      ->type_name("C");
  command->add_flag("--tsv", options_.layout.tsv,
                    "CSV as tab-separated values: \\t, \\n, \\r and \\\\ escaped in fields, no "
                    "quotes");
  command
      ->add_option("--line-end", line_end_,
                   "crlf or lf (default: crlf for CSV, lf for TSV and JSON Lines)")
      ->check(one_of({"crlf", "lf"}));
  command
      ->add_option("--quote", quote_,
                   "CSV: all (default) quotes every text, minimal only fields that need it")
      ->check(one_of({"all", "minimal"}));
  command->add_flag("--no-header", no_header_, "CSV and TSV: no header line");
  command
      ->add_option("--nul", nul_,
                   "CSV and TSV: a NUL byte in a text is kept (default, with a warning), "
                   "replaced by U+FFFD or dropped; JSON Lines always writes \\u0000 (--nul is "
                   "refused there)")
      ->check(one_of({"replace", "drop", "keep"}));
  command->add_flag("--bom", options_.layout.bom,
                    "A UTF-8 byte order mark first, for spreadsheet programs on Windows");
  command
      ->add_option("--compression", compression_,
                   "Parquet: zstd (default) or none, for the pages of the file")
      ->check(one_of({"zstd", "none"}));
  command->add_flag(
      "--lossless", options_.layout.lossless,
      "With --format jsonl or parquet: every entry, empty ones included, texts exactly (CR LF "
      "kept) and the header's reserved field, for build to give the archive back");
  command->add_flag("-q,--quiet", options_.quiet, "No progress line");
  command_ = command;
  command->add_flag("--strict", options_.strict,
                    "A damaged archive is a failure (exit 1): its output is neither written "
                    "nor replaced");
  const std::string round_trip =
      "varnok convert news.qrn --format jsonl --lossless | varnok build - --format jsonl -o "
      "copy.qrn";
  add_examples(
      command,
      {"varnok convert VARNOKGameNews.qrn -o news.csv",
       "varnok convert archives/*.qrn --out-dir reports --format jsonl",
       "varnok convert news.qrn --since 12-25-2007 --columns date,text --limit 10",
       "varnok convert archives/*.qrn --match 'patch|server' --ignore-case --limit 20",
       "varnok convert news.qrn --quote minimal --delimiter ';' --bom -o excel.csv", round_trip});
  command->footer(
      "Line breaks: each CR LF pair of a text is written as one blank in CSV, TSV, the legacy "
      "report, and JSON Lines and Parquet without --lossless; only --lossless (--format jsonl or "
      "parquet) keeps them, the route back to the same archive through build.\n\n" +
      command->get_footer());
  return command;
}

std::string ConvertCommand::check_usage() {
  // The parser's checks took only names from the tables.
  options_.format = *report::format_named(format_);
  options_.encoding = *report::encoding_named(encoding_);
  const ConvertOptions& options = options_;
  const bool to_directory = out_directory_option_->count() > 0;
  if (output_option_->count() > 0 && options.output.empty()) return "--output: the name is empty";
  if (to_directory && options.out_directory.empty()) return "--out-dir: the name is empty";
  for (const std::string& archive : options.archives) {
    if (archive.empty()) return "ARCHIVE: the name is empty";
  }
  // The output's name stands for a format (news.parquet, news.tsv): it is the
  // format without --format, and --format must agree with it. TSV is CSV's
  // dialect, and the legacy report is CSV too.
  bool tsv_named = false;
  if (const auto named = report::format_of_file_name(options.output); named && !to_directory) {
    const bool agrees =
        named->format == options.format || (named->format == report::Format::kCsv && !named->tsv &&
                                            options.format == report::Format::kLegacy);
    if (command_->count("--format") == 0) {
      options_.format = named->format;
    } else if (!agrees) {
      return "--format " + format_ + " contradicts the output's name '" + shown(options.output) +
             "' (" + std::string(named->name) + ")";
    }
    tsv_named = named->tsv && !options.layout.tsv;
    options_.layout.tsv = options.layout.tsv || named->tsv;
  }
  if (options.archives.empty()) {
    if (platform::standard_input_is_terminal()) {
      return "no ARCHIVE named, and standard input is a terminal (name - to read it)";
    }
    options_.archives.push_back(kStandardInputName);
  }
  if (command_->count("--columns") > 0) {
    if (options.format == report::Format::kLegacy) {
      return "--columns cannot be used with --format legacy: its layout is fixed";
    }
    std::string problem;
    const auto columns = report::columns_named(columns_, problem);
    if (!columns) return "--columns: " + problem;
    options_.layout.columns = *columns;
  }
  // Either form that the dates of a CSV take, any day of the calendar.
  calendar_text::DateProblem date_problem = calendar_text::DateProblem::kNone;
  const auto bound = [this](const char* option, const std::string& text) {
    return command_->count(option) > 0 ? std::optional<std::string_view>(text) : std::nullopt;
  };
  switch (intake::read_day_range(bound("--since", since_), bound("--until", until_),
                                 options_.layout.since, options_.layout.until, date_problem)) {
    case intake::RangeProblem::kNone:
      break;
    case intake::RangeProblem::kSince:
      return "--since: " + calendar_text::date_problem_text(date_problem, shown(since_));
    case intake::RangeProblem::kUntil:
      return "--until: " + calendar_text::date_problem_text(date_problem, shown(until_));
    case intake::RangeProblem::kReversed:
      return "--since " + shown(since_) + " is later than --until " + shown(until_);
  }
  if (command_->count("--limit") > 0) options_.layout.limit = static_cast<std::uint64_t>(limit_);
  const bool csv = options.format == report::Format::kCsv;
  const bool legacy = options.format == report::Format::kLegacy;
  if (command_->count("--delimiter") > 0) {
    if (tsv_named) {
      return "--delimiter cannot be used with a TSV output ('" + shown(options.output) + "')";
    }
    if (!csv || options.layout.tsv) return "--delimiter needs --format csv (and no --tsv)";
    std::string problem = delimiter_problem(delimiter_, options_.layout.delimiter);
    if (!problem.empty()) return problem;
  }
  if (options.layout.tsv && !csv) return "--tsv needs --format csv";
  if (command_->count("--quote") > 0) {
    if (tsv_named) {
      return "--quote cannot be used with a TSV output ('" + shown(options.output) + "')";
    }
    if (!csv || options.layout.tsv) return "--quote needs --format csv (and no --tsv)";
    options_.layout.minimal_quotes = quote_ == "minimal";
  }
  if (command_->count("--nul") > 0) {
    if (!csv) return "--nul needs --format csv (JSON Lines writes a NUL byte as \\u0000)";
    options_.layout.nul = nul_ == "replace" ? report::Nul::kReplace
                          : nul_ == "drop"  ? report::Nul::kDrop
                                            : report::Nul::kKeep;
  }
  if (options.encoding.utf8 && legacy) {
    return "--encoding utf8 cannot be used with --format legacy: its texts are the archive's "
           "bytes";
  }
  if (options.encoding.utf8 && options.layout.lossless) {
    return "--encoding utf8 cannot be used with --lossless: it replaces bytes (--encoding raw "
           "keeps them)";
  }
  if (legacy && (command_->count("--line-end") > 0 || no_header_ || options.layout.bom)) {
    return "--line-end, --no-header and --bom cannot be used with --format legacy";
  }
  if (command_->count("--line-end") > 0)
    options_.layout.line_end = line_end_ == "lf" ? "\n" : "\r\n";
  options_.layout.header = !no_header_;
  if (options.layout.lossless && options.format != report::Format::kJsonLines &&
      options.format != report::Format::kParquet) {
    return "--lossless needs --format jsonl or parquet";
  }
  if (options.format == report::Format::kJsonLines && (no_header_ || options.layout.bom)) {
    return "--no-header and --bom cannot be used with --format jsonl: JSON Lines has no header, "
           "and a byte order mark is no JSON";
  }
  if (options.layout.lossless && command_->count("--columns") > 0) {
    const std::vector<report::Column>& columns = options.layout.columns;
    const auto has = [&columns](report::Column column) {
      return std::find(columns.begin(), columns.end(), column) != columns.end();
    };
    if (!has(report::Column::kText) ||
        (!has(report::Column::kDay) && !has(report::Column::kDate))) {
      return "--lossless needs the columns text and day (or date), for build to give the "
             "archive back";
    }
  }
  if (std::string problem = parquet_problem(); !problem.empty()) return problem;
  if (std::string problem = match_problem(); !problem.empty()) return problem;
  // Lossless JSON Lines carries raw bytes as they are, for build to store back.
  if (options.format == report::Format::kJsonLines && options.encoding.raw &&
      !options.layout.lossless) {
    return "--encoding raw cannot be used with --format jsonl (but with --lossless): JSON needs "
           "characters";
  }
  std::set<std::string> stems;
  bool standard_input = false;
  for (const std::string& archive : options.archives) {
    if (archive == kStandardInputName) {
      if (to_directory) return "standard input (-) has no name to write into --out-dir";
      if (standard_input) return "standard input (-) can be read once";
      standard_input = true;
    } else if (to_directory && !stems.insert(output_stem(archive)).second) {
      return "two archives named '" + shown(output_stem(archive)) + "' would write the same file";
    }
  }
  // Files, not names: ./news.qrn or a link to it is news.qrn.
  std::vector<std::string> outputs;
  if (to_directory) {
    for (const std::string& archive : options.archives) {
      outputs.push_back(convert_output(options, archive));
    }
  } else {
    outputs.push_back(convert_output(options, options.archives[0]));
  }
  return same_file_problem(options.archives, outputs);
}

std::string ConvertCommand::parquet_problem() {
  const bool parquet = options_.format == report::Format::kParquet;
  if (command_->count("--compression") > 0) {
    if (!parquet) return "--compression needs --format parquet";
    if (compression_ == "zstd" && !report::parquet_zstd_available()) {
      return "--compression zstd: this build has no zstd (--compression none)";
    }
    options_.layout.compression =
        compression_ == "none" ? report::Compression::kNone : report::Compression::kZstd;
  }
  if (parquet && (command_->count("--line-end") > 0 || no_header_ || options_.layout.bom)) {
    return "--line-end, --no-header and --bom cannot be used with --format parquet: it has no "
           "lines";
  }
  return "";
}

std::string ConvertCommand::match_problem() {
  if (command_->count("--match") == 0) {
    return ignore_case_ ? "--ignore-case needs --match" : "";
  }
  if (!pattern::available()) {
    return "--match is not available in this build (it has no regular expressions)";
  }
  // Texts of raw bytes are matched byte by byte, the others as UTF-8.
  std::string problem;
  options_.layout.match = pattern::Pattern::compile(
      match_, {.ignore_case = ignore_case_, .utf = !options_.encoding.raw}, problem);
  return options_.layout.match ? "" : "--match: " + problem;
}

int ConvertCommand::run(platform::Files& files) {
  return convert_command(options_, files);
}

}  // namespace varnok::cli

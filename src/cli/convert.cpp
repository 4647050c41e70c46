// varnok convert: archives to CSV (RFC 4180), JSON Lines or the legacy report
// (report::write_report, which streams each archive through fixed buffers,
// one entry at a time, so memory does not grow with the archive); several
// archives run on several threads. At the end of the file: the names of the
// outputs, the command's options on the parser and their usage checks.
#include "cli/convert.hpp"

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "archive/archive.hpp"
#include "cli/messages.hpp"
#include "cli/option_checks.hpp"
#include "cli/output.hpp"
#include "cli/progress.hpp"
#include "report/report.hpp"

namespace varnok::cli {
namespace {

using platform::FileHandle;
using platform::Files;

struct Job {
  std::string archive;
  std::string output;  // "-": standard output
};

// One archive to its output; false after a failure, already reported.
bool convert_one(Files& files, const Job& job, const ConvertOptions& options,
                 std::atomic<std::uint64_t>* progress) {
  const bool from_standard_input = job.archive == kStandardInputName;
  const std::string in_name = input_name(job.archive);
  std::string reason;
  const FileHandle in = from_standard_input
                            ? platform::standard_input()
                            : platform::open_existing_for_reading(job.archive.c_str(), reason);
  if (in == platform::kInvalidFile) {
    report_failure(in_name, reason);
    return false;
  }
  const auto close_input = [&] {
    std::string ignored;
    if (!from_standard_input) files.close(in, ignored);
  };

  // What follows the entries is counted from the size where it can be
  // trusted, else read (see archive::Survey::finish).
  archive::Survey survey;
  bool trusted = false;
  std::int64_t size = 0;
  if (!from_standard_input && !archive::trusted_size(files, in, trusted, size, reason)) {
    report_failure(in_name, reason);
    close_input();
    return false;
  }
  if (trusted) survey.know_size(static_cast<std::uint64_t>(size));

  // --strict: a straight output (standard output, a FIFO) gets nothing of a
  // damaged archive, so the report waits in a scratch file.
  const std::string out_name = output_name(job.output);
  OutputFile output(files);
  if (!output.begin(job.output, options.strict, reason)) {
    report_failure(out_name, reason);
    close_input();
    return false;
  }

  archive::Failure failure;
  report::ReportStream stream(options.format, options.encoding, options.layout, files,
                              output.handle(), out_name, failure);
  const bool complete =
      stream.put_archive(in, in_name, job.archive, {progress, &survey}) && stream.finish();
  close_input();
  if (!complete) {
    report_failure(failure);
    output.abandon();
    return false;
  }
  const std::vector<archive::Problem>& problems = survey.findings().problems;
  if (!problems.empty()) {
    report_failure(in_name, "damaged: " + archive::problems_text(problems));
    if (options.strict) {
      output.abandon();
      return false;
    }
  }
  if (!output.commit(reason)) {
    report_failure(out_name, reason);
    return false;
  }
  return true;
}

// The archives' bytes together, for the percentage; 0 (unknown) when one is
// not a regular file. Their sizes are asked by name: an archive is opened
// once only, by its conversion (closing a FIFO opened here could lose what
// its writer had put in).
std::uint64_t total_size(const std::vector<Job>& jobs) {
  std::uint64_t total = 0;
  for (const Job& job : jobs) {
    if (job.archive == kStandardInputName) return 0;
    platform::FileIdentity identity;
    std::string reason;
    if (!platform::identify(job.archive.c_str(), identity, reason)) continue;
    if (identity.kind == platform::FileKind::kOther) return 0;
    if (identity.kind == platform::FileKind::kRegular) {
      total += static_cast<std::uint64_t>(identity.size);
    }
  }
  return total;
}

}  // namespace

int convert_command(const ConvertOptions& options, Files& files) {
  std::vector<Job> jobs;
  for (const std::string& archive : options.archives) {
    jobs.push_back({archive, convert_output(options, archive)});
  }
  if (!options.out_directory.empty()) {
    std::string reason;
    if (!platform::create_directories(options.out_directory.c_str(), reason)) {
      report_failure(shown(options.out_directory), reason);
      return kFailure;
    }
  }

  const bool progress_shown = !options.quiet && platform::standard_error_is_terminal();
  Progress progress(progress_shown ? total_size(jobs) : 0, progress_shown);

  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto work = [&] {
    for (std::size_t index = next++; index < jobs.size(); index = next++) {
      if (!convert_one(files, jobs[index], options, progress.counter())) failed = true;
    }
  };
  const std::size_t threads =
      std::min(jobs.size(), static_cast<std::size_t>(std::max(options.jobs, std::int32_t{1})));
  std::vector<std::thread> helpers;
  for (std::size_t k = 1; k < threads; ++k) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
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
  CLI::App* command = app.add_subcommand(
      "convert", "Convert news archives to CSV (RFC 4180), JSON Lines or the legacy report");
  command->add_option("ARCHIVE", options_.archives, "News archives; - is standard input")
      ->required();
  output_option_ =
      command
          ->add_option("-o,--output", options_.output,
                       "Write to FILE (one archive) instead of standard output; - is standard "
                       "output")
          ->type_name("FILE");
  out_directory_option_ =
      command
          ->add_option("--out-dir", options_.out_directory,
                       "Write DIR/NAME.csv (or .jsonl) for each archive NAME.qrn; DIR is made "
                       "when missing")
          ->type_name("DIR")
          ->excludes(output_option_);
  command->add_option("--format", format_, "csv (default), jsonl or legacy")
      ->check(one_of(report::format_names()));
  command
      ->add_option("--encoding", encoding_,
                   "Code page of the texts: cp437, cp1252 (default), latin1, or raw (bytes as "
                   "they are)")
      ->check(one_of(report::encoding_names()));
  command
      ->add_option("-j,--jobs", options_.jobs,
                   "Archives converted at once with --out-dir (default: the number of CPUs, at "
                   "most one per archive)")
      ->check(count_from(1, 1024));
  command->add_flag("--lossless", options_.layout.lossless,
                    "With --format jsonl: every entry, empty ones included, texts exactly (CR LF "
                    "kept) and the header's reserved field, for build to give the archive back");
  command->add_flag("-q,--quiet", options_.quiet, "No progress line");
  command->add_flag("--strict", options_.strict,
                    "A damaged archive is a failure (exit 1): its output is neither written "
                    "nor replaced");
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
  if (options.archives.size() > 1 && !to_directory) {
    return "several archives need --out-dir DIR (-o and standard output take one)";
  }
  if (options.layout.lossless && options.format != report::Format::kJsonLines) {
    return "--lossless needs --format jsonl";
  }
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
  for (const std::string& archive : options.archives) {
    outputs.push_back(convert_output(options, archive));
  }
  return same_file_problem(options.archives, outputs);
}

int ConvertCommand::run(platform::Files& files) {
  return convert_command(options_, files);
}

}  // namespace varnok::cli

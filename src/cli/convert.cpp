// varnok convert: archives to CSV (RFC 4180), JSON Lines or the legacy report
// (report::write_report, which streams each archive through fixed buffers);
// several archives run on several threads.
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "archive/archive.hpp"
#include "cli/cli.hpp"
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
  if (!from_standard_input && !trusted_size(files, in, trusted, size, reason)) {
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

  report::Failure failure;
  const bool complete = report::write_report(options.format, options.encoding, files, in,
                                             output.handle(), failure, {progress, &survey});
  close_input();
  if (!complete) {
    report_failure(failure.file == report::Failure::File::kArchive ? in_name : out_name,
                   failure.reason);
    output.abandon();
    return false;
  }
  const std::vector<archive::Problem>& problems = survey.findings().problems;
  if (!problems.empty()) {
    report_failure(in_name, "damaged: " + problems_text(problems));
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

}  // namespace varnok::cli

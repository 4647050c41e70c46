// varnok convert: archives to CSV (RFC 4180), JSON Lines or the legacy report.
// Each archive streams through fixed buffers, one entry at a time, so memory
// does not grow with the archive; several archives run on several threads.
// At the end of the file: the names of the outputs, the command's options on
// the parser and their usage checks.
#include "cli/convert.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "archive/archive.hpp"
#include "cli/cli.hpp"
#include "cli/messages.hpp"
#include "cli/option_checks.hpp"
#include "cli/output.hpp"
#include "cli/progress.hpp"
#include "cli/text_field.hpp"
#include "news_export/news_export.hpp"

namespace varnok::cli {
namespace {

using platform::FileHandle;
using platform::Files;

// The archive's buffer; a build may set a smaller one (the fuzz build does,
// so that small inputs cross many buffer ends).
#ifndef VARNOK_CONVERT_BUFFER_SIZE
constexpr std::size_t kInputBufferSize = archive::kStreamBufferSize;
#else
constexpr std::size_t kInputBufferSize = VARNOK_CONVERT_BUFFER_SIZE;
#endif
// Room for the longest line of one entry: 65,535 text bytes of six bytes each
// (a JSON \u00XX escape), the fields around them and the field writer's slack.
constexpr std::size_t kLineRoom = 96;
constexpr std::size_t kOutputBufferSize = 512 * 1024;
static_assert(kOutputBufferSize >=
              kJsonGrowth * archive::kLargestTextLength + kLineRoom + kFieldSlack);

// The forms of each encoding's bytes in a field, in the order of
// encoding_index. (`raw` in JSON is refused as a usage error.)
constexpr FieldForms kCsvForms[] = {csv_forms(kRawBytes), csv_forms(code_page_tables::kCp437Utf8),
                                    csv_forms(code_page_tables::kCp1252Utf8),
                                    csv_forms(code_page_tables::kLatin1Utf8)};
constexpr FieldForms kJsonForms[] = {
    json_forms(kRawBytes), json_forms(code_page_tables::kCp437Utf8),
    json_forms(code_page_tables::kCp1252Utf8), json_forms(code_page_tables::kLatin1Utf8)};

std::size_t encoding_index(const Encoding& encoding) {
  if (encoding.raw) return 0;
  switch (encoding.page) {
    case CodePage::kCp437:
      return 1;
    case CodePage::kCp1252:
      return 2;
    case CodePage::kLatin1:
      break;
  }
  return 3;
}

char* put_number(std::uint32_t value, char* out) {
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) *out++ = digits[--count];
  return out;
}

// Converts the archive open at `in` to CSV or JSON Lines at `out`; `survey`
// follows the reading, and counts what follows the entries at the end.
bool write_modern_report(Files& files, FileHandle in, const std::string& in_name, FileHandle out,
                         const std::string& out_name, const ConvertOptions& options,
                         archive::Failure& failure, std::atomic<std::uint64_t>* progress,
                         archive::Survey& survey) {
  const auto buffers = std::make_unique<char[]>(kInputBufferSize + kOutputBufferSize);
  char* const input_buffer = buffers.get();
  char* const output_buffer = input_buffer + kInputBufferSize;

  archive::Reader reader(files, in, input_buffer, kInputBufferSize, failure, in_name);
  reader.count_progress(progress);
  reader.survey(&survey);
  archive::Writer writer(files, out, output_buffer, kOutputBufferSize, failure, out_name);
  const bool csv = options.format == Format::kCsv;
  const FieldForms& forms = (csv ? kCsvForms : kJsonForms)[encoding_index(options.encoding)];

  if (csv && !writer.put("date,text\r\n", 11)) return false;
  std::uint16_t entry_count = 0;
  if (!reader.read_count(entry_count)) return false;
  // Past the end of the file every header reads as zeros, an empty text that
  // gives no line: the entries end where the survey sees the file end.
  for (std::uint32_t entry = 1; entry <= entry_count && !survey.finished(); ++entry) {
    archive::EntryHeader header;
    if (!reader.read_header(header)) return false;
    if (header.text_length == 0) continue;
    const std::size_t growth = csv ? kCsvGrowth : kJsonGrowth;
    char* const start =
        writer.reserve(growth * std::size_t{header.text_length} + kLineRoom + kFieldSlack);
    if (start == nullptr) return false;
    char* line = start;
    if (csv) {
      write_iso_date(header.day_number, line);
      line += 10;
      *line++ = ',';
      *line++ = '"';
    } else {
      static constexpr char kEntry[] = "{\"entry\": ";
      static constexpr char kDay[] = ", \"day\": ";
      static constexpr char kDate[] = ", \"date\": \"";
      static constexpr char kText[] = "\", \"text\": \"";
      std::memcpy(line, kEntry, sizeof kEntry - 1);
      line = put_number(entry, line + sizeof kEntry - 1);
      std::memcpy(line, kDay, sizeof kDay - 1);
      line = put_number(header.day_number, line + sizeof kDay - 1);
      std::memcpy(line, kDate, sizeof kDate - 1);
      line += sizeof kDate - 1;
      write_iso_date(header.day_number, line);
      line += 10;
      std::memcpy(line, kText, sizeof kText - 1);
      line += sizeof kText - 1;
    }
    // Straight from the read buffer, piece by piece.
    PiecedField field(forms, csv ? PiecedField::kCsv : PiecedField::kJson, line);
    for (std::size_t remaining = header.text_length; remaining > 0;) {
      const char* data;
      std::size_t count;
      if (!reader.next(remaining, data, count)) return false;
      remaining -= count;
      field.put(reinterpret_cast<const unsigned char*>(data), count);
    }
    line = field.end();
    std::memcpy(line, csv ? "\"\r\n" : "\"}\n", 3);
    writer.commit(static_cast<std::size_t>(line + 3 - start));
  }
  return survey.finish(reader) && writer.flush();
}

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
  bool complete;
  if (options.format == Format::kLegacy) {
    complete = write_legacy_report(files, in, in_name, output.handle(), out_name, failure, progress,
                                   &survey);
  } else {
    complete = write_modern_report(files, in, in_name, output.handle(), out_name, options, failure,
                                   progress, survey);
  }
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
    const char* extension = options.format == Format::kJsonLines ? ".jsonl" : ".csv";
    return options.out_directory + "/" + output_stem(archive) + extension;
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
      ->check(one_of({"csv", "jsonl", "legacy"}));
  command
      ->add_option("--encoding", encoding_,
                   "Code page of the texts: cp437 (default), cp1252, latin1, or raw (bytes as "
                   "they are)")
      ->check(encoding_check());
  command
      ->add_option("-j,--jobs", options_.jobs,
                   "Archives converted at once with --out-dir (default: the number of CPUs, at "
                   "most one per archive)")
      ->check(count_from(1, 1024));
  command->add_flag("-q,--quiet", options_.quiet, "No progress line");
  command->add_flag("--strict", options_.strict,
                    "A damaged archive is a failure (exit 1): its output is neither written "
                    "nor replaced");
  return command;
}

std::string ConvertCommand::check_usage() {
  options_.format = format_ == "jsonl"    ? Format::kJsonLines
                    : format_ == "legacy" ? Format::kLegacy
                                          : Format::kCsv;
  options_.encoding = encoding_named(encoding_);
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
  if (options.format == Format::kJsonLines && options.encoding.raw) {
    return "--encoding raw cannot be used with --format jsonl: JSON needs characters";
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

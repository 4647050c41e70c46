// varnok convert: archives to CSV (RFC 4180), JSON Lines or the legacy report.
// Each archive streams through fixed buffers, one entry at a time, so memory
// does not grow with the archive; several archives run on several threads.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "archive/archive.hpp"
#include "cli/cli.hpp"
#include "cli/output.hpp"
#include "cli/progress.hpp"
#include "news_export/news_export.hpp"
#include "report/text_field.hpp"

namespace varnok::cli {
namespace {

using platform::FileHandle;
using platform::Files;
using report::csv_forms;
using report::FieldForms;
using report::json_forms;
using report::kCsvGrowth;
using report::kFieldSlack;
using report::kJsonGrowth;
using report::kRawBytes;
using report::PiecedField;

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
                         std::string& error, std::atomic<std::uint64_t>* progress,
                         archive::Survey& survey) {
  const auto buffers = std::make_unique<char[]>(kInputBufferSize + kOutputBufferSize);
  char* const input_buffer = buffers.get();
  char* const output_buffer = input_buffer + kInputBufferSize;

  archive::Reader reader(files, in, input_buffer, kInputBufferSize, error,
                         "varnok: " + in_name + ": ");
  reader.count_progress(progress);
  reader.survey(&survey);
  archive::Writer writer(files, out, output_buffer, kOutputBufferSize, error,
                         "varnok: " + out_name + ": ");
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

  std::string error;
  bool complete;
  if (options.format == Format::kLegacy) {
    complete = write_legacy_report(files, in, output.handle(), "varnok: " + in_name + ": ",
                                   "varnok: " + out_name + ": ", error, progress, &survey);
  } else {
    complete = write_modern_report(files, in, in_name, output.handle(), out_name, options, error,
                                   progress, survey);
  }
  close_input();
  if (!complete) {
    error_line(error);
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

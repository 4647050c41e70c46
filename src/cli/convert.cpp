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

// Converts the archive open at `in` to CSV or JSON Lines at `out`.
bool write_modern_report(Files& files, FileHandle in, const std::string& in_name, FileHandle out,
                         const std::string& out_name, const ConvertOptions& options,
                         std::string& error, std::atomic<std::uint64_t>* progress) {
  const auto buffers = std::make_unique<char[]>(kInputBufferSize + kOutputBufferSize);
  char* const input_buffer = buffers.get();
  char* const output_buffer = input_buffer + kInputBufferSize;

  archive::Reader reader(files, in, input_buffer, kInputBufferSize, error,
                         "varnok: " + in_name + ": ");
  reader.count_progress(progress);
  archive::Writer writer(files, out, output_buffer, kOutputBufferSize, error,
                         "varnok: " + out_name + ": ");
  const bool csv = options.format == Format::kCsv;
  const FieldForms& forms = (csv ? kCsvForms : kJsonForms)[encoding_index(options.encoding)];

  if (csv && !writer.put("date,text\r\n", 11)) return false;
  std::uint16_t entry_count = 0;
  if (!reader.read_count(entry_count)) return false;
  for (std::uint32_t entry = 1; entry <= entry_count; ++entry) {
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
  return writer.flush();
}

struct Job {
  std::string archive;
  std::string output;  // empty: standard output
};

std::string shown_name(const std::string& archive) {
  return archive == kStandardInputName ? "standard input" : archive;
}

// One archive to its output; false after a failure, already reported.
bool convert_one(Files& files, const Job& job, const ConvertOptions& options,
                 std::atomic<std::uint64_t>* progress) {
  const bool from_standard_input = job.archive == kStandardInputName;
  const std::string in_name = shown_name(job.archive);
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

  OutputFile output(files);
  if (!job.output.empty() && !output.begin(job.output, reason)) {
    report_failure(job.output, reason);
    close_input();
    return false;
  }
  const FileHandle out = job.output.empty() ? platform::standard_output() : output.handle();
  const std::string out_name = job.output.empty() ? "standard output" : job.output;

  std::string error;
  bool complete;
  if (options.format == Format::kLegacy) {
    complete = write_legacy_report(files, in, out, "varnok: " + in_name + ": ",
                                   "varnok: " + out_name + ": ", error, progress);
  } else {
    complete = write_modern_report(files, in, in_name, out, out_name, options, error, progress);
  }
  close_input();
  if (!complete) {
    platform::write_error_line(error);
    output.abandon();
    return false;
  }
  if (!job.output.empty() && !output.commit(reason)) {
    report_failure(job.output, reason);
    return false;
  }
  return true;
}

// The archives' bytes together, for the percentage; 0 when one is unknown.
std::uint64_t total_size(const std::vector<Job>& jobs) {
  std::uint64_t total = 0;
  for (const Job& job : jobs) {
    if (job.archive == kStandardInputName) return 0;
    std::string reason;
    const FileHandle file = platform::open_existing_for_reading(job.archive.c_str(), reason);
    if (file == platform::kInvalidFile) continue;
    std::int64_t size = 0;
    if (platform::is_seekable(file) && platform::file_size(file, size, reason)) {
      total += static_cast<std::uint64_t>(size);
    }
    platform::system_files().close(file, reason);
  }
  return total;
}

}  // namespace

int convert_command(const ConvertOptions& options, Files& files) {
  const char* extension = options.format == Format::kJsonLines ? ".jsonl" : ".csv";
  std::vector<Job> jobs;
  for (const std::string& archive : options.archives) {
    Job job{archive, options.output};
    if (!options.out_directory.empty()) {
      job.output = options.out_directory + "/" + output_stem(archive) + extension;
    }
    jobs.push_back(std::move(job));
  }

  const bool shown = !options.quiet && platform::standard_error_is_terminal();
  Progress progress(shown ? total_size(jobs) : 0, shown);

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

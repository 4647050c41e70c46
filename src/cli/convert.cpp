// varnok convert: archives to CSV (RFC 4180), JSON Lines or the legacy report.
// Each archive streams through fixed buffers, one entry at a time, so memory
// does not grow with the archive; several archives run on several threads.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "archive/archive.hpp"
#include "cli/cli.hpp"
#include "cli/csv_text.hpp"
#include "cli/output.hpp"
#include "cli/progress.hpp"
#include "news_export/news_export.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varnok::cli {
namespace {

using code_page_tables::Utf8Form;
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
// (a JSON \u00XX escape) and the fields around them.
constexpr std::size_t kOutputBufferSize = 512 * 1024;
static_assert(kOutputBufferSize >= 6 * (archive::kLargestTextLength + 1) + 96);

// `raw`: every byte stands for itself.
constexpr std::array<Utf8Form, 256> raw_forms() {
  std::array<Utf8Form, 256> table{};
  for (std::size_t byte = 0; byte < 256; ++byte) {
    table[byte] = {1, {static_cast<char>(byte), 0, 0}};
  }
  return table;
}
constexpr std::array<Utf8Form, 256> kRawForms = raw_forms();

const std::array<Utf8Form, 256>& forms_of(const Encoding& encoding) {
  return encoding.raw ? kRawForms : utf8_forms(encoding.page);
}

// The same inside a CSV field, where a double quote is doubled.
constexpr CsvForms kRawCsvForms = csv_forms(kRawForms);
constexpr CsvForms kCp437CsvForms = csv_forms(code_page_tables::kCp437Utf8);
constexpr CsvForms kCp1252CsvForms = csv_forms(code_page_tables::kCp1252Utf8);
constexpr CsvForms kLatin1CsvForms = csv_forms(code_page_tables::kLatin1Utf8);

const CsvForms& csv_forms_of(const Encoding& encoding) {
  if (encoding.raw) return kRawCsvForms;
  switch (encoding.page) {
    case CodePage::kCp437:
      return kCp437CsvForms;
    case CodePage::kCp1252:
      return kCp1252CsvForms;
    case CodePage::kLatin1:
      break;
  }
  return kLatin1CsvForms;
}

// Puts one decoded text byte at `out` and returns the position after it.
inline char* put_decoded(const Utf8Form& form, char* out) {
  std::memcpy(out, form.bytes, sizeof form.bytes);
  return out + form.length;
}

// The number of bytes from `text` on, up to `size`, that go out unchanged in a
// JSON string: below 0x80 and not a quote, backslash or control character.
// Sixteen at a time with SSE2.
inline std::size_t plain_json_run(const unsigned char* text, std::size_t size) {
  std::size_t run = 0;
#if defined(__SSE2__)
  const __m128i quotes = _mm_set1_epi8('"');
  const __m128i backslashes = _mm_set1_epi8('\\');
  const __m128i below_blank = _mm_set1_epi8(0x20);
  while (size - run >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + run));
    // High bytes are negative as signed bytes, so "less than blank" finds
    // them as well as the controls.
    __m128i special = _mm_cmpeq_epi8(block, quotes);
    special = _mm_or_si128(special, _mm_cmpeq_epi8(block, backslashes));
    special = _mm_or_si128(special, _mm_cmplt_epi8(block, below_blank));
    const auto found = static_cast<unsigned>(_mm_movemask_epi8(special));
    if (found != 0) return run + static_cast<std::size_t>(std::countr_zero(found));
    run += 16;
  }
#endif
  for (; run < size; ++run) {
    const unsigned char byte = text[run];
    if (byte >= 0x80 || byte == '"' || byte < 0x20 || byte == '\\') break;
  }
  return run;
}

// The text of a JSON string: decoded, with quote, backslash and the control
// characters escaped.
char* put_json_text(const unsigned char* text, std::size_t size,
                    const std::array<Utf8Form, 256>& forms, char* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t k = 0;
  while (k < size) {
    const std::size_t run = plain_json_run(text + k, size - k);
    std::memcpy(out, text + k, run);
    out += run;
    k += run;
    if (k == size) break;
    const unsigned char byte = text[k++];
    if (byte >= 0x80) {
      out = put_decoded(forms[byte], out);
    } else {
      *out++ = '\\';
      switch (byte) {
        case '"':
        case '\\':
          *out++ = static_cast<char>(byte);
          break;
        case '\n':
          *out++ = 'n';
          break;
        case '\r':
          *out++ = 'r';
          break;
        case '\t':
          *out++ = 't';
          break;
        default:
          std::memcpy(out, "u00", 3);
          out += 3;
          *out++ = kHex[byte >> 4];
          *out++ = kHex[byte & 0xF];
      }
    }
  }
  return out;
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
  // The flattened text has room for a whole block stored by the scan.
  const std::size_t text_room = archive::kLargestTextLength + 16;
  const auto buffers = std::make_unique<char[]>(kInputBufferSize + text_room + kOutputBufferSize);
  char* const input_buffer = buffers.get();
  char* const flat = input_buffer + kInputBufferSize;
  char* const output_buffer = flat + text_room;

  archive::Reader reader(files, in, input_buffer, kInputBufferSize, error,
                         "varnok: " + in_name + ": ");
  reader.count_progress(progress);
  archive::Writer writer(files, out, output_buffer, kOutputBufferSize, error,
                         "varnok: " + out_name + ": ");
  const bool csv = options.format == Format::kCsv;
  const auto& forms = forms_of(options.encoding);
  const CsvForms& field_forms = csv_forms_of(options.encoding);

  if (csv && !writer.put("date,text\r\n", 11)) return false;
  std::uint16_t entry_count = 0;
  if (!reader.read_count(entry_count)) return false;
  for (std::uint32_t entry = 1; entry <= entry_count; ++entry) {
    archive::EntryHeader header;
    if (!reader.read_header(header)) return false;
    if (header.text_length == 0) continue;
    if (csv) {
      // Each text byte takes at most three bytes (UTF-8, or a doubled
      // quote); the date, the quotes and the line end take 16.
      char* const start = writer.reserve(3 * std::size_t{header.text_length} + 16 + kCsvTextSlack);
      if (start == nullptr) return false;
      char* line = start;
      write_iso_date(header.day_number, line);
      line += 10;
      *line++ = ',';
      *line++ = '"';
      // Straight from the read buffer, piece by piece.
      bool ended_in_carriage_return = false;
      for (std::size_t remaining = header.text_length; remaining > 0;) {
        const char* data;
        std::size_t count;
        if (!reader.next(remaining, data, count)) return false;
        remaining -= count;
        const auto* piece = reinterpret_cast<const unsigned char*>(data);
        if (ended_in_carriage_return) join_split_line_end(line, piece, count);
        ended_in_carriage_return = count > 0 && piece[count - 1] == '\r';
        line = put_csv_text(piece, count, field_forms, line);
      }
      std::memcpy(line, "\"\r\n", 3);
      writer.commit(static_cast<std::size_t>(line + 3 - start));
      continue;
    }
    // JSON Lines: flattened straight from the read buffer (a CR at the end of
    // one piece waits for the first byte of the next), then escaped.
    std::size_t size = 0;
    bool carriage_return_pending = false;
    for (std::size_t remaining = header.text_length; remaining > 0;) {
      const char* data;
      std::size_t count;
      if (!reader.next(remaining, data, count)) return false;
      remaining -= count;
      if (carriage_return_pending) {
        carriage_return_pending = false;
        if (*data == '\n') {
          flat[size++] = ' ';
          ++data;
          --count;
        } else {
          flat[size++] = '\r';
        }
      }
      size += archive::flatten(data, count, flat + size, carriage_return_pending);
    }
    if (carriage_return_pending) flat[size++] = '\r';
    const auto* const flat_text = reinterpret_cast<const unsigned char*>(flat);

    // Each text byte takes at most six bytes (\u00XX).
    char* const start = writer.reserve(6 * size + 96);
    if (start == nullptr) return false;
    char* line = start;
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
    line = put_json_text(flat_text, size, forms, line + sizeof kText - 1);
    std::memcpy(line, "\"}\n", 3);
    line += 3;
    writer.commit(static_cast<std::size_t>(line - start));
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

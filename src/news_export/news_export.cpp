// The conversion run. The archive is a 16-bit little-endian entry count, then
// per entry a six-byte header (day number, a field that is not interpreted,
// text length) and the text. It streams: fixed buffers for the archive and the
// report, one entry at a time, so memory does not grow with the archive.
#include "news_export/news_export.hpp"

#include <cstring>
#include <memory>

#include "archive/archive.hpp"
#include "calendar/calendar.hpp"

namespace varnok {
namespace {

// The size of each of the two buffers, the archive's and the report's. A build
// may set another (the fuzz build sets a few dozen bytes, so that its small
// inputs still cross many buffer ends and write many times).
#ifndef VARNOK_CONVERT_BUFFER_SIZE
#define VARNOK_CONVERT_BUFFER_SIZE (256 * 1024)
#endif
constexpr std::size_t kBufferSize = VARNOK_CONVERT_BUFFER_SIZE;
static_assert(kBufferSize > 0);

using platform::FileHandle;
using platform::Files;
using ArchiveReader = archive::Reader;
using ReportWriter = archive::Writer;
using archive::flatten;
using archive::little_endian;

std::string describe(const char* file, const char* what, const std::string& reason) {
  return std::string("VarnokGameNews: ") + file + ": " + what + ": " + reason;
}

// Copies `length` text bytes from the archive to the report, each CR LF pair
// becoming one blank. Pairs never overlap, and a pair may span two reads or
// two buffer flushes.
bool copy_flattened_text(ArchiveReader& archive, ReportWriter& report, std::size_t length) {
  bool carriage_return_pending = false;
  while (length > 0) {
    const char* data;
    std::size_t count;
    if (carriage_return_pending) {
      // A CR ended the previous piece: its follower decides what it becomes.
      if (!archive.next(1, data, count)) return false;
      --length;
      carriage_return_pending = *data == '\r';
      const bool pair = *data == '\n';
      if (!report.put(pair ? ' ' : '\r')) return false;
      if (!pair && !carriage_return_pending && !report.put(*data)) return false;
      continue;
    }
    std::size_t room_size;
    char* const room = report.room(length, room_size);
    if (room == nullptr) return false;
    if (!archive.next(room_size, data, count)) return false;
    length -= count;
    report.commit(flatten(data, count, room, carriage_return_pending));
  }
  return !carriage_return_pending || report.put('\r');
}

// Reads the entries and writes the report lines; false on a failure.
bool convert_entries(ArchiveReader& archive, ReportWriter& report) {
  static constexpr char kHeaderLine[] = "Date,Game News Entry\r\n";
  if (!report.put(kHeaderLine, sizeof kHeaderLine - 1)) return false;

  unsigned char count_bytes[2] = {0, 0};
  if (!archive.read(count_bytes, sizeof count_bytes)) return false;
  const std::int32_t last = static_cast<std::int32_t>(little_endian(count_bytes)) - 1;

  // Quote, ten characters of date, quote, comma, quote.
  char line_start[14] = {'"', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '"', ',', '"'};
  for (std::int32_t entry = 0; entry <= last; ++entry) {
    unsigned char header[6];
    if (!archive.read(header, sizeof header)) return false;
    const std::uint16_t text_length = little_endian(header + 4);
    // A flattened text is empty only when the text is: a pair leaves a blank.
    if (text_length == 0) continue;
    const std::int32_t day_number = little_endian(header);
    write_days_to_date(day_number - 1, line_start + 1);
    if (!report.put(line_start, sizeof line_start)) return false;
    if (!copy_flattened_text(archive, report, text_length)) return false;
    if (!report.put("\"\r\n", 3)) return false;
  }
  return true;
}

}  // namespace

bool write_legacy_report(Files& files, FileHandle archive, const std::string& archive_name,
                         FileHandle report, const std::string& report_name,
                         archive::Failure& failure, std::atomic<std::uint64_t>* progress,
                         archive::Survey* survey) {
  const auto buffers = std::make_unique<char[]>(2 * kBufferSize);
  ArchiveReader reader(files, archive, buffers.get(), kBufferSize, failure, archive_name);
  reader.count_progress(progress);
  reader.survey(survey);
  ReportWriter writer(files, report, buffers.get() + kBufferSize, kBufferSize, failure,
                      report_name);
  const bool complete =
      convert_entries(reader, writer) && (survey == nullptr || survey->finish(reader));
  return writer.flush() && complete;
}

std::int32_t CONVERTNEWS(Files& files, std::string& error) {
  std::string reason;
  // The archive: read and write access first, read-only as the second try
  // (the only one for a FIFO or a device). It is never written.
  FileHandle archive = files.open(kArchiveName, platform::OpenMode::kReadWrite, reason);
  if (archive == platform::kInvalidFile) {
    archive = files.open(kArchiveName, platform::OpenMode::kReadOnly, reason);
  }
  if (archive == platform::kInvalidFile) {
    error = describe(kArchiveName, "cannot open", reason);
    return 1;
  }

  // A report that is the archive under another name (a link to it) would
  // replace it: refused, both left as they are.
  platform::FileIdentity archive_identity;
  platform::FileIdentity report_identity;
  if (platform::identify(kArchiveName, archive_identity, reason) &&
      platform::identify(kReportName, report_identity, reason) &&
      archive_identity.kind == platform::FileKind::kRegular &&
      platform::same_file(archive_identity, report_identity)) {
    error = describe(kReportName, "refused", std::string("it is the archive ") + kArchiveName);
    files.close(archive, reason);
    return 1;
  }

  // The new report is written aside and put in place whole once complete: a
  // failed or interrupted run leaves the earlier report as it was. A report
  // that another process holds keeps its content. Where no file can be
  // created beside it, it is written in place, as it always was.
  platform::Replacement report;
  if (!files.begin_replace(kReportName, report, reason,
                           platform::WithoutTemporary::kWriteInPlace)) {
    error = describe(kReportName, "cannot open", reason);
    files.close(archive, reason);
    return 1;
  }

  archive::Failure failure;
  const bool complete =
      write_legacy_report(files, archive, kArchiveName, report.output, kReportName, failure);

  files.close(archive, reason);
  if (!complete) {
    // The archive is only read and the report only written.
    const bool reading = failure.file == kArchiveName;
    error =
        describe(failure.file.c_str(), reading ? "cannot read" : "cannot write", failure.reason);
    files.abandon_replace(report);
    return 1;
  }
  if (!files.commit_replace(report, reason)) {
    error = describe(kReportName, "cannot replace", reason);
    return 1;
  }
  return 0;
}

std::int32_t CONVERTNEWS() {
  std::string error;
  const std::int32_t result = CONVERTNEWS(platform::system_files(), error);
  if (result != 0) platform::write_error_line(error);
  return result;
}

}  // namespace varnok

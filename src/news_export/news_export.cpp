// The conversion run: the files opened and replaced here, the report itself
// written by report::write_report (the legacy format).
#include "news_export/news_export.hpp"

#include "report/report.hpp"

namespace varnok {
namespace {

using platform::FileHandle;
using platform::Files;

std::string describe(const char* file, const char* what, const std::string& reason) {
  return std::string("VarnokGameNews: ") + file + ": " + what + ": " + reason;
}

}  // namespace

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
  // created beside it, it is written in place.
  platform::Replacement replacement;
  if (!files.begin_replace(kReportName, replacement, reason,
                           platform::WithoutTemporary::kWriteInPlace)) {
    error = describe(kReportName, "cannot open", reason);
    files.close(archive, reason);
    return 1;
  }

  archive::Failure failure;
  const bool complete =
      report::write_report(report::Format::kLegacy, report::Encoding{}, files, archive,
                           kArchiveName, replacement.output, kReportName, failure);

  files.close(archive, reason);
  if (!complete) {
    // The archive is only read and the report only written.
    const bool reading = failure.kind == archive::Failure::Kind::kRead;
    error =
        describe(failure.file.c_str(), reading ? "cannot read" : "cannot write", failure.reason);
    files.abandon_replace(replacement);
    return 1;
  }
  if (!files.commit_replace(replacement, reason)) {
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

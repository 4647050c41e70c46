// File failures injected through the platform seam: none may be reported as
// success, lose the earlier report without need, or touch the archive.
#include <gtest/gtest.h>

#include <string>

#include "archive_builder.hpp"
#include "faulty_files.hpp"
#include "news_export/news_export.hpp"

namespace varnok::test {
namespace {

const std::string kArchive = build_archive({{39083, "abc"}, {39084, "def"}});
const std::string kReport = expected_report({{"01-01-2007", "abc"}, {"01-02-2007", "def"}});

struct Outcome {
  std::int32_t result;
  std::string error;
  std::string report;
};

Outcome convert_with(FaultyFiles& files, const std::string& archive = kArchive) {
  ScratchDirectory directory;
  write_file(directory / kArchiveName, archive);
  write_file(directory / kReportName, "earlier report");
  Outcome outcome;
  {
    const InDirectory inside(directory.path());
    outcome.result = CONVERTNEWS(files, outcome.error);
  }
  outcome.report = read_file(directory / kReportName);
  EXPECT_EQ(read_file(directory / kArchiveName), archive) << "the archive was changed";
  return outcome;
}

TEST(ConvertFailures, ReadOnlyArchiveIsTheSecondAttempt) {
  FaultyFiles files;
  files.failing_opens = {1};
  const Outcome outcome = convert_with(files);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.report, kReport);
  ASSERT_EQ(files.open_modes.size(), 3u);
  EXPECT_EQ(files.open_modes[0], platform::OpenMode::kReadWrite);
  EXPECT_EQ(files.open_modes[1], platform::OpenMode::kReadOnly);
  EXPECT_EQ(files.open_modes[2], platform::OpenMode::kWriteOnly);
}

TEST(ConvertFailures, AnArchiveThatCannotBeOpenedLeavesTheReportUntouched) {
  FaultyFiles files;
  files.failing_opens = {1, 2};
  const Outcome outcome = convert_with(files);
  EXPECT_EQ(outcome.result, 1);
  EXPECT_EQ(outcome.error,
            "VarnokGameNews: VARNOKGameNews.qrn: cannot open: injected open failure");
  EXPECT_EQ(outcome.report, "earlier report");
  EXPECT_EQ(files.opens, 2);
}

TEST(ConvertFailures, AReportThatCannotBeOpenedKeepsItsContent) {
  FaultyFiles files;
  files.failing_opens = {2};
  const Outcome outcome = convert_with(files);
  EXPECT_EQ(outcome.result, 1);
  EXPECT_EQ(outcome.error,
            "VarnokGameNews: VarnokGameNews.csv: cannot open: injected open failure");
  EXPECT_EQ(outcome.report, "earlier report");
}

TEST(ConvertFailures, AFailedWriteIsReported) {
  FaultyFiles files;
  files.failing_writes = {1};
  const Outcome outcome = convert_with(files);
  EXPECT_EQ(outcome.result, 1);
  EXPECT_EQ(outcome.error,
            "VarnokGameNews: VarnokGameNews.csv: cannot write: injected write failure");
  EXPECT_EQ(outcome.report, "");
}

TEST(ConvertFailures, AFailedWriteAfterOthersIsReported) {
  // Texts longer than the buffers make several writes; fail the middle and the last.
  const std::vector<NewsEntry> entries(20, NewsEntry{2, std::string(60000, 'a')});
  const std::string big = build_archive(entries);
  for (const int failing : {2, 3}) {
    FaultyFiles counting;
    convert_with(counting, big);
    ASSERT_GE(counting.writes, 3);
    for (const int call : {failing, counting.writes}) {
      FaultyFiles files;
      files.failing_writes = {call};
      const Outcome outcome = convert_with(files, big);
      EXPECT_EQ(outcome.result, 1) << "write " << call;
      EXPECT_NE(outcome.error, "");
      EXPECT_LT(outcome.report.size(), 22u + 20 * (60000 + 18)) << "write " << call;
    }
  }
}

TEST(ConvertFailures, AFailedReadIsReported) {
  // With one-byte reads the count, a header and a text each take their own calls.
  for (const int call : {1, 3, 9}) {
    FaultyFiles files;
    files.read_limit = 1;
    files.failing_reads = {call};
    const Outcome outcome = convert_with(files);
    EXPECT_EQ(outcome.result, 1) << "read " << call;
    EXPECT_EQ(outcome.error,
              "VarnokGameNews: VARNOKGameNews.qrn: cannot read: injected read failure");
  }
}

TEST(ConvertFailures, ShortReadsAreNotTheEndOfTheFile) {
  for (const std::size_t limit : {1u, 2u, 5u, 7u}) {
    FaultyFiles files;
    files.read_limit = limit;
    const Outcome outcome = convert_with(files);
    EXPECT_EQ(outcome.result, 0) << limit;
    EXPECT_EQ(outcome.report, kReport) << limit;
  }
}

}  // namespace
}  // namespace varnok::test

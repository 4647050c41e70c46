// File failures injected through the platform seam: none may be reported as
// success, lose the earlier report without need, or touch the archive.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archive_builder.hpp"
#include "faulty_files.hpp"
#include "file_state.hpp"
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
  backdate(directory / kArchiveName);
  const FileState archive_before = file_state(directory / kArchiveName);
  Outcome outcome;
  {
    const InDirectory inside(directory.path());
    outcome.result = CONVERTNEWS(files, outcome.error);
  }
  outcome.report = read_file(directory / kReportName);
  EXPECT_EQ(file_state(directory / kArchiveName), archive_before) << "the archive was changed";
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

// ------------------------------------------------------------ every injected failure

const std::string kArchiveError = "VarnokGameNews: VARNOKGameNews.qrn: ";
const std::string kReportError = "VarnokGameNews: VarnokGameNews.csv: ";

// Three small entries, read one byte per call: call k delivers archive byte
// k - 1, so the count is calls 1-2, the second entry's header calls 12-17 and
// its text calls 18-20.
const std::string kSmallArchive = build_archive({{39083, "abc"}, {39084, "def"}, {39085, "ghi"}});
const std::string kSmallReport =
    expected_report({{"01-01-2007", "abc"}, {"01-02-2007", "def"}, {"01-03-2007", "ghi"}});

// A report several times the writer's buffer, so that it takes several writes.
std::string large_archive() {
  std::vector<NewsEntry> entries{{39083, "first"}};
  for (int i = 0; i < 12; ++i)
    entries.push_back({39084, std::string(30000, 'x') + "\r\n" + std::string(29998, 'y')});
  entries.push_back({39085, "last"});
  return build_archive(entries);
}

// The calls of a run without failures.
struct CleanRun {
  std::string report;
  int reads = 0;
  int writes = 0;
  std::vector<std::size_t> write_sizes;
};

CleanRun clean_run(const std::string& archive, std::size_t read_limit) {
  FaultyFiles files;
  files.read_limit = read_limit;
  CleanRun clean;
  const Outcome outcome = convert_with(files, archive);
  EXPECT_EQ(outcome.result, 0);
  clean.report = outcome.report;
  clean.reads = files.reads;
  clean.writes = files.writes;
  clean.write_sizes = files.write_sizes;
  return clean;
}

// The report after the first `calls` writes of the clean run succeeded.
std::string after_writes(const CleanRun& clean, int calls) {
  std::size_t size = 0;
  for (int call = 0; call < calls; ++call)
    size += clean.write_sizes[static_cast<std::size_t>(call)];
  return clean.report.substr(0, size);
}

struct InjectedFailure {
  const char* name;
  bool large;  // the large archive, else the small one read a byte at a time
  std::function<void(FaultyFiles&, const CleanRun&)> inject;
  std::int32_t result;
  std::string error;
  // The report afterwards. When `whole` is false it may also hold more of the
  // clean report than this, as long as it is a beginning of it.
  std::function<std::string(const CleanRun&)> report;
  bool whole = true;
};

std::vector<InjectedFailure> injected_failures() {
  const auto earlier = [](const CleanRun&) { return std::string("earlier report"); };
  const auto complete = [](const CleanRun& clean) { return clean.report; };
  const auto header_line = [](const CleanRun&) { return expected_report({}); };
  const auto first_line = [](const CleanRun&) { return expected_report({{"01-01-2007", "abc"}}); };
  const auto first_and_part_of_second = [](const CleanRun&) {
    return expected_report({{"01-01-2007", "abc"}}) + "\"01-02-2007\",\"d";
  };
  return {
      {"every read is short: one byte", false, [](FaultyFiles&, const CleanRun&) {}, 0, "",
       [](const CleanRun&) { return kSmallReport; }},
      {"the read-write open of the archive fails, the read-only one succeeds", false,
       [](FaultyFiles& f, const CleanRun&) { f.failing_opens = {1}; }, 0, "", complete},
      {"both opens of the archive fail", false,
       [](FaultyFiles& f, const CleanRun&) {
         f.failing_opens = {1, 2};
       },
       1, kArchiveError + "cannot open: injected open failure", earlier},
      {"the report's open fails", false,
       [](FaultyFiles& f, const CleanRun&) { f.failing_opens = {2}; }, 1,
       kReportError + "cannot open: injected open failure", earlier},
      {"cutting the report to length 0 fails", false,
       [](FaultyFiles& f, const CleanRun&) { f.failing_truncates = {1}; }, 1,
       kReportError + "cannot open: injected truncate failure", earlier},
      {"the first write fails", true,
       [](FaultyFiles& f, const CleanRun&) { f.failing_writes = {1}; }, 1,
       kReportError + "cannot write: injected write failure",
       [](const CleanRun&) { return std::string(); }},
      {"a middle write fails", true,
       [](FaultyFiles& f, const CleanRun& clean) { f.failing_writes = {(clean.writes + 1) / 2}; },
       1, kReportError + "cannot write: injected write failure",
       [](const CleanRun& clean) { return after_writes(clean, (clean.writes + 1) / 2 - 1); }},
      {"the last write fails", true,
       [](FaultyFiles& f, const CleanRun& clean) { f.failing_writes = {clean.writes}; }, 1,
       kReportError + "cannot write: injected write failure",
       [](const CleanRun& clean) { return after_writes(clean, clean.writes - 1); }},
      {"reading the entry count fails", false,
       [](FaultyFiles& f, const CleanRun&) { f.failing_reads = {2}; }, 1,
       kArchiveError + "cannot read: injected read failure", header_line},
      {"reading an entry header fails", false,
       [](FaultyFiles& f, const CleanRun&) { f.failing_reads = {13}; }, 1,
       kArchiveError + "cannot read: injected read failure", first_line, false},
      {"reading an entry text fails", false,
       [](FaultyFiles& f, const CleanRun&) { f.failing_reads = {19}; }, 1,
       kArchiveError + "cannot read: injected read failure", first_and_part_of_second, false},
      {"the last read fails", false,
       [](FaultyFiles& f, const CleanRun& clean) { f.failing_reads = {clean.reads}; }, 1,
       kArchiveError + "cannot read: injected read failure",
       [](const CleanRun& clean) { return clean.report.substr(0, clean.report.size() - 4); },
       false},
      {"closing the report fails", false,
       [](FaultyFiles& f, const CleanRun&) { f.failing_closes = {2}; }, 1,
       kReportError + "cannot close: injected close failure", complete},
      // The archive was only read: a failed close cannot lose anything.
      {"closing the archive fails", false,
       [](FaultyFiles& f, const CleanRun&) { f.failing_closes = {1}; }, 0, "", complete},
  };
}

TEST(ConvertFailures, EveryInjectedFailureIsReportedAndLosesNothing) {
  const std::string large = large_archive();
  const CleanRun small_clean = clean_run(kSmallArchive, 1);
  const CleanRun large_clean = clean_run(large, 0);
  ASSERT_EQ(small_clean.report, kSmallReport);
  ASSERT_GE(large_clean.writes, 3) << "the large report should take several writes";
  for (const InjectedFailure& failure : injected_failures()) {
    SCOPED_TRACE(failure.name);
    const CleanRun& clean = failure.large ? large_clean : small_clean;
    FaultyFiles files;
    files.read_limit = failure.large ? 0 : 1;
    failure.inject(files, clean);
    const Outcome outcome = convert_with(files, failure.large ? large : kSmallArchive);
    EXPECT_EQ(outcome.result, failure.result);
    EXPECT_EQ(outcome.error, failure.error);
    const std::string expected = failure.report(clean);
    if (failure.whole) {
      EXPECT_TRUE(outcome.report == expected)
          << outcome.report.size() << " bytes instead of " << expected.size();
    } else {
      EXPECT_TRUE(outcome.report.starts_with(expected)) << "lost bytes read before the failure";
      EXPECT_TRUE(clean.report.starts_with(outcome.report)) << "bytes the clean run did not write";
      EXPECT_LT(outcome.report.size(), clean.report.size());
    }
  }
}

}  // namespace
}  // namespace varnok::test

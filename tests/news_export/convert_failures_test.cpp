// File failures injected through the platform seam: none may be reported as
// success, change the earlier report, leave a temporary file, or touch the
// archive.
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

struct Outcome {
  std::int32_t result;
  std::string error;
  std::string report;
};

// The run in a fresh directory holding the archive and an earlier report.
// Whatever the run did, the archive is unchanged and no other file is left.
Outcome convert_with(FaultyFiles& files, const std::string& archive) {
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
  EXPECT_EQ(file_names(directory.path()), (std::vector<std::string>{kArchiveName, kReportName}))
      << "a temporary file was left";
  return outcome;
}

const std::string kArchiveError = "VarnokGameNews: VARNOKGameNews.qrn: ";
const std::string kReportError = "VarnokGameNews: VarnokGameNews.csv: ";

// Three small entries, read one byte per call: call k delivers archive byte
// k - 1, so the count is calls 1-2, the first entry's header calls 3-8 and
// its text calls 9-11, the second entry's header calls 12-17 and its text
// calls 18-20.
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
};

CleanRun clean_run(const std::string& archive, std::size_t read_limit) {
  FaultyFiles files;
  files.read_limit = read_limit;
  const Outcome outcome = convert_with(files, archive);
  EXPECT_EQ(outcome.result, 0);
  return CleanRun{outcome.report, files.reads, files.writes};
}

struct InjectedFailure {
  const char* name;
  bool large;  // the large archive, else the small one read a byte at a time
  std::function<void(FaultyFiles&, const CleanRun&)> inject;
  // 0: the complete report is in place; 1: `error`, and the earlier report
  // is left byte for byte.
  std::int32_t result;
  std::string error;
  // Further checks of the calls the run made.
  std::function<void(const FaultyFiles&)> calls = [](const FaultyFiles&) {};
};

void fail_read(FaultyFiles& files, int call) {
  files.failing_reads = {call};
}

std::vector<InjectedFailure> injected_failures() {
  const std::string cannot_read = kArchiveError + "cannot read: injected read failure";
  const std::string cannot_write = kReportError + "cannot write: injected write failure";
  std::vector<InjectedFailure> failures = {
      {"every read is short: one byte", false, [](FaultyFiles&, const CleanRun&) {}, 0, ""},
      {"the read-write open of the archive fails, the read-only one succeeds", false,
       [](FaultyFiles& f, const CleanRun&) { f.failing_opens = {1}; }, 0, "",
       [](const FaultyFiles& f) {
         EXPECT_EQ(f.open_modes, (std::vector<platform::OpenMode>{platform::OpenMode::kReadWrite,
                                                                  platform::OpenMode::kReadOnly}));
         EXPECT_EQ(f.begin_replaces, 1);
       }},
      {"both opens of the archive fail", false,
       [](FaultyFiles& f, const CleanRun&) {
         f.failing_opens = {1, 2};
       },
       1, kArchiveError + "cannot open: injected open failure",
       [](const FaultyFiles& f) {
         EXPECT_EQ(f.opens, 2);
         EXPECT_EQ(f.begin_replaces, 0) << "the report is not touched";
       }},
      {"the report's replacement cannot begin", false,
       [](FaultyFiles& f, const CleanRun&) { f.failing_begin_replaces = {1}; }, 1,
       kReportError + "cannot open: injected begin_replace failure",
       [](const FaultyFiles& f) { EXPECT_EQ(f.writes, 0); }},
      {"the first write fails", true,
       [](FaultyFiles& f, const CleanRun&) { f.failing_writes = {1}; }, 1, cannot_write},
      {"a middle write fails", true,
       [](FaultyFiles& f, const CleanRun& clean) { f.failing_writes = {(clean.writes + 1) / 2}; },
       1, cannot_write},
      {"the last write fails", true,
       [](FaultyFiles& f, const CleanRun& clean) { f.failing_writes = {clean.writes}; }, 1,
       cannot_write},
      {"the first read fails", false, [](FaultyFiles& f, const CleanRun&) { fail_read(f, 1); }, 1,
       cannot_read},
      {"reading the entry count fails", false,
       [](FaultyFiles& f, const CleanRun&) { fail_read(f, 2); }, 1, cannot_read},
      {"reading the first entry's text fails", false,
       [](FaultyFiles& f, const CleanRun&) { fail_read(f, 9); }, 1, cannot_read},
      {"reading an entry header fails", false,
       [](FaultyFiles& f, const CleanRun&) { fail_read(f, 13); }, 1, cannot_read},
      {"reading an entry text fails", false,
       [](FaultyFiles& f, const CleanRun&) { fail_read(f, 19); }, 1, cannot_read},
      {"the last read fails", false,
       [](FaultyFiles& f, const CleanRun& clean) { fail_read(f, clean.reads); }, 1, cannot_read},
      // What was converted before the failed read is still written out: when
      // that write fails too, the line tells the first failure.
      {"reading an entry text fails, then the write of what came before", false,
       [](FaultyFiles& f, const CleanRun&) {
         fail_read(f, 19);
         f.failing_writes = {1};
       },
       1, cannot_read, [](const FaultyFiles& f) { EXPECT_EQ(f.writes, 1); }},
      {"putting the new report in place fails", false,
       [](FaultyFiles& f, const CleanRun&) { f.failing_commit_replaces = {1}; }, 1,
       kReportError + "cannot replace: injected commit_replace failure"},
      // The archive was only read: a failed close cannot lose anything.
      {"closing the archive fails", false,
       [](FaultyFiles& f, const CleanRun&) { f.failing_closes = {1}; }, 0, ""},
  };
  // Short reads are not the end of the file: numbers and texts arrive in pieces.
  for (const std::size_t limit : {2u, 5u, 7u}) {
    failures.push_back({"every read is short", false,
                        [limit](FaultyFiles& f, const CleanRun&) { f.read_limit = limit; }, 0, ""});
  }
  return failures;
}

TEST(ConvertFailures, EveryInjectedFailureIsReportedAndLeavesTheEarlierReport) {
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
    SCOPED_TRACE("read limit " + std::to_string(files.read_limit));
    const Outcome outcome = convert_with(files, failure.large ? large : kSmallArchive);
    EXPECT_EQ(outcome.result, failure.result);
    EXPECT_EQ(outcome.error, failure.error);
    const std::string expected = failure.result == 0 ? clean.report : "earlier report";
    EXPECT_TRUE(outcome.report == expected)
        << outcome.report.size() << " bytes instead of " << expected.size();
    // A replacement that began ends once: committed, or abandoned (a failed
    // commit gives up underneath).
    const bool begun = files.begin_replaces == 1 && files.failing_begin_replaces.empty();
    EXPECT_EQ(files.commit_replaces + files.abandon_replaces, begun ? 1 : 0);
    const bool abandoned = begun && failure.result == 1 && files.failing_commit_replaces.empty();
    EXPECT_EQ(files.abandon_replaces, abandoned ? 1 : 0);
    failure.calls(files);
  }
}

}  // namespace
}  // namespace varnok::test

// The conversion run on arbitrary archive bytes, entirely in memory. Every
// input must give exit code 0 and exactly the report that the archive layout
// calls for, leave the archive as it was and no file open. Then the same run
// again with one file operation failing, chosen from the input: the failure
// must be reported (exit code 1 and its description), and the earlier report
// must be left as it was, with no temporary file beside it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "faulty_files.hpp"
#include "fuzz_check.hpp"
#include "memory_files.hpp"
#include "news_export/news_export.hpp"
#include "report_model.hpp"

namespace varnok::fuzz {
namespace {

const std::string kEarlierReport = "earlier report";

std::uint64_t fingerprint(const std::string& bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 1099511628211ull;
  }
  return hash;
}

struct Run {
  std::int32_t result = 0;
  std::string error;
  std::string report;
};

Run convert(const std::string& archive, test::FaultyFiles& files, test::MemoryFiles& memory) {
  memory.contents[kArchiveName] = archive;
  memory.contents[kReportName] = kEarlierReport;
  Run run;
  run.result = CONVERTNEWS(files, run.error);
  run.report = memory.contents[kReportName];
  require(memory.contents[kArchiveName] == archive, "the archive is left as it was");
  require(memory.open_count() == 0, "no file stays open");
  require(memory.contents.size() == 2, "no temporary file stays");
  return run;
}

void check_clean_run(const std::string& archive, const Run& run, const std::string& expected) {
  require(run.result == 0, "a run without failures exits with 0", run.error);
  require(run.error.empty(), "a run without failures reports nothing", run.error);
  const std::string problem =
      test::report_structure_problem(run.report, test::model_line_count(archive));
  require(problem.empty(), "the report is the header line and one line per non-empty entry",
          problem);
  require(run.report == expected, "the report holds exactly the archive's entries");
}

void check_failed_run(const Run& run, const std::string& expected_error) {
  require(run.result == 1, "a failure gives exit code 1");
  require(run.error == expected_error, "the failure is described", run.error);
  require(run.report == kEarlierReport, "a failed run leaves the earlier report");
}

// One failure, chosen from `choice`, among the calls that the clean run made.
void check_one_failure(const std::string& archive, const std::string& expected,
                       const test::FaultyFiles& clean, std::uint64_t choice) {
  test::MemoryFiles memory;
  test::FaultyFiles files(memory);
  files.read_limit = clean.read_limit;
  const std::string archive_name = std::string("VarnokGameNews: ") + kArchiveName;
  const std::string report_name = std::string("VarnokGameNews: ") + kReportName;
  const int pick = static_cast<int>((choice >> 8) % 0x7fffffff);
  switch (choice % 7) {
    case 0: {  // the read-write open of the archive: the read-only one takes over
      files.failing_opens = {1};
      const Run run = convert(archive, files, memory);
      check_clean_run(archive, run, expected);
      break;
    }
    case 1: {  // both opens of the archive
      files.failing_opens = {1, 2};
      const Run run = convert(archive, files, memory);
      check_failed_run(run, archive_name + ": cannot open: injected open failure");
      break;
    }
    case 2: {  // the start of the report's replacement
      files.failing_begin_replaces = {1};
      const Run run = convert(archive, files, memory);
      check_failed_run(run, report_name + ": cannot open: injected begin_replace failure");
      break;
    }
    case 3:
    case 4: {  // one read
      const int call = 1 + pick % clean.reads;
      files.failing_reads = {call};
      const Run run = convert(archive, files, memory);
      check_failed_run(run, archive_name + ": cannot read: injected read failure");
      break;
    }
    case 5: {  // one write
      const int call = 1 + pick % clean.writes;
      files.failing_writes = {call};
      const Run run = convert(archive, files, memory);
      check_failed_run(run, report_name + ": cannot write: injected write failure");
      break;
    }
    default: {  // closing the archive, which was only read, or putting the report in place
      if (pick % 2 == 0) {
        files.failing_closes = {1};
        check_clean_run(archive, convert(archive, files, memory), expected);
      } else {
        files.failing_commit_replaces = {1};
        const Run run = convert(archive, files, memory);
        check_failed_run(run, report_name + ": cannot replace: injected commit_replace failure");
      }
      break;
    }
  }
}

}  // namespace
}  // namespace varnok::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnok;
  const std::string archive(reinterpret_cast<const char*>(data), size);
  const std::string expected = test::model_report(archive);
  const std::uint64_t choice = fuzz::fingerprint(archive);

  // Short reads now and then, so that numbers and texts arrive in pieces.
  test::MemoryFiles memory;
  test::FaultyFiles clean(memory);
  clean.read_limit = choice % 3 == 0 ? 1 + (choice >> 40) % 16 : 0;
  fuzz::check_clean_run(archive, fuzz::convert(archive, clean, memory), expected);

  fuzz::check_one_failure(archive, expected, clean, choice >> 2);
  return 0;
}

// Every kind of file call failed in every command, on files in memory: one
// table of (call × command) → exit code, the one line on standard error, and
// what the output holds afterwards. Whatever fails, an earlier output stays
// byte for byte, an output written straight through (a FIFO, standard output)
// holds only what was written before the failure, no temporary or scratch
// file is left, nothing stays open, the input is not changed, and no write
// comes after a failed write on the same file.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive_builder.hpp"
#include "cli/build.hpp"
#include "cli/check.hpp"
#include "cli/convert.hpp"
#include "faulty_files.hpp"
#include "memory_files.hpp"
#include "news_export/news_export.hpp"
#include "report/report.hpp"

namespace varnok::test {
namespace {

enum class Command {
  kVarnokGameNews,         // VARNOKGameNews.qrn to VarnokGameNews.csv
  kConvertToFile,          // varnok convert news.qrn -o news.csv
  kConvertStraight,        // varnok convert news.qrn -o fifo (not a regular file)
  kCheck,                  // varnok check news.qrn (to standard output)
  kBuild,                  // varnok build news.csv -o news.qrn
  kBuildToStandardOutput,  // varnok build news.csv -o - (through a scratch file)
};

const char* command_name(Command command) {
  switch (command) {
    case Command::kVarnokGameNews:
      return "VarnokGameNews";
    case Command::kConvertToFile:
      return "convert to a file";
    case Command::kConvertStraight:
      return "convert straight through";
    case Command::kCheck:
      return "check";
    case Command::kBuild:
      return "build";
    case Command::kBuildToStandardOutput:
      return "build to standard output";
  }
  return "";
}

enum class Call { kOpen, kBeginReplace, kSize, kRead, kWrite, kRename, kClose };

// Which call of its kind fails: counted from 1, or the middle or last one of
// a run without failures.
constexpr int kMiddle = -1;
constexpr int kLast = -2;

// What the output holds after the run.
enum class Left {
  kComplete,  // the whole output of a run without failures
  kEarlier,   // a file: its earlier content; straight through: nothing
  kPrefix,    // straight through: a part of the whole output, from its start
};

struct Cell {
  Command command;
  Call call;
  int nth;
  int exit_code;
  std::string line;  // on standard error; "" for none
  Left left;
};

// The files of each command, and its input and output names.
struct CommandFiles {
  std::string input;
  std::string output;  // a name in MemoryFiles::contents
  bool straight;       // the output is written straight through
};

const std::string kEarlierOutput = "earlier output";

// A few hundred KiB of text: the report and the archive take several writes.
std::vector<NewsEntry> entries() {
  std::vector<NewsEntry> list;
  for (std::uint16_t k = 0; k < 24; ++k) {
    list.push_back({static_cast<std::uint16_t>(39083 + k),
                    "entry " + std::to_string(k) + " " +
                        std::string(std::size_t{10000} + std::size_t{997} * k, 'x')});
  }
  return list;
}

std::string archive_bytes() {
  static const std::string bytes = build_archive(entries());
  return bytes;
}

std::string csv_bytes() {
  std::string csv = "date,text\r\n";
  for (const NewsEntry& entry : entries()) {
    char date[10];
    calendar_text::write_iso_date(entry.day_number, date);
    csv += std::string(date, sizeof date) + ",\"" + entry.text + "\"\r\n";
  }
  return csv;
}

CommandFiles setup_of(Command command) {
  switch (command) {
    case Command::kVarnokGameNews:
      return {kArchiveName, kReportName, false};
    case Command::kConvertToFile:
      return {"news.qrn", "news.csv", false};
    case Command::kConvertStraight:
      return {"news.qrn", "fifo", true};
    case Command::kCheck:
      return {"news.qrn", MemoryFiles::kStandardOutput, true};
    case Command::kBuild:
      return {"news.csv", "news.qrn", false};
    case Command::kBuildToStandardOutput:
      return {"news.csv", MemoryFiles::kStandardOutput, true};
  }
  return {};
}

struct Outcome {
  int exit_code = -1;
  std::string errors;
  std::string output;
};

Outcome run(Command command, MemoryFiles& memory, FaultyFiles& files) {
  const CommandFiles setup = setup_of(command);
  const bool building = command == Command::kBuild || command == Command::kBuildToStandardOutput;
  memory.contents[setup.input] = building ? csv_bytes() : archive_bytes();
  if (setup.straight) {
    memory.straight.insert(setup.output);
  } else {
    memory.contents[setup.output] = kEarlierOutput;
  }
  Outcome outcome;
  testing::internal::CaptureStderr();
  switch (command) {
    case Command::kVarnokGameNews: {
      std::string error;
      outcome.exit_code = CONVERTNEWS(files, error);
      if (!error.empty()) outcome.errors = error + "\n";
      break;
    }
    case Command::kConvertToFile:
    case Command::kConvertStraight: {
      cli::ConvertOptions options;
      options.archives = {setup.input};
      options.output = setup.output;
      options.quiet = true;
      outcome.exit_code = cli::convert_command(options, files);
      break;
    }
    case Command::kCheck: {
      cli::CheckOptions options;
      options.archives = {setup.input};
      outcome.exit_code = cli::check_command(options, files);
      break;
    }
    case Command::kBuild:
    case Command::kBuildToStandardOutput: {
      cli::BuildOptions options;
      options.input = setup.input;
      options.output = command == Command::kBuild ? setup.output : "-";
      outcome.exit_code = cli::build_command(options, files);
      break;
    }
  }
  outcome.errors += testing::internal::GetCapturedStderr();
  // The line end as the capture reads it (CR LF on Windows).
  for (std::size_t cr; (cr = outcome.errors.find("\r\n")) != std::string::npos;) {
    outcome.errors.erase(cr, 1);
  }
  const auto found = memory.contents.find(setup.output);
  if (found != memory.contents.end()) outcome.output = found->second;
  return outcome;
}

// The calls of a run without failures, and its output. Only the counts of
// `counts` are read afterwards: the files it went to are gone.
struct CleanRun {
  Outcome outcome;
  FaultyFiles counts;
};

std::map<Command, CleanRun>& clean_runs() {
  static std::map<Command, CleanRun> runs;
  return runs;
}

const CleanRun& clean(Command command) {
  auto& runs = clean_runs();
  auto found = runs.find(command);
  if (found == runs.end()) {
    MemoryFiles memory;
    CleanRun run_without_failures{Outcome{}, FaultyFiles(memory)};
    run_without_failures.outcome = run(command, memory, run_without_failures.counts);
    found = runs.emplace(command, run_without_failures).first;
  }
  return found->second;
}

int calls_of(const FaultyFiles& files, Call call) {
  switch (call) {
    case Call::kOpen:
      return files.opens;
    case Call::kBeginReplace:
      return files.begin_replaces;
    case Call::kSize:
      return files.sizes;
    case Call::kRead:
      return files.reads;
    case Call::kWrite:
      return files.writes;
    case Call::kRename:
      return files.commit_replaces;
    case Call::kClose:
      return files.closes;
  }
  return 0;
}

std::set<int>& failing(FaultyFiles& files, Call call) {
  switch (call) {
    case Call::kOpen:
      return files.failing_opens;
    case Call::kBeginReplace:
      return files.failing_begin_replaces;
    case Call::kSize:
      return files.failing_sizes;
    case Call::kRead:
      return files.failing_reads;
    case Call::kWrite:
      return files.failing_writes;
    case Call::kRename:
      return files.failing_commit_replaces;
    case Call::kClose:
      break;
  }
  return files.failing_closes;
}

// The table. Columns are the calls (open: an input's or a scratch file's open,
// and the output's, which begins its replacement), rows the commands.
std::vector<Cell> cells() {
  using C = Command;
  const std::string converter = "VarnokGameNews: ";
  const std::string archive = converter + kArchiveName + ": ";
  const std::string report = converter + kReportName + ": ";
  return {
      // VarnokGameNews. Size: cannot happen, the archive is read as a stream
      // to what its count asks (checked below).
      {C::kVarnokGameNews, Call::kOpen, 1, 1, archive + "cannot open: injected open failure",
       Left::kEarlier},
      {C::kVarnokGameNews, Call::kBeginReplace, 1, 1,
       report + "cannot open: injected begin_replace failure", Left::kEarlier},
      {C::kVarnokGameNews, Call::kRead, 1, 1, archive + "cannot read: injected read failure",
       Left::kEarlier},
      {C::kVarnokGameNews, Call::kRead, kLast, 1, archive + "cannot read: injected read failure",
       Left::kEarlier},
      {C::kVarnokGameNews, Call::kWrite, kMiddle, 1,
       report + "cannot write: injected write failure", Left::kEarlier},
      {C::kVarnokGameNews, Call::kRename, 1, 1,
       report + "cannot replace: injected commit_replace failure", Left::kEarlier},
      // The archive was only read: its failed close loses nothing.
      {C::kVarnokGameNews, Call::kClose, 1, 0, "", Left::kComplete},

      // varnok convert to a file.
      {C::kConvertToFile, Call::kOpen, 1, 1, "varnok: news.qrn: injected open failure",
       Left::kEarlier},
      {C::kConvertToFile, Call::kBeginReplace, 1, 1,
       "varnok: news.csv: injected begin_replace failure", Left::kEarlier},
      // A size the system does not tell: the archive is read as a stream.
      {C::kConvertToFile, Call::kSize, 1, 0, "", Left::kComplete},
      {C::kConvertToFile, Call::kRead, 1, 1, "varnok: news.qrn: injected read failure",
       Left::kEarlier},
      {C::kConvertToFile, Call::kRead, kLast, 1, "varnok: news.qrn: injected read failure",
       Left::kEarlier},
      {C::kConvertToFile, Call::kWrite, 1, 1, "varnok: news.csv: injected write failure",
       Left::kEarlier},
      {C::kConvertToFile, Call::kWrite, kMiddle, 1, "varnok: news.csv: injected write failure",
       Left::kEarlier},
      {C::kConvertToFile, Call::kRename, 1, 1, "varnok: news.csv: injected commit_replace failure",
       Left::kEarlier},
      {C::kConvertToFile, Call::kClose, 1, 0, "", Left::kComplete},

      // varnok convert straight through. Rename: cannot happen, nothing is
      // put in place (checked below); the output's commit is its close.
      {C::kConvertStraight, Call::kOpen, 1, 1, "varnok: news.qrn: injected open failure",
       Left::kEarlier},
      {C::kConvertStraight, Call::kBeginReplace, 1, 1,
       "varnok: fifo: injected begin_replace failure", Left::kEarlier},
      {C::kConvertStraight, Call::kSize, 1, 0, "", Left::kComplete},
      {C::kConvertStraight, Call::kRead, 1, 1, "varnok: news.qrn: injected read failure",
       Left::kEarlier},
      // What was converted before the failed read is written all the same.
      {C::kConvertStraight, Call::kRead, kLast, 1, "varnok: news.qrn: injected read failure",
       Left::kPrefix},
      {C::kConvertStraight, Call::kWrite, 1, 1, "varnok: fifo: injected write failure",
       Left::kEarlier},
      {C::kConvertStraight, Call::kWrite, kMiddle, 1, "varnok: fifo: injected write failure",
       Left::kPrefix},
      {C::kConvertStraight, Call::kClose, 1, 0, "", Left::kComplete},
      {C::kConvertStraight, Call::kClose, 2, 1, "varnok: fifo: injected close failure",
       Left::kComplete},

      // varnok check. Open of the output and rename: cannot happen, the
      // report goes to standard output, which is neither opened nor renamed.
      {C::kCheck, Call::kOpen, 1, 1, "varnok: news.qrn: injected open failure", Left::kEarlier},
      {C::kCheck, Call::kSize, 1, 0, "", Left::kComplete},
      {C::kCheck, Call::kRead, 1, 1, "varnok: news.qrn: injected read failure", Left::kEarlier},
      {C::kCheck, Call::kRead, kLast, 1, "varnok: news.qrn: injected read failure", Left::kEarlier},
      {C::kCheck, Call::kWrite, 1, 1, "varnok: standard output: injected write failure",
       Left::kEarlier},
      {C::kCheck, Call::kClose, 1, 0, "", Left::kComplete},

      // varnok build. Size: cannot happen, the CSV is read as a stream.
      {C::kBuild, Call::kOpen, 1, 1, "varnok: news.csv: injected open failure", Left::kEarlier},
      {C::kBuild, Call::kBeginReplace, 1, 1, "varnok: news.qrn: injected begin_replace failure",
       Left::kEarlier},
      {C::kBuild, Call::kRead, 1, 1, "varnok: news.csv: injected read failure", Left::kEarlier},
      {C::kBuild, Call::kRead, kMiddle, 1, "varnok: news.csv: injected read failure",
       Left::kEarlier},
      {C::kBuild, Call::kWrite, kMiddle, 1, "varnok: news.qrn: injected write failure",
       Left::kEarlier},
      // The count, written in front at the end.
      {C::kBuild, Call::kWrite, kLast, 1, "varnok: news.qrn: injected write failure",
       Left::kEarlier},
      {C::kBuild, Call::kRename, 1, 1, "varnok: news.qrn: injected commit_replace failure",
       Left::kEarlier},
      {C::kBuild, Call::kClose, 1, 0, "", Left::kComplete},

      // varnok build to standard output: the archive waits in a scratch file
      // (the second open) and standard output gets it whole or not at all.
      // Rename: cannot happen.
      {C::kBuildToStandardOutput, Call::kOpen, 2, 1,
       "varnok: standard output: cannot make a scratch file in " + platform::scratch_folder() +
           ": injected open failure",
       Left::kEarlier},
      {C::kBuildToStandardOutput, Call::kRead, kMiddle, 1,
       "varnok: news.csv: injected read failure", Left::kEarlier},
      {C::kBuildToStandardOutput, Call::kWrite, kMiddle, 1,
       "varnok: standard output: injected write failure", Left::kEarlier},
      // The copy from the scratch file to standard output: what was copied
      // before stays there.
      {C::kBuildToStandardOutput, Call::kWrite, kLast, 1,
       "varnok: standard output: injected write failure", Left::kPrefix},
      {C::kBuildToStandardOutput, Call::kClose, 1, 0, "", Left::kComplete},
  };
}

TEST(FileFaults, TheCellsThatCannotHappenMakeNoSuchCall) {
  EXPECT_EQ(clean(Command::kVarnokGameNews).counts.sizes, 0);
  EXPECT_EQ(clean(Command::kBuild).counts.sizes, 0);
  EXPECT_EQ(clean(Command::kBuildToStandardOutput).counts.sizes, 0);
  for (const Command command :
       {Command::kConvertStraight, Command::kCheck, Command::kBuildToStandardOutput}) {
    EXPECT_EQ(clean(command).counts.commit_replaces, 0) << command_name(command);
  }
  EXPECT_EQ(clean(Command::kCheck).counts.begin_replaces, 0);
  EXPECT_EQ(clean(Command::kCheck).counts.opens, 1);
}

TEST(FileFaults, EveryFailedCallOfEveryCommandIsOneLineAndLeavesNothingBehind) {
  for (const Command command :
       {Command::kVarnokGameNews, Command::kConvertToFile, Command::kConvertStraight,
        Command::kCheck, Command::kBuild, Command::kBuildToStandardOutput}) {
    const CleanRun& run_without_failures = clean(command);
    ASSERT_EQ(run_without_failures.outcome.exit_code, 0) << command_name(command);
    ASSERT_EQ(run_without_failures.outcome.errors, "") << command_name(command);
    ASSERT_FALSE(run_without_failures.outcome.output.empty()) << command_name(command);
  }
  // The middle and last calls differ from the first where the table asks.
  ASSERT_GE(clean(Command::kConvertStraight).counts.writes, 3);
  ASSERT_GE(clean(Command::kBuild).counts.writes, 3);
  // The last read of the archive is not the size check's (reads 1 and 2).
  ASSERT_GE(clean(Command::kConvertStraight).counts.reads, 4);

  for (const Cell& cell : cells()) {
    const CleanRun& run_without_failures = clean(cell.command);
    const int calls = calls_of(run_without_failures.counts, cell.call);
    const int nth = cell.nth == kMiddle ? (calls + 1) / 2 : cell.nth == kLast ? calls : cell.nth;
    SCOPED_TRACE(std::string(command_name(cell.command)) + ", call kind " +
                 std::to_string(static_cast<int>(cell.call)) + " number " + std::to_string(nth) +
                 " of " + std::to_string(calls));
    ASSERT_LE(nth, calls) << "the run makes no such call";
    const CommandFiles setup = setup_of(cell.command);
    MemoryFiles memory;
    FaultyFiles files(memory);
    failing(files, cell.call).insert(nth);
    // The converter opens its archive read-write first, then read-only: both fail.
    if (cell.command == Command::kVarnokGameNews && cell.call == Call::kOpen) {
      files.failing_opens = {1, 2};
    }
    const Outcome outcome = run(cell.command, memory, files);

    EXPECT_EQ(outcome.exit_code, cell.exit_code);
    EXPECT_EQ(outcome.errors, cell.line.empty() ? "" : cell.line + "\n");
    const std::string& complete = run_without_failures.outcome.output;
    switch (cell.left) {
      case Left::kComplete:
        EXPECT_TRUE(outcome.output == complete) << outcome.output.size() << " bytes";
        break;
      case Left::kEarlier:
        EXPECT_TRUE(outcome.output == (setup.straight ? "" : kEarlierOutput))
            << outcome.output.size() << " bytes";
        break;
      case Left::kPrefix:
        EXPECT_TRUE(!outcome.output.empty() && outcome.output.size() < complete.size() &&
                    complete.compare(0, outcome.output.size(), outcome.output) == 0)
            << outcome.output.size() << " bytes of " << complete.size();
        break;
    }
    EXPECT_EQ(files.writes_after_failed_write, 0) << "a write after a failed write";
    EXPECT_EQ(memory.open_count(), 0u) << "a file stays open";
    const bool building =
        cell.command == Command::kBuild || cell.command == Command::kBuildToStandardOutput;
    EXPECT_TRUE(memory.contents[setup.input] == (building ? csv_bytes() : archive_bytes()))
        << "the input was changed";
    for (const auto& [name, bytes] : memory.contents) {
      EXPECT_TRUE(name == setup.input || name == setup.output) << "left behind: " << name;
    }
  }
}

}  // namespace
}  // namespace varnok::test

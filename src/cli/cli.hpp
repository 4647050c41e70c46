// The varnok command line: news archives converted to CSV, JSON Lines or the
// legacy report, checked, and built from CSV, and the date library's
// operations. varnok_main parses the arguments (CLI11) and runs a command;
// the commands themselves are plain functions over parsed options, so tests
// can run them on files with injected faults.
//
//   varnok convert news.qrn -o news.csv
//   varnok convert *.qrn --out-dir reports --format jsonl -j 4
//   varnok check news.qrn --json
//   varnok build news.csv -o news.qrn --encoding cp1252
//   varnok date add 12-25-2008 7
//   varnok date weekday 2024-02-29
//
// Exit codes: 0 success, 1 a file or data failure (one line on standard
// error, "varnok: FILE: reason"), 2 a usage error. Every line on standard
// error goes through error_line, which first clears the progress line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.hpp"
#include "code_pages/code_pages.hpp"
#include "platform/platform.hpp"
#include "report/report.hpp"

namespace CLI {
class App;
}  // namespace CLI

namespace varnok::cli {

inline constexpr int kSuccess = 0;
inline constexpr int kFailure = 1;
inline constexpr int kUsageError = 2;

// The name that stands for standard input (archives, CSV) on the command
// line, and for standard output as an output (-o -).
inline constexpr char kStandardInputName[] = "-";
inline constexpr char kStandardOutputName[] = "-";

// The report formats and the texts' encodings (report/report.hpp).
using report::Encoding;
using report::Format;

struct ConvertOptions {
  std::vector<std::string> archives;
  std::string output;         // -o FILE; empty or "-": standard output (or out_directory)
  std::string out_directory;  // --out-dir DIR; empty: not given; made when missing
  Format format = Format::kCsv;
  Encoding encoding;
  std::int32_t jobs = 1;
  bool quiet = false;
  // A damaged archive is a failure: its output is neither written nor
  // replaced. Without it a damaged archive is converted as the legacy rules
  // read it, with a warning.
  bool strict = false;
};

struct CheckOptions {
  std::vector<std::string> archives;
  bool json = false;
};

struct BuildOptions {
  std::string csv = kStandardInputName;
  std::string output;  // "-": standard output
  Encoding encoding;
};

// The commands, on `files` (the system's, or a test's). Each returns the exit
// code and has written its failures to standard error; `options` are already
// checked for usage errors by varnok_main.
int convert_command(const ConvertOptions& options, platform::Files& files);
int check_command(const CheckOptions& options, platform::Files& files);
int build_command(const BuildOptions& options, platform::Files& files);

// `varnok date OPERATION ...`: the operation and its arguments as typed.
//
// The command line reads dates more strictly than the library it runs: a
// date is mm-dd-yyyy or ISO yyyy-mm-dd, exactly two digits of month and day
// and four of year, "-" between them, naming a real day from 01-01-1900 to
// 12-31-9999. Edge choice: "2/9/08", "2-9-2008", "" (the library's today)
// and anything else are not dates here, and `date valid` says no to them;
// the other operations refuse them with "varnok: date: 'TEXT' is not a
// date", exit code 1. A date is printed in the form it was given (ISO in,
// ISO out). DAYS is decimal digits with an optional sign, within 32 bits
// ("+7", "-3", "007"; not "0x10", "1e3", " 7", "+"); anything else is a usage
// error, caught while parsing. `add` refuses a result outside 01-01-1900 to
// 12-31-9999 (exit code 1).
enum class DateOperation { kNone, kAdd, kDiff, kWeekday, kFormat, kValid };

struct DateOptions {
  DateOperation operation = DateOperation::kNone;
  std::string date;        // DATE; FIRST for diff
  std::string other_date;  // diff's SECOND
  std::string days;        // add's DAYS, already checked as a day count
  std::string mask;        // format's MASK
};

// Registers `date` and its five operations on `app`; parsing fills `options`,
// which must outlive the parse. Returns the `date` command: when it was
// parsed, date_command runs it.
CLI::App* add_date_command(CLI::App& app, DateOptions& options);
int date_command(const DateOptions& options, platform::Files& files);

// The whole program: parses `argv` and runs the command.
int varnok_main(int argc, const char* const* argv);

// ---------------------------------------------------------------- shared pieces

// The archive name without directories and without its extension:
// "data/news.qrn" gives "news", "a.b.qrn" gives "a.b", "news" gives "news".
std::string output_stem(const std::string& archive);

// The file that convert writes for `archive`: DIR/NAME.csv (or .jsonl) with
// --out-dir, else -o's name; "-" for standard output.
std::string convert_output(const ConvertOptions& options, const std::string& archive);

// Whether an output of a run would replace one of its inputs, or another of
// its outputs: names are compared by the files they stand for
// (platform::identify), so "./news.qrn", an absolute name or a link to it
// are news.qrn. "-" is standard input among `inputs` and standard output
// among `outputs`. The problem ("OUT: is the same file as the input IN"), or
// "" when there is none.
// Edge choice: only regular files count, and names that do not exist yet
// (an input of that name fails anyway, but is not written over first):
// `< /dev/null > /dev/null` or one terminal for input and output are no
// problem. A name whose file cannot be told (a folder that
// cannot be searched) is left to fail when it is opened.
std::string same_file_problem(const std::vector<std::string>& inputs,
                              const std::vector<std::string>& outputs);

// A name or a field from outside (a file name, a CSV field) as a message may
// quote it: control bytes (below 0x20, 0x7F, and the C1 controls U+0080 to
// U+009F) and bytes that are not UTF-8 become \xHH, so nothing read from a
// file reaches the terminal as a control sequence; past 80 characters it is
// cut and "..." follows.
//
//   shown("a\x1B[2Jb")           // "a\\x1B[2Jb"
//   shown(std::string(300, 'x'))  // 80 x's, then "..."
inline constexpr std::size_t kShownCharacters = 80;
std::string shown(std::string_view text);

// How a message names an input: "standard input" for "-", else shown(name).
std::string input_name(const std::string& name);
// How a message names an output: "standard output" for "-", else shown(name).
std::string output_name(const std::string& name);

// Writes `line` and a line end to standard error, first clearing the
// progress line if one shows (see progress.hpp); lines from several threads
// do not mix.
void error_line(const std::string& line);

// "varnok: " + file + ": " + reason, on standard error; `file` as it is
// (pass it through shown(), input_name() or output_name() first).
void report_failure(const std::string& file, const std::string& reason);

// The words for a problem of an archive, shared by check and convert:
// "entry 3: text cut short, 1 byte missing", "5 bytes after the last entry".
std::string problem_text(const archive::Problem& problem);

// All the problems in one line, "; " between them (convert's warning).
std::string problems_text(const std::vector<archive::Problem>& problems);

// Whether the size of the named input open at `file` can be trusted: it is a
// regular file, and it ends where its size says (a byte at size - 1, none at
// size). Files of /proc and /sys say 0 or 4096 whatever they hold; those,
// and everything that is not a regular file, are read as streams. Leaves the
// file positioned at its first byte. False on a read failure (with the
// reason).
bool trusted_size(platform::Files& files, platform::FileHandle file, bool& trusted,
                  std::int64_t& size, std::string& reason);

// Writes `text` to standard output; false (with the reason) when it fails.
bool write_standard_output(platform::Files& files, const std::string& text, std::string& reason);

}  // namespace varnok::cli

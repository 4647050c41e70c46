// varnok convert: news archives to CSV (RFC 4180), JSON Lines or the legacy
// report: one stream of every archive's entries (-o FILE or standard
// output), or one output per archive (--out-dir DIR, several archives on
// several threads).
//
//   varnok convert news.qrn -o news.csv
//   varnok convert news.qrn -o news.parquet      (Parquet: the name ends .parquet)
//   varnok convert 2007.qrn 2008.qrn --since 2007-06-01 --limit 100
//   cat news.qrn | varnok convert --format jsonl --lossless
//   varnok convert *.qrn --out-dir reports --format jsonl -j 4
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "platform/platform.hpp"
#include "report/report.hpp"

namespace varnok::cli {

struct ConvertOptions {
  std::vector<std::string> archives;
  std::string output;         // -o FILE; empty or "-": standard output (or out_directory)
  std::string out_directory;  // --out-dir DIR; empty: not given; made when missing
  report::Format format = report::Format::kCsv;
  report::Encoding encoding;
  // --columns (empty: the default of the format, and of one archive or
  // several), --since, --until, --limit, --lossless, and the CSV dialect:
  // --delimiter, --tsv, --line-end, --quote, --no-header, --bom.
  report::Layout layout;
  std::int32_t jobs = 1;
  bool quiet = false;
  // A damaged archive is a failure: its output is neither written nor
  // replaced. Without it a damaged archive is converted as the legacy rules
  // read it, with a warning.
  bool strict = false;
};

// Converts each archive of `options`, already checked (ConvertCommand), on
// `files`. Returns the exit code: 1 when an archive failed (each failure on
// standard error, "varnok: FILE: reason") or, with --strict, was damaged.
int convert_command(const ConvertOptions& options, platform::Files& files);

// The archive name without directories and without its extension:
// "data/news.qrn" gives "news", "a.b.qrn" gives "a.b", "news" gives "news".
std::string output_stem(const std::string& archive);

// The file that convert writes for `archive`: DIR/NAME.csv (or .jsonl) with
// --out-dir, else -o's name; "-" for standard output.
std::string convert_output(const ConvertOptions& options, const std::string& archive);

// `varnok convert` on the parser. With no archive named it reads standard
// input, unless that is a terminal (a usage error). Its usage problems: an
// empty name, raw bytes in JSON (but lossless), --lossless without JSON
// Lines, a --format that contradicts the name of -o (whose ending, by
// report::format_of_file_name, is the format without --format), --columns
// with the legacy report or naming no column, a --match pattern that does not
// compile, a date of --since or --until that is not a date (any day of the
// calendar) or a --since later than --until,
// standard input read twice or into --out-dir, two archives of one output
// name, an output that is one of the inputs or another output
// (same_file_problem).
class ConvertCommand : public Command {
 public:
  CLI::App* add(CLI::App& app) override;
  std::string check_usage() override;
  int run(platform::Files& files) override;

 private:
  // The usage problems of Parquet's options: --compression without
  // --format parquet, zstd in a build without it; --line-end, --no-header or
  // --bom with it. "" for none
  // (and --compression is taken).
  std::string parquet_problem();
  // --match compiled into the layout (with --ignore-case), or its usage
  // problem: a pattern that does not compile ("--match: missing closing
  // parenthesis at offset 4"), --ignore-case without --match, a build
  // without regular expressions. "" for none.
  std::string match_problem();

  ConvertOptions options_;
  std::string format_ = "csv";
  std::string encoding_{report::default_encoding_name()};
  std::string columns_;
  std::string since_;
  std::string until_;
  std::int32_t limit_ = 0;
  std::string delimiter_;
  std::string line_end_;
  std::string quote_ = "all";
  bool no_header_ = false;
  std::string nul_ = "keep";
  std::string compression_ = "zstd";
  std::string match_;
  bool ignore_case_ = false;
  CLI::App* command_ = nullptr;
  CLI::Option* output_option_ = nullptr;
  CLI::Option* out_directory_option_ = nullptr;
};

}  // namespace varnok::cli

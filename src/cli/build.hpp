// varnok build: a news archive from any form convert writes (CSV or TSV in
// any dialect and column order, the legacy report, JSON Lines), read by
// intake/intake.hpp, the texts stored in a code page (or as the input's
// bytes).
//
//   varnok build news.csv -o news.qrn --encoding cp1252
//   varnok build -o - < news.csv > news.qrn
//   varnok build news.tsv --tsv -o news.qrn
//   varnok build news.jsonl -o news.qrn      (JSON Lines: the name ends .jsonl)
//   varnok build --format jsonl -o news.qrn < news.txt
#pragma once

#include <optional>
#include <string>

#include "cli/command.hpp"
#include "cli/messages.hpp"
#include "intake/intake.hpp"
#include "platform/platform.hpp"
#include "report/report.hpp"

namespace varnok::cli {

struct BuildOptions {
  // The input: CSV, TSV, the legacy report or JSON Lines.
  std::string input = kStandardInputName;
  // nullopt: from the input's name (input_format).
  std::optional<report::Format> format;
  // How a CSV is laid out (the delimiter, TSV, the header or the columns).
  intake::Dialect dialect;
  std::string output;  // "-": standard output
  report::Encoding encoding;
  bool quiet = false;  // no progress line
};

// The format `options` reads: its format when set, else kJsonLines for an
// input name that stands for JSON Lines (report::format_of_file_name:
// ".jsonl" or ".ndjson", in any case) and kCsv for any other, standard input
// included.
report::Format input_format(const BuildOptions& options);

// Builds the archive of `options`, already checked for usage (BuildCommand),
// on `files`. Returns the exit code: 1 after a failure, on standard error as
// "varnok: FILE: reason" or, for a problem of the input's content,
// "varnok: FILE:LINE: reason"; the output is then left as it was.
int build_command(const BuildOptions& options, platform::Files& files);

// `varnok build` on the parser. Its usage problems: an empty name, an output
// that is the input (same_file_problem), a delimiter that is not one byte or
// cannot separate fields, --columns without --no-header or naming what build
// does not read, a dialect option with --format jsonl.
class BuildCommand : public Command {
 public:
  CLI::App* add(CLI::App& app) override;
  std::string check_usage() override;
  int run(platform::Files& files) override;

 private:
  BuildOptions options_;
  std::string encoding_{report::default_encoding_name()};
  std::string format_;
  std::string delimiter_;
  std::string columns_;
  bool no_header_ = false;
  CLI::App* command_ = nullptr;
};

}  // namespace varnok::cli

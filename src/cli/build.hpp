// varnok build: a news archive from RFC 4180 CSV with the header date,text (or
// the legacy report's Date,Game News Entry), or from JSON Lines
// (report/json_reader.hpp), the texts stored in a code page (or as the input's
// bytes).
//
//   varnok build news.csv -o news.qrn --encoding cp1252
//   varnok build -o - < news.csv > news.qrn
//   varnok build news.jsonl -o news.qrn      (JSON Lines: the name ends .jsonl)
//   varnok build --format jsonl -o news.qrn < news.txt
#pragma once

#include <optional>
#include <string>

#include "cli/command.hpp"
#include "cli/messages.hpp"
#include "platform/platform.hpp"
#include "report/report.hpp"

namespace varnok::cli {

struct BuildOptions {
  // The input, CSV or JSON Lines.
  std::string csv = kStandardInputName;
  // nullopt: from the input's name (input_format).
  std::optional<report::Format> format;
  std::string output;  // "-": standard output
  report::Encoding encoding;
};

// The format `options` reads: its format when set, else kJsonLines for an
// input name ending ".jsonl" (in any case: ".JSONL" as well) and kCsv for
// any other, standard input included.
report::Format input_format(const BuildOptions& options);

// Builds the archive of `options`, already checked for usage (BuildCommand),
// on `files`. Returns the exit code: 1 after a failure, on standard error as
// "varnok: FILE: reason" or, for a problem of the CSV, "varnok: FILE:LINE:
// reason" (a JSON Lines line likewise); the output is then left as it was.
int build_command(const BuildOptions& options, platform::Files& files);

// `varnok build` on the parser. Its usage problems: an empty name, an output
// that is the CSV (same_file_problem).
class BuildCommand : public Command {
 public:
  CLI::App* add(CLI::App& app) override;
  std::string check_usage() override;
  int run(platform::Files& files) override;

 private:
  BuildOptions options_;
  std::string encoding_{report::default_encoding_name()};
  std::string format_;
};

}  // namespace varnok::cli

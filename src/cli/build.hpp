// varnok build: a news archive from RFC 4180 CSV with the header date,text,
// the texts stored in a code page (or as the CSV's bytes).
//
//   varnok build news.csv -o news.qrn --encoding cp1252
//   varnok build -o - < news.csv > news.qrn
#pragma once

#include <string>

#include "cli/command.hpp"
#include "cli/messages.hpp"
#include "platform/platform.hpp"
#include "report/report.hpp"

namespace varnok::cli {

struct BuildOptions {
  std::string csv = kStandardInputName;
  std::string output;  // "-": standard output
  report::Encoding encoding;
};

// Builds the archive of `options`, already checked for usage (BuildCommand),
// on `files`. Returns the exit code: 1 after a failure, on standard error as
// "varnok: FILE: reason" or, for a problem of the CSV, "varnok: FILE:LINE:
// reason"; the output is then left as it was.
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
};

}  // namespace varnok::cli

// varnok check: what news archives hold and what is wrong with them, from
// their headers alone, as text or one JSON object per archive.
//
//   varnok check news.qrn
//   varnok check *.qrn --json
#pragma once

#include <string>
#include <vector>

#include "cli/command.hpp"
#include "platform/platform.hpp"

namespace varnok::cli {

struct CheckOptions {
  std::vector<std::string> archives;
  bool json = false;
};

// Checks each archive of `options`, already checked for usage (CheckCommand),
// on `files`, and writes its report to standard output. Returns the exit
// code: 1 when an archive is damaged or cannot be read (each read failure
// also on standard error, "varnok: FILE: reason").
int check_command(const CheckOptions& options, platform::Files& files);

// `varnok check` on the parser. With no archive named it reads standard
// input, unless that is a terminal (a usage error). Its usage problems: an
// empty name, standard input named twice.
class CheckCommand : public Command {
 public:
  CLI::App* add(CLI::App& app) override;
  std::string check_usage() override;
  int run(platform::Files& files) override;

 private:
  CheckOptions options_;
};

}  // namespace varnok::cli

// varnok check: what news archives hold and what is wrong with them, from
// their headers alone, as a table per archive or one JSON object per archive.
//
//   varnok check news.qrn
//   varnok check *.qrn --json
//
// The table, for a sound archive whose entry 29 is dated before entry 28:
//
//   news.qrn
//     entries         30
//     with text       28
//     empty           2
//     earliest date   1900-01-01
//     latest date     2079-06-04
//     size            1381 bytes
//     trailing bytes  0
//     verdict         sound
//     note at byte 1281: entry 29: dated 1900-01-01, before entry 28 (2008-06-20)
//
// Problems ("problem at byte N: " and archive::problem_text's words) make the
// verdict "damaged"; notes (archive::Note: out of date order, day number 0)
// do not. A blank line separates the tables of two archives.
//
// With --summary, one line per archive that could be read, its five fields
// separated by tabs: the name, the verdict, the entries present, the
// earliest and the latest date ("none" for both when no entry is dated):
//
//   news.qrn	sound	30	1900-01-01	2079-06-04
#pragma once

#include <string>
#include <vector>

#include "archive/archive.hpp"
#include "cli/command.hpp"
#include "platform/platform.hpp"

namespace varnok::cli {

struct CheckOptions {
  std::vector<std::string> archives;
  bool json = false;
  bool summary = false;  // one line per archive (summary_line)
};

// The --summary line of the archive `name` with `findings`, its line break
// included: "news.qrn\tdamaged\t12\t2007-01-01\t2008-12-25\n".
std::string summary_line(const std::string& name, const archive::Findings& findings);

// Checks each archive of `options`, already checked for usage (CheckCommand),
// on `files`, and writes its report to standard output. Returns the exit
// code: 1 when an archive is damaged or cannot be read (each read failure
// also on standard error, "varnok: FILE: reason"); notes alone leave it 0.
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

// A command of varnok, as varnok_main (varnok.cpp) runs it. Each command has
// a file of its own (convert, check, build, date) that holds its options,
// their set-up on the parser (CLI11), the checks the parser cannot make
// alone, and its run; varnok.cpp registers the commands and maps parse
// errors to exit code 2.
//
//   ConvertCommand convert;
//   CLI::App* parser = convert.add(app);  // `varnok convert` and its options
//   app.parse(argc, argv);
//   if (parser->parsed()) {
//     const std::string problem = convert.check_usage();  // "": none
//     ... problem: a usage error; else convert.run(platform::system_files())
//   }
#pragma once

#include <string>

#include "platform/platform.hpp"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace varnok::cli {

class Command {
 public:
  Command() = default;
  virtual ~Command() = default;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Adds the command and its options to `app` and returns the command's own
  // parser. Parsing fills the command's options: the command must outlive
  // the parse.
  virtual CLI::App* add(CLI::App& app) = 0;

  // After a parse that chose this command: completes the options from what
  // was parsed (names become values) and returns what is wrong with them
  // together that the parser could not judge alone ("--encoding raw cannot
  // be used with --format jsonl: ..."), a usage error; "" when nothing is.
  virtual std::string check_usage() { return ""; }

  // Runs the parsed and checked command on `files` and returns its exit
  // code; its failures are on standard error.
  virtual int run(platform::Files& files) = 0;
};

}  // namespace varnok::cli

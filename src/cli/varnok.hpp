// The varnok command line: news archives converted to CSV, JSON Lines or the
// legacy report, checked, and built from CSV, and the date library's
// operations. varnok_main parses the arguments (CLI11) and runs a command;
// each command has a header of its own (convert.hpp, check.hpp, build.hpp,
// date.hpp) whose run is a plain function over parsed options, so tests can
// run it on files with injected faults.
//
//   varnok convert news.qrn -o news.csv
//   varnok convert *.qrn --out-dir reports --format jsonl -j 4
//   varnok check news.qrn --json
//   varnok build news.csv -o news.qrn --encoding cp1252
//   varnok date add 12-25-2008 7
//   varnok date weekday 2024-02-29
//
// Exit codes: 0 success, 1 a file or data failure (one line on standard
// error, "varnok: FILE: reason"), 2 a usage error ("varnok: problem" and
// "Try 'varnok COMMAND --help'"); see messages.hpp.
#pragma once

namespace varnok::cli {

// The whole program: parses `argv` and runs the command.
int varnok_main(int argc, const char* const* argv);

}  // namespace varnok::cli

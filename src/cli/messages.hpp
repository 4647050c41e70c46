// How varnok tells what happened: its exit codes, the one line on standard
// error per failure, and how a message names a file or quotes a text.
//
//   varnok: news.qrn: No such file or directory        (exit code 1)
//   varnok: news.csv:3: 'yesterday' is not a date (yyyy-mm-dd or mm-dd-yyyy)
//   varnok: standard input: damaged: entry 2: text cut short, 4 bytes missing
//
// A failure is a value, {file, reason} (archive::Failure), that the command
// formats once, here: "varnok: FILE: REASON". Usage errors (exit code 2) are
// worded by varnok_main (varnok.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "archive/archive.hpp"
#include "intake/intake.hpp"

namespace varnok::cli {

inline constexpr int kSuccess = 0;
inline constexpr int kFailure = 1;
inline constexpr int kUsageError = 2;

// The name that stands for standard input (archives, CSV) on the command
// line, and for standard output as an output (-o -).
inline constexpr char kStandardInputName[] = "-";
inline constexpr char kStandardOutputName[] = "-";

// A name or a field from outside as a message may quote it (intake.hpp).
using intake::shown;

// How a message names an input: "standard input" for "-", else shown(name).
std::string input_name(const std::string& name);
// How a message names an output: "standard output" for "-", else shown(name).
std::string output_name(const std::string& name);

// Writes `line` and a line end to standard error, first clearing the
// progress line if one shows (progress.hpp, where it is defined: the two
// share standard error); lines from several threads do not mix.
void error_line(const std::string& line);

// "varnok: " + file + ": " + reason, on standard error; `file` as it is
// (pass it through shown(), input_name() or output_name() first).
// Edge choice: nothing for standard output whose reader is gone (the reason
// platform::kClosedPipe): `varnok convert ... | head` ends quietly, exit code 1.
void report_failure(const std::string& file, const std::string& reason);
void report_failure(const archive::Failure& failure);

// A warning in the same line, "varnok: " + file + ": " + note: the run goes
// on and its exit code stays as it is.
void warn(const std::string& file, const std::string& note);

}  // namespace varnok::cli

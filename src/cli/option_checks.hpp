// The option checks that varnok's commands share, for their set-up on the
// parser (CLI11), and their help's examples: validators in varnok's words, whose message is the
// problem of a usage error ("varnok: --format: 'xml' is not one of csv, jsonl, legacy"). The names
// they take come from the tables of report/report.hpp (report::format_names,
// report::encoding_names).
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace varnok::cli {

// Takes one of `names` in any case, as that name once finish_options has
// run ("JSONL" is "jsonl"; "'xml' is not one of csv, jsonl, legacy"); the
// help shows them as csv|jsonl|legacy.
CLI::Validator one_of(std::vector<std::string> names);

// Takes the name of an encoding as report::encoding_named reads it, other
// names and any case included ("'ebcdic' is not one of cp437, cp1252, latin1,
// raw, utf8"); the help shows the table's names.
CLI::Validator encoding_name();

// Takes a plain decimal count from `least` to `most`, at most nine digits
// ("'0' is not a whole number from 1 to 1024"); the help shows N.
CLI::Validator count_from(std::int32_t least, std::int32_t most);

// Reads the value of --delimiter into `delimiter`, "\\t" (as xsv writes
// it) as a tab; or returns the problem, "" when there is none. A double
// quote, CR, LF or NUL cannot separate fields; a byte above 0x7F is no
// character of its own in UTF-8; a letter, digit, '-', ':', '.' or '+' can
// stand in a header, a date, a time or a number, which are never quoted, so
// that no reader could split them (convert) or they would be split where
// they stand (build). Every other ASCII character is taken: space, tab, ';',
// '|' ("--delimiter: '-' can stand inside a header, ...").
std::string delimiter_problem(const std::string& given, char& delimiter);

// Finishes every option of `app` and its commands, at any depth, once all
// are added: one_of's checks hand on the name as the table writes it; and
// the help shows a type name of varnok's in place of CLI11's labels (TEXT,
// INT, and a validator's description after a colon): the option's own
// (FILE, N), else the names its check takes (csv|jsonl|legacy|parquet); a
// positional argument shows only its name.
void finish_options(CLI::App* app);

// Puts an "Examples:" block, one command line a line, in front of the
// footer of `command`'s help. The end-to-end tests run every line shown.
void add_examples(CLI::App* command, const std::vector<std::string>& lines);

}  // namespace varnok::cli

// The option checks that varnok's commands share, for their set-up on the
// parser (CLI11): validators in varnok's words, whose message is the problem
// of a usage error ("varnok: --format: 'xml' is not one of csv, jsonl,
// legacy"), and --encoding's names.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli.hpp"

namespace varnok::cli {

// Takes one of `names` ("'xml' is not one of csv, jsonl, legacy"); the help
// shows them as csv|jsonl|legacy.
CLI::Validator one_of(std::vector<std::string> names);

// Takes a plain decimal count from `least` to `most`, at most nine digits
// ("'0' is not a whole number from 1 to 1024").
CLI::Validator count_from(std::int32_t least, std::int32_t most);

// Takes a name of an encoding, --encoding's value: cp437 (the default),
// cp1252, latin1 or raw.
CLI::Validator encoding_check();

// The encoding of a name that encoding_check() takes. Edge choice: any other
// name gives cp437 (the validator has refused it before).
Encoding encoding_named(const std::string& name);

}  // namespace varnok::cli

// varnok's argument parsing (CLI11); the date command has its own file.
#include <CLI/CLI.hpp>

#include <cctype>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

#include "cli/cli.hpp"

#ifndef VARNOK_VERSION
#error "VARNOK_VERSION: the project version, set by the build"
#endif

namespace varnok::cli {
namespace {

// A usage error: the problem and where to read more, exit code 2.
int usage_error(const std::string& problem, const std::string& command) {
  error_line("varnok: " + problem);
  error_line("Try 'varnok " + (command.empty() ? "" : command + " ") + "--help'");
  return kUsageError;
}

// The deepest subcommand that was reached (`app` itself when none was), and
// its command line: "date add".
CLI::App* deepest_reached(CLI::App& app) {
  CLI::App* current = &app;
  for (;;) {
    CLI::App* reached = nullptr;
    for (CLI::App* sub : current->get_subcommands([](CLI::App*) { return true; })) {
      if (sub->count() > 0) reached = sub;
    }
    if (reached == nullptr) return current;
    current = reached;
  }
}

std::string command_line_of(CLI::App* command) {
  std::string path;
  for (; command->get_parent() != nullptr; command = command->get_parent()) {
    path = command->get_name() + (path.empty() ? "" : " ") + path;
  }
  return path;
}

// `text` with its first letter in lower case when it starts a word
// ("Could not" becomes "could not"; "ARCHIVE" and "--output" stay).
std::string lower_first(std::string text) {
  if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) != 0 &&
      std::islower(static_cast<unsigned char>(text[1])) != 0) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

// What comes after `prefix` in `text`, or "" when `text` does not start so.
std::string after(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : "";
}

// The problem a parse error names, in varnok's words (CLI11's own start in
// upper case and name no unknown option when a required argument is missing
// too). A word that no option or argument took is named first: an unknown
// option, or an unknown command where a command must stand.
std::string parse_problem(const CLI::ParseError& error, CLI::App* reached) {
  const bool takes_commands = !reached->get_subcommands([](CLI::App*) { return true; }).empty();
  for (CLI::App* level = reached; level != nullptr; level = level->get_parent()) {
    const std::vector<std::string> rest = level->remaining();
    if (rest.empty()) continue;
    const std::string& word = rest.front();
    if (word.size() > 1 && word.front() == '-') return "unknown option '" + shown(word) + "'";
    if (takes_commands) return "unknown command '" + shown(word) + "'";
    return "unexpected argument '" + shown(word) + "'";
  }
  const std::string text = error.what();
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    if (takes_commands) return "no command given";
    const std::string::size_type end = text.rfind(" is required");
    if (end != std::string::npos) return "missing " + text.substr(0, end);
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    // "--output: 1 required FILE missing"
    const std::string::size_type colon = text.find(": ");
    if (colon != std::string::npos && text.find(" required ") != std::string::npos) {
      return text.substr(0, colon) + " needs a value";
    }
  }
  if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
    // "--output excludes --out-dir"
    const std::string::size_type middle = text.find(" excludes ");
    if (middle != std::string::npos) {
      return text.substr(0, middle) + " and " + text.substr(middle + 10) +
             " cannot be used together";
    }
  }
  if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
    // "Could not convert: DAYS = x"
    const std::string what = after(text, "Could not convert: ");
    const std::string::size_type equals = what.find(" = ");
    if (equals != std::string::npos) {
      return what.substr(0, equals) + ": cannot read '" + shown(what.substr(equals + 3)) + "'";
    }
  }
  return lower_first(text);
}

// A validator that takes one of `names`, with a message in varnok's words:
// "'xml' is not one of csv, jsonl, legacy".
CLI::Validator one_of(std::vector<std::string> names) {
  std::string listed;
  for (const std::string& name : names) listed += (listed.empty() ? "" : ", ") + name;
  std::string description;
  for (const std::string& name : names) description += (description.empty() ? "" : "|") + name;
  return CLI::Validator(
      [names, listed](std::string& value) -> std::string {
        for (const std::string& name : names) {
          if (value == name) return "";
        }
        return "'" + shown(value) + "' is not one of " + listed;
      },
      description);
}

// A validator of a plain decimal count from `least` to `most`.
CLI::Validator count_from(std::int32_t least, std::int32_t most) {
  const std::string range = std::to_string(least) + " to " + std::to_string(most);
  return CLI::Validator(
      [least, most, range](std::string& value) -> std::string {
        std::int64_t number = 0;
        bool digits = !value.empty() && value.size() <= 9;
        for (const char c : value) {
          if (c < '0' || c > '9') digits = false;
          if (digits) number = number * 10 + (c - '0');
        }
        if (!digits || number < least || number > most) {
          return "'" + shown(value) + "' is not a whole number from " + range;
        }
        return "";
      },
      range);
}

// Writes a help or version text to standard output; a failed write (a full
// disk, a closed pipe) is a failure, as GNU tools have it.
int print_text(const std::string& text) {
  std::string reason;
  if (!write_standard_output(platform::system_files(), text, reason)) {
    error_line("varnok: write error: " + reason);
    return kFailure;
  }
  return kSuccess;
}

Encoding encoding_named(const std::string& name) {
  if (name == "raw") return {true, CodePage::kCp437};
  if (name == "cp1252") return {false, CodePage::kCp1252};
  if (name == "latin1") return {false, CodePage::kLatin1};
  return {false, CodePage::kCp437};
}

// "--output: the name is empty" for an option or argument given as ''.
std::string empty_name_problem(const std::string& name, const char* what) {
  return name.empty() ? std::string(what) + ": the name is empty" : "";
}

// The convert options' combinations that CLI11 cannot judge alone.
std::string convert_usage_problem(const ConvertOptions& options, bool output_given,
                                  bool out_directory_given) {
  const bool to_directory = out_directory_given;
  if (output_given && options.output.empty()) return "--output: the name is empty";
  if (out_directory_given && options.out_directory.empty()) return "--out-dir: the name is empty";
  for (const std::string& archive : options.archives) {
    if (archive.empty()) return "ARCHIVE: the name is empty";
  }
  if (options.archives.size() > 1 && !to_directory) {
    return "several archives need --out-dir DIR (-o and standard output take one)";
  }
  if (options.format == Format::kJsonLines && options.encoding.raw) {
    return "--encoding raw cannot be used with --format jsonl: JSON needs characters";
  }
  std::set<std::string> stems;
  bool standard_input = false;
  for (const std::string& archive : options.archives) {
    if (archive == kStandardInputName) {
      if (to_directory) return "standard input (-) has no name to write into --out-dir";
      if (standard_input) return "standard input (-) can be read once";
      standard_input = true;
    } else if (to_directory && !stems.insert(output_stem(archive)).second) {
      return "two archives named '" + shown(output_stem(archive)) + "' would write the same file";
    }
  }
  // Files, not names: ./news.qrn or a link to it is news.qrn.
  std::vector<std::string> outputs;
  for (const std::string& archive : options.archives) {
    outputs.push_back(convert_output(options, archive));
  }
  return same_file_problem(options.archives, outputs);
}

std::string check_usage_problem(const CheckOptions& options) {
  bool standard_input = false;
  for (const std::string& archive : options.archives) {
    if (archive.empty()) return "ARCHIVE: the name is empty";
    if (archive == kStandardInputName) {
      if (standard_input) return "standard input (-) can be read once";
      standard_input = true;
    }
  }
  return "";
}

std::string build_usage_problem(const BuildOptions& options) {
  std::string problem = empty_name_problem(options.csv, "CSV");
  if (problem.empty()) problem = empty_name_problem(options.output, "--output");
  if (problem.empty()) problem = same_file_problem({options.csv}, {options.output});
  return problem;
}

}  // namespace

int varnok_main(int argc, const char* const* argv) {
  CLI::App app{"varnok: news archives converted, checked and built; date arithmetic", "varnok"};
  app.set_version_flag("--version", std::string("varnok ") + VARNOK_VERSION);
  app.require_subcommand(1);
  app.footer(
      "Exit codes: 0 success, 1 a file or data failure, 2 a usage error.\n"
      "See 'varnok COMMAND --help' and the manual page varnok(1).");

  // ------------------------------------------------------------ convert
  ConvertOptions convert;
  std::string convert_format = "csv";
  std::string convert_encoding = "cp437";
  const unsigned processors = std::thread::hardware_concurrency();
  convert.jobs = processors == 0 ? 1 : static_cast<std::int32_t>(processors);
  CLI::App* convert_app = app.add_subcommand(
      "convert", "Convert news archives to CSV (RFC 4180), JSON Lines or the legacy report");
  convert_app->add_option("ARCHIVE", convert.archives, "News archives; - is standard input")
      ->required();
  CLI::Option* output_option =
      convert_app
          ->add_option("-o,--output", convert.output,
                       "Write to FILE (one archive) instead of standard output; - is standard "
                       "output")
          ->type_name("FILE");
  CLI::Option* out_directory_option =
      convert_app
          ->add_option("--out-dir", convert.out_directory,
                       "Write DIR/NAME.csv (or .jsonl) for each archive NAME.qrn; DIR is made "
                       "when missing")
          ->type_name("DIR")
          ->excludes(output_option);
  convert_app->add_option("--format", convert_format, "csv (default), jsonl or legacy")
      ->check(one_of({"csv", "jsonl", "legacy"}));
  convert_app
      ->add_option("--encoding", convert_encoding,
                   "Code page of the texts: cp437 (default), cp1252, latin1, or raw (bytes as "
                   "they are)")
      ->check(one_of({"cp437", "cp1252", "latin1", "raw"}));
  convert_app
      ->add_option("-j,--jobs", convert.jobs,
                   "Archives converted at once with --out-dir (default: the number of CPUs)")
      ->check(count_from(1, 1024));
  convert_app->add_flag("-q,--quiet", convert.quiet, "No progress line");
  convert_app->add_flag("--strict", convert.strict,
                        "A damaged archive is a failure (exit 1): its output is neither written "
                        "nor replaced");

  // ------------------------------------------------------------ check
  CheckOptions check;
  CLI::App* check_app = app.add_subcommand(
      "check", "Report entry counts, dates and damage of news archives (headers only)");
  check_app->add_option("ARCHIVE", check.archives, "News archives; - is standard input")
      ->required();
  check_app->add_flag("--json", check.json, "One JSON object per archive, one per line");

  // ------------------------------------------------------------ build
  BuildOptions build;
  std::string build_encoding = "cp437";
  CLI::App* build_app =
      app.add_subcommand("build", "Make a news archive from CSV with the header date,text");
  build_app->add_option("CSV", build.csv, "The CSV file; - or absent is standard input");
  build_app->add_option("-o,--output", build.output, "The archive to write; - is standard output")
      ->type_name("ARCHIVE")
      ->required();
  build_app
      ->add_option("--encoding", build_encoding,
                   "Code page to store the texts in: cp437 (default), cp1252, latin1, or raw "
                   "(the CSV's bytes as they are)")
      ->check(one_of({"cp437", "cp1252", "latin1", "raw"}));

  // ------------------------------------------------------------ date
  DateOptions date;
  CLI::App* date_app = add_date_command(app, date);

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& help_or_version) {
    std::ostringstream text;
    std::ostringstream ignored;
    const int code = app.exit(help_or_version, text, ignored);
    return code == kSuccess ? print_text(text.str()) : code;
  } catch (const CLI::ParseError& error) {
    CLI::App* const reached = deepest_reached(app);
    return usage_error(parse_problem(error, reached), command_line_of(reached));
  }

  platform::Files& files = platform::system_files();
  if (convert_app->parsed()) {
    convert.format = convert_format == "jsonl"    ? Format::kJsonLines
                     : convert_format == "legacy" ? Format::kLegacy
                                                  : Format::kCsv;
    convert.encoding = encoding_named(convert_encoding);
    const std::string problem = convert_usage_problem(convert, output_option->count() > 0,
                                                      out_directory_option->count() > 0);
    if (!problem.empty()) return usage_error(problem, "convert");
    return convert_command(convert, files);
  }
  if (check_app->parsed()) {
    const std::string problem = check_usage_problem(check);
    if (!problem.empty()) return usage_error(problem, "check");
    return check_command(check, files);
  }
  if (build_app->parsed()) {
    const std::string problem = build_usage_problem(build);
    if (!problem.empty()) return usage_error(problem, "build");
    build.encoding = encoding_named(build_encoding);
    return build_command(build, files);
  }
  if (date_app->parsed()) return date_command(date, files);
  return usage_error("no command given", "");
}

}  // namespace varnok::cli

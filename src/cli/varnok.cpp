// varnok's argument parsing (CLI11); the date command has its own file.
#include <CLI/CLI.hpp>

#include <iostream>
#include <set>
#include <thread>

#include "cli/cli.hpp"

#ifndef VARNOK_VERSION
#error "VARNOK_VERSION: the project version, set by the build"
#endif

namespace varnok::cli {
namespace {

// A usage error: the problem and where to read more, exit code 2.
int usage_error(const std::string& problem, const std::string& command) {
  platform::write_error_line("varnok: " + problem);
  platform::write_error_line("Try 'varnok " + (command.empty() ? "" : command + " ") + "--help'");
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

// The problem a parse error names. A word where a command must stand (as in
// "varnok bogus") is named as an unknown command or option rather than as a
// missing command.
std::string parse_problem(const CLI::ParseError& error, CLI::App* reached) {
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr &&
      !reached->get_subcommands([](CLI::App*) { return true; }).empty()) {
    const std::vector<std::string> rest = reached->remaining();
    if (rest.empty()) return "no command given";
    if (rest.front().starts_with('-')) return "unknown option '" + rest.front() + "'";
    return "unknown command '" + rest.front() + "'";
  }
  return error.what();
}

Encoding encoding_named(const std::string& name) {
  if (name == "raw") return {true, CodePage::kCp437};
  if (name == "cp1252") return {false, CodePage::kCp1252};
  if (name == "latin1") return {false, CodePage::kLatin1};
  return {false, CodePage::kCp437};
}

// The convert options' combinations that CLI11 cannot judge alone.
std::string convert_usage_problem(const ConvertOptions& options) {
  const bool to_directory = !options.out_directory.empty();
  if (options.archives.size() > 1 && !to_directory) {
    return "several archives need --out-dir DIR (-o and standard output take one)";
  }
  if (options.format == Format::kJsonLines && options.encoding.raw) {
    return "--encoding raw cannot be used with --format jsonl: JSON needs characters";
  }
  // Edge choice: names are compared as written; another spelling of the same
  // file (./news.qrn) is not caught here.
  for (const std::string& archive : options.archives) {
    if (!options.output.empty() && options.output == archive) {
      return "the output " + archive + " would replace the archive it is made from";
    }
  }
  std::set<std::string> stems;
  bool standard_input = false;
  for (const std::string& archive : options.archives) {
    if (archive == kStandardInputName) {
      if (to_directory) return "standard input (-) has no name to write into --out-dir";
      if (standard_input) return "standard input (-) can be read once";
      standard_input = true;
    } else if (to_directory && !stems.insert(output_stem(archive)).second) {
      return "two archives named '" + output_stem(archive) + "' would write the same file";
    }
  }
  return "";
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
                       "Write to FILE (one archive) instead of standard output")
          ->type_name("FILE");
  convert_app
      ->add_option("--out-dir", convert.out_directory,
                   "Write DIR/NAME.csv (or .jsonl) for each archive NAME.qrn")
      ->type_name("DIR")
      ->excludes(output_option);
  convert_app->add_option("--format", convert_format, "csv (default), jsonl or legacy")
      ->check(CLI::IsMember({"csv", "jsonl", "legacy"}));
  convert_app
      ->add_option("--encoding", convert_encoding,
                   "Code page of the texts: cp437 (default), cp1252, latin1, or raw (bytes as "
                   "they are)")
      ->check(CLI::IsMember({"cp437", "cp1252", "latin1", "raw"}));
  convert_app
      ->add_option("-j,--jobs", convert.jobs,
                   "Archives converted at once with --out-dir (default: the number of CPUs)")
      ->check(CLI::Range(1, 1024));
  convert_app->add_flag("-q,--quiet", convert.quiet, "No progress line");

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
  build_app->add_option("-o,--output", build.output, "The archive to write")
      ->type_name("ARCHIVE")
      ->required();
  build_app
      ->add_option("--encoding", build_encoding,
                   "Code page to store the texts in: cp437 (default), cp1252, latin1, or raw "
                   "(the CSV's bytes as they are)")
      ->check(CLI::IsMember({"cp437", "cp1252", "latin1", "raw"}));

  // ------------------------------------------------------------ date
  DateOptions date;
  CLI::App* date_app = add_date_command(app, date);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForVersion& version) {
    return app.exit(version);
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
    const std::string problem = convert_usage_problem(convert);
    if (!problem.empty()) return usage_error(problem, "convert");
    return convert_command(convert, files);
  }
  if (check_app->parsed()) return check_command(check, files);
  if (build_app->parsed()) {
    if (build.output == build.csv) {
      return usage_error("the archive " + build.output + " would replace the CSV it is made from",
                         "build");
    }
    build.encoding = encoding_named(build_encoding);
    return build_command(build, files);
  }
  if (date_app->parsed()) return date_command(date, files);
  return usage_error("no command given", "");
}

}  // namespace varnok::cli

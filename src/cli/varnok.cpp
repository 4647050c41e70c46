// varnok's application: its name, version and footer, the commands
// registered on the parser (CLI11), the help and version texts (`varnok help
// COMMAND` is `varnok COMMAND --help`), and parse errors in varnok's words
// with exit code 2. Each command, its options and
// their checks are in a file of its own (convert.cpp, check.cpp, build.cpp,
// date.cpp).
#include "cli/varnok.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "cli/build.hpp"
#include "cli/check.hpp"
#include "cli/command.hpp"
#include "cli/convert.hpp"
#include "cli/date.hpp"
#include "cli/messages.hpp"
#include "cli/option_checks.hpp"
#include "cli/output.hpp"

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

// The name of `names` nearest to `word` by edit distance (letters inserted,
// removed or changed), for a suggestion; "" when none is within 2 edits and
// within half the word's length ("--ouput" gives "--output", "conver"
// "convert", "ad" "add"; "--frob" nothing). Edge choice: of two as near,
// the first.
std::string nearest_name(const std::string& word, const std::vector<std::string>& names) {
  std::string nearest;
  std::size_t best = std::min<std::size_t>(2, (word.size() + 1) / 2) + 1;
  for (const std::string& name : names) {
    std::vector<std::size_t> row(name.size() + 1);
    for (std::size_t j = 0; j <= name.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= word.size(); ++i) {
      std::size_t diagonal = row[0];
      row[0] = i;
      for (std::size_t j = 1; j <= name.size(); ++j) {
        const std::size_t above = row[j];
        row[j] =
            std::min({row[j] + 1, row[j - 1] + 1, diagonal + (word[i - 1] == name[j - 1] ? 0 : 1)});
        diagonal = above;
      }
    }
    if (row[name.size()] < best) {
      best = row[name.size()];
      nearest = name;
    }
  }
  return nearest;
}

// " (did you mean 'NAME'?)" for the nearest of `names`, or "".
std::string suggestion(const std::string& word, const std::vector<std::string>& names) {
  const std::string nearest = nearest_name(word, names);
  return nearest.empty() ? "" : " (did you mean '" + nearest + "'?)";
}

std::vector<std::string> command_names(CLI::App* level) {
  std::vector<std::string> names;
  for (CLI::App* sub : level->get_subcommands([](CLI::App*) { return true; })) {
    names.push_back(sub->get_name());
  }
  return names;
}

std::vector<std::string> long_option_names(CLI::App* level) {
  std::vector<std::string> names;
  for (const CLI::Option* option : level->get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  }
  return names;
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
    if (word.size() > 1 && word.front() == '-') {
      const std::string option = word.substr(0, word.find('='));
      return "unknown option '" + shown(word) + "'" + suggestion(option, long_option_names(level));
    }
    if (takes_commands) {
      return "unknown command '" + shown(word) + "'" + suggestion(word, command_names(reached));
    }
    return "unexpected argument '" + shown(word) + "'";
  }
  const std::string text = error.what();
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
    if (takes_commands && reached->get_parent() != nullptr) {
      // "date needs an operation: add, diff, weekday, format or valid"
      const std::vector<std::string> names = command_names(reached);
      std::string listed;
      for (std::size_t k = 0; k < names.size(); ++k) {
        listed += (k == 0 ? "" : k + 1 == names.size() ? " or " : ", ") + names[k];
      }
      return command_line_of(reached) + " needs an operation: " + listed;
    }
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

// Writes a help or version text to standard output; a failed write (a full
// disk, a closed pipe) is a failure, as GNU tools have it, said unless the
// reader is gone.
int print_text(const std::string& text) {
  std::string reason;
  if (!write_standard_output(platform::system_files(), text, reason)) {
    if (reason != platform::kClosedPipe) error_line("varnok: write error: " + reason);
    return kFailure;
  }
  return kSuccess;
}

// The command named `name` among the subcommands of `level`, or null.
CLI::App* command_named(CLI::App* level, const std::string& name) {
  for (CLI::App* sub : level->get_subcommands([](CLI::App*) { return true; })) {
    if (sub->get_name() == name) return sub;
  }
  return nullptr;
}

// `varnok help [COMMAND...]` as the line `varnok [COMMAND...] --help` into
// `arguments`, so that both print one text. Each word must name a command
// under the one before it: otherwise the usage problem, and `level` the
// deepest command named. `varnok help --help` (or -h) is help's own help.
std::string help_arguments(CLI::App& app, int argc, const char* const* argv,
                           std::vector<const char*>& arguments, CLI::App*& level) {
  arguments = {argv[0]};
  level = &app;
  for (int k = 2; k < argc; ++k) {
    const std::string word = argv[k];
    if (k == 2 && (word == "--help" || word == "-h")) {
      arguments.push_back("help");
      break;
    }
    CLI::App* const command = command_named(level, word);
    if (command == nullptr) {
      const bool takes_commands = !level->get_subcommands([](CLI::App*) { return true; }).empty();
      return takes_commands
                 ? "unknown command '" + shown(word) + "'" + suggestion(word, command_names(level))
                 : "unexpected argument '" + shown(word) + "'";
    }
    arguments.push_back(argv[k]);
    level = command;
  }
  arguments.push_back("--help");
  return "";
}

}  // namespace

int varnok_main(int argc, const char* const* argv) {
  CLI::App app{"varnok: news archives converted, checked and built; date arithmetic", "varnok"};
  app.set_version_flag("-V,--version", std::string("varnok ") + VARNOK_VERSION);
  app.require_subcommand(1);
  app.footer(
      "Exit codes: 0 success, 1 a file or data failure, 2 a usage error.\n"
      "See 'varnok help COMMAND' (or 'varnok COMMAND --help') and the manual page varnok(1).");

  // The commands, in the order the help lists them; each fills its own
  // options while the line is parsed.
  ConvertCommand convert;
  CheckCommand check;
  BuildCommand build;
  DateCommand date;
  struct Registered {
    Command* command;
    CLI::App* parser;
  };
  std::vector<Registered> commands;
  for (Command* command : std::initializer_list<Command*>{&convert, &check, &build, &date}) {
    commands.push_back({command, command->add(app)});
  }
  // Listed with the commands; the words after it are taken before parsing.
  std::vector<std::string> help_words;
  CLI::App* const help = app.add_subcommand(
      "help", "Show a command's help: 'varnok help COMMAND' is 'varnok COMMAND --help'");
  help->add_option("COMMAND", help_words, "A command (convert, check, build, date, date add, ...)");
  add_examples(help, {"varnok help convert", "varnok help date add"});
  finish_options(&app);

  std::vector<const char*> arguments(argv, argv + argc);
  if (argc >= 2 && std::string(argv[1]) == "help") {
    CLI::App* level = nullptr;
    const std::string problem = help_arguments(app, argc, argv, arguments, level);
    if (!problem.empty()) return usage_error(problem, command_line_of(level));
  }

  try {
    app.parse(static_cast<int>(arguments.size()), arguments.data());
  } catch (const CLI::Success& help_or_version) {
    std::ostringstream text;
    std::ostringstream ignored;
    const int code = app.exit(help_or_version, text, ignored);
    return code == kSuccess ? print_text(text.str()) : code;
  } catch (const CLI::ParseError& error) {
    CLI::App* const reached = deepest_reached(app);
    return usage_error(parse_problem(error, reached), command_line_of(reached));
  }

  for (const Registered& registered : commands) {
    if (!registered.parser->parsed()) continue;
    const std::string problem = registered.command->check_usage();
    if (!problem.empty()) return usage_error(problem, registered.parser->get_name());
    return registered.command->run(platform::system_files());
  }
  return usage_error("no command given", "");
}

}  // namespace varnok::cli

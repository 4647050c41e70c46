// The option checks that varnok's commands share.
#include "cli/option_checks.hpp"

#include <algorithm>
#include <utility>

#include "cli/messages.hpp"
#include "report/report.hpp"
#include "text/text.hpp"

namespace varnok::cli {
namespace {

// one_of's validators, which finish_options lets write the name taken.
constexpr char kOneOf[] = "one_of";

// Only A to Z are lowered; any other byte, UTF-8 included, passes unchanged, so one_of's match
// ignores case just for ASCII letters.
char lower_ascii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// The names are listed twice before they move into the check: "csv, jsonl, legacy" for its message
// and "csv|jsonl|legacy" as its description, which finish_options turns into the option's type
// name.
CLI::Validator one_of(std::vector<std::string> names) {
  std::string listed;
  for (const std::string& name : names) listed += (listed.empty() ? "" : ", ") + name;
  std::string description;
  for (const std::string& name : names) description += (description.empty() ? "" : "|") + name;
  return CLI::Validator(
      [names = std::move(names), listed](std::string& value) -> std::string {
        for (const std::string& name : names) {
          // Only the typed value is lowered, so "JSONL" matches the name "jsonl", while a name
          // holding a capital letter is never matched.
          const bool same = value.size() == name.size() &&
                            std::equal(value.begin(), value.end(), name.begin(),
                                       [](char a, char b) { return lower_ascii(a) == b; });
          if (same) {
            // The value becomes the name as the table writes it; the parse keeps this only once
            // finish_options has made the validator modifying.
            value = name;
            return "";
          }
        }
        // Also reached for an empty value, which no name matches.
        return "'" + shown(value) + "' is not one of " + listed;
      },
      description, kOneOf);
}

// report::encoding_named has the final word; the one_of check runs only when it refuses, to supply
// the message. The outer validator does not carry the name kOneOf, so finish_options leaves it
// non-modifying and the value stays as typed.
CLI::Validator encoding_name() {
  CLI::Validator names = one_of(report::encoding_names());
  return CLI::Validator(
      [names](std::string& value) -> std::string {
        return report::encoding_named(value) ? "" : names(value);
      },
      names.get_description());
}

CLI::Validator count_from(std::int32_t least, std::int32_t most) {
  const std::string range = decimal_text(least) + " to " + decimal_text(most);
  return CLI::Validator(
      [least, most, range](std::string& value) -> std::string {
        std::int64_t number = 0;
        // Nine digits keep the number below 10^9, so accumulating it cannot overflow and it
        // compares exactly with the 32-bit bounds. "0012" reads as 12, while "+5", "" and ten
        // digits are refused.
        bool digits = !value.empty() && value.size() <= 9;
        for (const char c : value) {
          if (c < '0' || c > '9') digits = false;
          // After the first non-digit the loop keeps running but adds nothing more.
          if (digits) number = number * 10 + (c - '0');
        }
        if (!digits || number < least || number > most) {
          return "'" + shown(value) + "' is not a whole number from " + range;
        }
        return "";
      },
      "N");
}

std::string delimiter_problem(const std::string& given, char& delimiter) {
  // The two characters backslash and t stand for a tab; any other text is taken byte for byte.
  const std::string named = given == "\\t" ? "\t" : given;
  const std::string problem = [&named]() -> std::string {
    if (named.size() != 1) return "is not one byte";
    const char c = named[0];
    const auto byte = static_cast<unsigned char>(c);
    // Checked first, so NUL, CR, LF and the quote get this reason and not a later one.
    if (c == '"' || c == '\r' || c == '\n' || c == '\0') {
      return "cannot separate fields (a quote, CR, LF or NUL)";
    }
    if (byte >= 0x80) return "is not an ASCII character";
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || c == '-' || c == ':' || c == '.' || c == '+') {
      return "can stand inside a header, date or number, which are never quoted (not a letter, "
             "digit, '-', ':', '.' or '+')";
    }
    return "";
  }();
  // The message quotes the text as given ("\t", not a tab), and `delimiter` keeps its old value.
  if (!problem.empty()) return "--delimiter: '" + shown(given) + "' " + problem;
  delimiter = named[0];
  return "";
}

void add_examples(CLI::App* command, const std::vector<std::string>& lines) {
  std::string block = "Examples:\n";
  for (const std::string& line : lines) block += "  " + line + "\n";
  // The new block goes in front of the existing footer, so a later call's block appears above an
  // earlier one's.
  command->footer(block + "\n" + command->get_footer());
}

void finish_options(CLI::App* app) {
  for (CLI::Option* option : app->get_options()) {
    // The validators' descriptions (the names one_of takes) become the type
    // name, in place of CLI11's own label.
    std::string label;
    // CLI11 throws OptionNotFound past the last validator, which is what ends this walk.
    for (int k = 0;; ++k) {
      CLI::Validator* validator = nullptr;
      try {
        validator = option->get_validator(k);
      } catch (const CLI::OptionNotFound&) {
        break;
      }
      // The first non-empty description wins; clearing each one stops CLI11 from also printing it
      // after the type name.
      if (label.empty()) label = validator->get_description();
      validator->description("");
      // CLI11's check() keeps the value as given; one_of's gives it as the
      // table writes it ("JSONL" becomes "jsonl").
      if (validator->get_name() == kOneOf) validator->non_modifying(false);
    }
    const std::string type = option->get_type_name();
    // Options that name their own type, such as FILE or N, keep it.
    if (type != "TEXT" && type != "INT") continue;
    const bool positional = option->get_lnames().empty() && option->get_snames().empty();
    option->type_name(positional ? "" : label);
  }
  // The predicate accepts every subcommand, so the recursion reaches commands at any depth.
  for (CLI::App* sub : app->get_subcommands([](CLI::App*) { return true; })) {
    finish_options(sub);
  }
}

}  // namespace varnok::cli

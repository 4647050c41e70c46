// varnok date: the date library's operations on dates read strictly (see
// cli/date.hpp for the forms and the range), and their set-up on the parser.
#include "cli/date.hpp"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "calendar/calendar.hpp"
#include "calendar_names/calendar_names.hpp"
#include "calendar_text/calendar_text.hpp"
#include "cli/messages.hpp"
#include "cli/option_checks.hpp"
#include "cli/output.hpp"
#include "text/text.hpp"

namespace varnok::cli {
namespace {

using DateOptions = DateCommand::Options;

// A date as the command line reads it, and the form it was written in.
struct Date {
  CivilDate civil;
  bool iso = false;
};

// mm-dd-yyyy or yyyy-mm-dd naming a real day from 01-01-1900 to 12-31-9999
// (four digits cannot name a later year); false for anything else.
bool read_date(std::string_view text, Date& date) {
  return calendar_text::read_date_text(text, date.civil, date.iso) ==
             calendar_text::DateProblem::kNone &&
         date.civil.year >= 1900;
}

using calendar_text::library_text;

// `date` in the form `like` was written in: yyyy-mm-dd or mm-dd-yyyy.
std::string in_form_of(const Date& like, const CivilDate& date) {
  if (!like.iso) return library_text(date);
  char text[10];
  return std::string(text, calendar_text::write_iso_date(date, text));
}

// A day count: decimal digits after an optional sign, within 32 bits.
bool read_day_count(std::string_view text, std::int32_t& days) {
  const std::size_t sign = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (text.size() == sign) return false;
  for (std::size_t k = sign; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
  }
  // from_chars reads a "-" but not a "+".
  const std::string_view number = text[0] == '+' ? text.substr(1) : text;
  const char* const end = number.data() + number.size();
  const auto [stop, error] = std::from_chars(number.data(), end, days);
  return error == std::errc() && stop == end;
}

// CLI11's check for DAYS: an empty answer accepts the text.
std::string day_count_problem(const std::string& text) {
  std::int32_t days = 0;
  if (read_day_count(text, days)) return "";
  return "'" + shown(text) +
         "' is not a number of days (decimal digits with an optional sign, -2147483648 to "
         "2147483647)";
}

// Reads each text as a date; names every one that is not (exit code 1).
bool read_dates(std::initializer_list<std::pair<const std::string*, Date*>> wanted) {
  bool all = true;
  for (const auto& [text, date] : wanted) {
    if (!read_date(*text, *date)) {
      report_failure("date", "'" + shown(*text) + "' is not a date");
      all = false;
    }
  }
  return all;
}

// The mask written for the date by FORMATDATE, one run of printable ASCII at
// a time. Edge choice: every other byte is copied as it is. The library
// lower-cases a mask as code page 437 text, which turns UTF-8 letters such as
// "Ú" into others, and reads the bytes 0x01 to 0x0A (tab and line feed among
// them) as placeholders; placeholders are ASCII letters, so only runs of
// printable ASCII can hold one.
std::string format_date(const std::string& date_text, std::string_view mask) {
  std::string out;
  while (!mask.empty()) {
    std::size_t run = 0;
    while (run < mask.size() && mask[run] >= 0x20 && mask[run] < 0x7F) ++run;
    if (run > 0) {
      out += FORMATDATE(date_text, mask.substr(0, run));
    } else {
      out += mask.front();
      run = 1;
    }
    mask.remove_prefix(run);
  }
  return out;
}

int print(platform::Files& files, const std::string& line) {
  std::string reason;
  if (!write_standard_output(files, line + "\n", reason)) {
    report_failure("standard output", reason);
    return kFailure;
  }
  return kSuccess;
}

int run_add(const DateOptions& options, platform::Files& files) {
  Date date;
  if (!read_dates({{&options.date, &date}})) return kFailure;
  std::int32_t days = 0;
  if (!read_day_count(options.days, days)) {  // varnok_main's parse has refused it already
    report_failure("date", day_count_problem(options.days));
    return kUsageError;
  }
  const CivilDate& civil = date.civil;
  // Serial day 1 is 01-01-1900; the sum is taken in 64 bits, where it cannot wrap.
  const std::int64_t result =
      std::int64_t{date_parts_to_days(civil.month, civil.day, civil.year)} + days;
  if (result < 1 || result > date_parts_to_days(12, 31, 9999)) {
    const std::string magnitude = days < 0 ? decimal_text(-std::int64_t{days})  // -2^31 too
                                           : decimal_text(days);
    report_failure("date", in_form_of(date, civil) + (days < 0 ? " minus " : " plus ") + magnitude +
                               (magnitude == "1" ? " day" : " days") + " is outside " +
                               in_form_of(date, CivilDate{1900, 1, 1}) + " to " +
                               in_form_of(date, CivilDate{9999, 12, 31}));
    return kFailure;
  }
  // DATEMATH's answer, mm-dd-yyyy inside the range just checked, read back
  // as numbers for the form of DATE.
  const std::string sum = DATEMATH(library_text(civil), days);
  Date later;
  if (!date.iso || !read_date(sum, later)) return print(files, sum);
  return print(files, in_form_of(date, later.civil));
}

int run_diff(const DateOptions& options, platform::Files& files) {
  Date first;
  Date second;
  if (!read_dates({{&options.date, &first}, {&options.other_date, &second}})) return kFailure;
  std::string first_text = library_text(first.civil);
  std::string second_text = library_text(second.civil);
  return print(files, decimal_text(DATEDIFF(first_text, second_text)));
}

int run_weekday(const DateOptions& options, platform::Files& files) {
  Date date;
  if (!read_dates({{&options.date, &date}})) return kFailure;
  std::string text = library_text(date.civil);
  std::string name;
  WEEKDAYNAME(text, name);
  return print(files, name);
}

int run_format(const DateOptions& options, platform::Files& files) {
  Date date;
  if (!read_dates({{&options.date, &date}})) return kFailure;
  return print(files, format_date(library_text(date.civil), options.mask));
}

int run_valid(const DateOptions& options, platform::Files& files) {
  Date date;
  const bool is_date = read_date(options.date, date);
  const int printed = print(files, is_date ? "yes" : "no");
  return printed != kSuccess ? printed : is_date ? kSuccess : kFailure;
}

constexpr char kDateHelp[] = "A date: mm-dd-yyyy or yyyy-mm-dd, 01-01-1900 to 12-31-9999";

constexpr char kMaskFooter[] =
    "MASK placeholders (the mask is read in lower case: MMMM is mmmm):\n"
    "  yyyy  the year, four digits (2008)      yy   its last two digits (08)\n"
    "  mmmm  the month's name (September)      mmm  its short name (Sept)\n"
    "  mm    the month, two digits (09)        m    the month (9)\n"
    "  dddd  the weekday's name (Tuesday)      ddd  its short name (Tues)\n"
    "  dd    the day, two digits (02)          d    the day (2)\n"
    "Short names: Jan Feb Mar Apr May June July Aug Sept Oct Nov Dec, and\n"
    "Sun Mon Tues Wed Thur Fri Sat. A run of one letter is read from the left,\n"
    "longest placeholder first: yyyyy is yyyy then y; a y alone is copied. Every m\n"
    "and d is a placeholder, also inside a word ('Date: d' gives \"2ate: 2\"). Other\n"
    "characters are copied, ASCII letters in lower case; names put in keep their\n"
    "capitals. For 09-02-2008 the mask 'dddd, mmmm d, yyyy' gives\n"
    "\"Tuesday, September 2, 2008\".\n"
    "\n";

}  // namespace

CLI::App* DateCommand::add(CLI::App& app) {
  Options& options = options_;
  CLI::App* date_app = app.add_subcommand(
      "date", "Date arithmetic on dates written mm-dd-yyyy or yyyy-mm-dd (1900 to 9999)");
  date_app->require_subcommand(1);
  // Each operation records itself once the whole line has been parsed.
  const auto operation = [date_app, &options](const char* name, const char* description,
                                              Operation which) {
    CLI::App* sub = date_app->add_subcommand(name, description);
    sub->final_callback([&options, which] { options.operation = which; });
    return sub;
  };

  CLI::App* add_app =
      operation("add", "The date DAYS days later (DATEMATH), in DATE's form", Operation::kAdd);
  add_app->add_option("DATE", options.date, kDateHelp)->required();
  add_app
      ->add_option("DAYS", options.days,
                   "Days to add: decimal digits with an optional sign; - goes back")
      ->required()
      ->type_name("INT")
      ->check(CLI::Validator(day_count_problem, ""));

  CLI::App* diff_app =
      operation("diff", "Days from SECOND to FIRST (DATEDIFF): positive when FIRST is later",
                Operation::kDiff);
  diff_app->add_option("FIRST", options.date, kDateHelp)->required();
  diff_app->add_option("SECOND", options.other_date, kDateHelp)->required();

  CLI::App* weekday_app =
      operation("weekday", "The weekday's name (WEEKDAYNAME)", Operation::kWeekday);
  weekday_app->add_option("DATE", options.date, kDateHelp)->required();

  CLI::App* format_app =
      operation("format", "The date written by a mask such as 'dddd, mmmm d, yyyy' (FORMATDATE)",
                Operation::kFormat);
  format_app->add_option("DATE", options.date, kDateHelp)->required();
  format_app
      ->add_option("MASK", options.mask, "Placeholders (below) and other text; read in lower case")
      ->required();
  // Each operation's help ends with its own examples (format's after its
  // placeholders).
  add_examples(format_app, {"varnok date format 2008-09-02 'dddd, mmmm d, yyyy'",
                            "varnok date format 12-25-2008 yyyy-mm-dd"});
  format_app->footer(kMaskFooter + format_app->get_footer());
  add_examples(add_app, {"varnok date add 12-25-2008 7", "varnok date add 2009-01-01 -7"});
  add_examples(diff_app, {"varnok date diff 2009-01-01 12-25-2008"});
  add_examples(weekday_app, {"varnok date weekday 2008-09-02"});

  CLI::App* valid_app = operation(
      "valid",
      "Prints yes (exit 0) for a date that add, diff, weekday and format take, else no (exit 1)",
      Operation::kValid);
  valid_app->add_option("DATE", options.date, "The text to judge")->required();
  add_examples(valid_app, {"varnok date valid 02-29-2008"});
  // Once its operations are added: they keep the footer without examples.
  add_examples(date_app, {"varnok date add 12-25-2008 7", "varnok date diff 2009-01-01 12-25-2008",
                          "varnok date weekday 2008-09-02",
                          "varnok date format 2008-09-02 'dddd, mmmm d, yyyy'",
                          "varnok date valid 02-29-2008"});
  return date_app;
}

int DateCommand::run(platform::Files& files) {
  const Options& options = options_;
  switch (options.operation) {
    case Operation::kAdd:
      return run_add(options, files);
    case Operation::kDiff:
      return run_diff(options, files);
    case Operation::kWeekday:
      return run_weekday(options, files);
    case Operation::kFormat:
      return run_format(options, files);
    case Operation::kValid:
      return run_valid(options, files);
    case Operation::kNone:
      break;
  }
  return kUsageError;  // not reached: `date` requires one operation
}

}  // namespace varnok::cli

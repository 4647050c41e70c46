// varnok date: the date library's operations (DATEMATH, DATEDIFF,
// WEEKDAYNAME, FORMATDATE) on dates read strictly.
//
//   varnok date add 12-25-2008 7          // 01-01-2009
//   varnok date diff 2024-03-01 2024-02-01  // 29
//   varnok date weekday 2024-02-29        // Thursday
//   varnok date format 09-02-2008 'dddd, mmmm d, yyyy'
//   varnok date valid 02-30-2024          // no, exit code 1
//
// The command line reads dates more strictly than the library it runs: a
// date is mm-dd-yyyy or ISO yyyy-mm-dd, exactly two digits of month and day
// and four of year, "-" between them, naming a real day from 01-01-1900 to
// 12-31-9999. Edge choice: "2/9/08", "2-9-2008", "" (the library's today)
// and anything else are not dates here, and `date valid` says no to them;
// the other operations refuse them with "varnok: date: 'TEXT' is not a
// date", exit code 1. A date is printed in the form it was given (ISO in,
// ISO out). DAYS is decimal digits with an optional sign, within 32 bits
// ("+7", "-3", "007"; not "0x10", "1e3", " 7", "+"); anything else is a usage
// error, caught while parsing. `add` refuses a result outside 01-01-1900 to
// 12-31-9999 (exit code 1).
#pragma once

#include <string>

#include "cli/command.hpp"
#include "platform/platform.hpp"

namespace varnok::cli {

// `varnok date` and its five operations on the parser, and their run.
class DateCommand : public Command {
 public:
  // The operation and its arguments as typed.
  enum class Operation { kNone, kAdd, kDiff, kWeekday, kFormat, kValid };
  struct Options {
    Operation operation = Operation::kNone;
    std::string date;        // DATE; FIRST for diff
    std::string other_date;  // diff's SECOND
    std::string days;        // add's DAYS, already checked as a day count
    std::string mask;        // format's MASK
  };

  CLI::App* add(CLI::App& app) override;
  int run(platform::Files& files) override;

 private:
  Options options_;
};

}  // namespace varnok::cli

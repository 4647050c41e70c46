// Dates as incoming text gives them: yyyy-mm-dd or mm-dd-yyyy, read strictly
// into the calendar's numbers and the archive's day numbers.
#include <string>

#include "archive/archive.hpp"
#include "calendar/calendar.hpp"
#include "intake/intake.hpp"

namespace varnok::intake {
namespace {

// The value of `count` decimal digits at `text`, or -1 when one is not a digit.
std::int32_t digits(std::string_view text, std::size_t count) {
  std::int32_t value = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (text[k] < '0' || text[k] > '9') return -1;
    value = value * 10 + (text[k] - '0');
  }
  return value;
}

}  // namespace

DateProblem read_date_text(std::string_view text, CivilDate& date, bool& iso) {
  CivilDate read;
  bool read_iso = false;
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    read = {digits(text, 4), digits(text.substr(5), 2), digits(text.substr(8), 2)};
    read_iso = true;
  } else if (text.size() == 10 && text[2] == '-' && text[5] == '-') {
    read = {digits(text.substr(6), 4), digits(text, 2), digits(text.substr(3), 2)};
  } else {
    return DateProblem::kNotADate;
  }
  if (read.year < 0 || read.month < 0 || read.day < 0) return DateProblem::kNotADate;
  if (read.month < 1 || read.month > 12 || read.day < 1 ||
      read.day > month_length(read.month, read.year)) {
    return DateProblem::kNoSuchDate;
  }
  date = read;
  iso = read_iso;
  return DateProblem::kNone;
}

namespace {

// Where `date` lies against the archive's days: -1 before the first, 1
// after the last, else 0 with its day number.
int place_in_archive(const CivilDate& date, std::uint16_t& day_number) {
  // The years first: serial_from_civil takes dates from March of year 0 on.
  if (date.year < 1899) return -1;
  if (date.year > 2079) return 1;
  const std::int64_t serial = serial_from_civil(date);
  if (serial < archive::kEarliestSerial) return -1;
  if (serial > archive::kLatestSerial) return 1;
  day_number = archive::day_number_of(serial);
  return 0;
}

bool later(const CivilDate& a, const CivilDate& b) {
  if (a.year != b.year) return a.year > b.year;
  if (a.month != b.month) return a.month > b.month;
  return a.day > b.day;
}

}  // namespace

DateProblem read_csv_date(std::string_view text, std::uint16_t& day_number) {
  CivilDate date;
  bool iso = false;
  const DateProblem problem = read_date_text(text, date, iso);
  if (problem != DateProblem::kNone) return problem;
  return place_in_archive(date, day_number) == 0 ? DateProblem::kNone
                                                 : DateProblem::kOutsideTheArchive;
}

RangeProblem read_day_range(std::optional<std::string_view> since,
                            std::optional<std::string_view> until, std::uint16_t& since_day,
                            std::uint16_t& until_day, DateProblem& date_problem) {
  CivilDate first;
  CivilDate last;
  bool iso = false;
  if (since && (date_problem = read_date_text(*since, first, iso)) != DateProblem::kNone) {
    return RangeProblem::kSince;
  }
  if (until && (date_problem = read_date_text(*until, last, iso)) != DateProblem::kNone) {
    return RangeProblem::kUntil;
  }
  if (since && until && later(first, last)) return RangeProblem::kReversed;
  std::uint16_t from = 0;
  std::uint16_t to = 0xFFFF;
  const int since_place = since ? place_in_archive(first, from) : -1;
  const int until_place = until ? place_in_archive(last, to) : 1;
  if (since_place > 0 || until_place < 0) {
    // None of the archive's days.
    from = 1;
    to = 0;
  }
  since_day = from;
  until_day = to;
  return RangeProblem::kNone;
}

std::string date_problem_text(DateProblem problem, std::string_view quoted) {
  const char* words = nullptr;
  switch (problem) {
    case DateProblem::kNone:
      return "";
    case DateProblem::kNotADate:
      words = "' is not a date (yyyy-mm-dd or mm-dd-yyyy)";
      break;
    case DateProblem::kNoSuchDate:
      words = "' is no such date";
      break;
    case DateProblem::kOutsideTheArchive:
      words = "' is outside the archive's dates (1899-12-30 to 2079-06-04)";
      break;
  }
  // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on a chain of
  // operator+ over temporaries.
  std::string text = "'";
  text += quoted;
  text += words;
  return text;
}

}  // namespace varnok::intake

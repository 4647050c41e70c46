// A date's text: read strictly, its problems in words, written in ISO and in
// the library's form, placed against the archive's days.
#include "calendar_text/calendar_text.hpp"

#include <cstring>
#include <string>

#include "archive/archive.hpp"
#include "text/text.hpp"

namespace varnok::calendar_text {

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

DateProblem read_csv_date(std::string_view text, std::uint16_t& day_number) {
  CivilDate date;
  bool iso = false;
  const DateProblem problem = read_date_text(text, date, iso);
  if (problem != DateProblem::kNone) return problem;
  return place_in_archive(date, day_number) == 0 ? DateProblem::kNone
                                                 : DateProblem::kOutsideTheArchive;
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

char* write_iso_date(const CivilDate& date, char* out) {
  out = write_decimal(static_cast<std::uint64_t>(date.year), 4, out);
  *out++ = '-';
  std::memcpy(out, two_digits(static_cast<std::uint32_t>(date.month)), 2);
  out[2] = '-';
  std::memcpy(out + 3, two_digits(static_cast<std::uint32_t>(date.day)), 2);
  return out + 5;
}

char* write_iso_date(std::uint16_t day_number, char* out) {
  return write_iso_date(civil_from_serial(archive::serial_of(day_number)), out);
}

std::string library_text(const CivilDate& date) {
  std::string text;
  MAKEDATE(date.month, date.day, date.year, text);
  return text;
}

}  // namespace varnok::calendar_text

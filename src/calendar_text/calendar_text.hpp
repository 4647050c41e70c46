// A date's text, in one place beside the calendar's lenient reader: the
// strict reading of yyyy-mm-dd and mm-dd-yyyy (every face reads a date given
// on a command line, to Python or to SQL so), its problems in words, the ISO
// date written, the library's mm-dd-yyyy, and a date placed against the
// archive's days.
//
//   CivilDate date;
//   bool iso = false;
//   if (calendar_text::read_date_text("2008-02-29", date, iso) ==
//       calendar_text::DateProblem::kNone) {
//     char out[16];
//     std::string(out, calendar_text::write_iso_date(date, out));  // "2008-02-29"
//     calendar_text::library_text(date);                           // "02-29-2008"
//   }
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "calendar/calendar.hpp"

namespace varnok::calendar_text {

// What keeps a text from being a date.
enum class DateProblem {
  kNone,
  kNotADate,    // not yyyy-mm-dd or mm-dd-yyyy
  kNoSuchDate,  // a month outside 1 to 12, a day outside its month
  kOutsideTheArchive,
};

// Reads a date written yyyy-mm-dd (`iso` set) or mm-dd-yyyy (`iso`
// cleared), with exactly those digit counts and "-" between them, naming a
// real day of the Gregorian calendar. Sets `date` and `iso` only when it
// gives kNone.
//
//   read_date_text("2008-02-29", date, iso)  // kNone, {2008, 2, 29}, iso
//   read_date_text("02-29-2007", date, iso)  // kNoSuchDate
//   read_date_text("2/9/08", date, iso)      // kNotADate
//
// Edge choice: year 0000 reads, as the year before 1; a caller limits the
// range.
DateProblem read_date_text(std::string_view text, CivilDate& date, bool& iso);

// The archive day number of a CSV date (read_date_text), which must lie
// from 1899-12-30 to 2079-06-04, else kOutsideTheArchive.
DateProblem read_csv_date(std::string_view text, std::uint16_t& day_number);

// Where `date` lies against the archive's days: -1 before the first
// (1899-12-30), 1 after the last (2079-06-04), else 0 with its day number
// set.
int place_in_archive(const CivilDate& date, std::uint16_t& day_number);

// The words for a problem of the date text `quoted` (as a message shows it):
// "'QUOTED' is not a date (yyyy-mm-dd or mm-dd-yyyy)", "'QUOTED' is no such
// date", "'QUOTED' is outside the archive's dates (1899-12-30 to
// 2079-06-04)"; "" for kNone.
std::string date_problem_text(DateProblem problem, std::string_view quoted);

// The ISO 8601 date (yyyy-mm-dd, ten characters) of `date`, written at `out`;
// returns the end. Edge choice: a year past 9999 is written with all its
// digits.
char* write_iso_date(const CivilDate& date, char* out);

// The ISO date of an archive day number: 0 gives 1899-12-30, 2 gives
// 1900-01-01, 65535 gives 2079-06-04.
char* write_iso_date(std::uint16_t day_number, char* out);

// The date text the library reads: mm-dd-yyyy.
std::string library_text(const CivilDate& date);

}  // namespace varnok::calendar_text

#include "calendar_names/calendar_names.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "calendar/calendar.hpp"
#include "text/text.hpp"

namespace varnok {
namespace {

// ---------------------------------------------------------------- name tables
// Constant lists, numbered from 1 by LISTITEM. The full names serve both
// families; the short lists belong to the list lookups only.

constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

constexpr std::array<std::string_view, 12> kMonthShortNames = {
    "Jan", "Feb", "Mar", "Apr", "May", "June", "July", "Aug", "Sept", "Oct", "Nov", "Dec"};

constexpr std::array<std::string_view, 7> kDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};

constexpr std::array<std::string_view, 7> kDayShortNames = {"Sun",  "Mon", "Tues", "Wed",
                                                            "Thur", "Fri", "Sat"};

constexpr std::array<std::string_view, 7> kDayInitials = {"Su", "M", "Tu", "W", "Th", "F", "Sa"};

// The words MONTHNUMBER accepts, lower case: each month's full name and its
// three-letter form ("sep", not "sept"), and the month number it gives.
constexpr std::array<std::string_view, 12> kMonthWords = {
    "january", "february", "march",     "april",   "may",      "june",
    "july",    "august",   "september", "october", "november", "december"};

constexpr std::array<std::string_view, 12> kMonthShortWords = {
    "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};

constexpr std::array<std::string_view, 12> kMonthNumbers = {"01", "02", "03", "04", "05", "06",
                                                            "07", "08", "09", "10", "11", "12"};

// The mask placeholders in the order they are replaced; the marker that
// stands for placeholder n between the two passes is the byte n.
constexpr std::array<std::string_view, 10> kPlaceholders = {"yyyy", "yy",   "mmmm", "mmm", "mm",
                                                            "m",    "dddd", "ddd",  "dd",  "d"};

// The accepted words must be the lower-cased names, or MONTHNUMBER would not
// undo MONTHTONAME and MONTHTOABBREV.
constexpr bool is_lower_case_of(std::string_view lower, std::string_view name) {
  if (lower.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const char expected = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower[i] != expected) return false;
  }
  return true;
}

constexpr bool month_words_match_names() {
  for (std::size_t i = 0; i < kMonthNames.size(); ++i) {
    if (!is_lower_case_of(kMonthWords[i], kMonthNames[i])) return false;
    if (!is_lower_case_of(kMonthShortWords[i], kMonthNames[i].substr(0, 3))) return false;
  }
  return true;
}
static_assert(month_words_match_names());

// Writes item `number` of `list` into `out`; a number outside the list leaves
// `out` as it was.
void write_list_item(std::int32_t number, ConstantList list, std::string& out) {
  if (number < 1 || number > static_cast<std::int32_t>(list.size())) return;
  out = LISTITEM(number, list);
}

}  // namespace

// ---------------------------------------------------------------- month numbers

std::string MONTHNUMBER(std::string_view name) {
  const std::string lower = LOWERTEXT(name);
  for (std::int32_t month = 1; month <= static_cast<std::int32_t>(kMonthWords.size()); ++month) {
    if (SAMETEXT(lower, LISTITEM(month, kMonthWords)) ||
        SAMETEXT(lower, LISTITEM(month, kMonthShortWords))) {
      return LISTITEM(month, kMonthNumbers);
    }
  }
  return {};
}

// ---------------------------------------------------------------- list lookups

void MONTHNAME(std::int32_t month, std::string& out) {
  write_list_item(month, kMonthNames, out);
}

void MONTHABBREV(std::int32_t month, std::string& out) {
  write_list_item(month, kMonthShortNames, out);
}

void DAYNAME(std::int32_t weekday, std::string& out) {
  write_list_item(weekday, kDayNames, out);
}

void DAYABBREV(std::int32_t weekday, std::string& out) {
  write_list_item(weekday, kDayShortNames, out);
}

// ---------------------------------------------------------------- value-returning forms

std::string MONTHTONAME(std::int32_t month) {
  return LISTITEM(month, kMonthNames);
}

std::string MONTHTOABBREV(std::int32_t month) {
  return MIDTEXT(MONTHTONAME(month), 1, 3);
}

std::string WEEKDAYTONAME(std::int32_t weekday) {
  // Sunday to Friday by number; everything else, 7 included, is Saturday.
  constexpr std::int32_t kSaturday = 7;
  return LISTITEM(weekday >= 1 && weekday < kSaturday ? weekday : kSaturday, kDayNames);
}

std::string WEEKDAYTOABBREV(std::int32_t weekday) {
  return MIDTEXT(WEEKDAYTONAME(weekday), 1, 3);
}

std::string WEEKDAYTOINITIAL(std::int32_t weekday) {
  return LISTITEM(weekday, kDayInitials);
}

// ---------------------------------------------------------------- dates

void WEEKDAYNAME(std::string& date, std::string& out) {
  DAYNAME(WEEKDAYNUMBER(date), out);
}

std::string FORMATDATE(std::string_view date, std::string_view mask) {
  std::string own_date(date);
  if (ISVALIDDATE(own_date) == 0) return own_date;  // now with "-" for every "/"

  std::int32_t month = 0;
  std::int32_t day = 0;
  std::int32_t year = 0;  // already widened from two digits, and 1900 or later
  SPLITDATE(own_date, month, day, year);

  std::string month_name;
  std::string month_short;
  std::string day_name;
  std::string day_short;
  MONTHNAME(month, month_name);
  MONTHABBREV(month, month_short);
  const std::int32_t weekday = WEEKDAYNUMBER(own_date);
  DAYNAME(weekday, day_name);
  DAYABBREV(weekday, day_short);

  const std::string year_text = NUMPICTURE(year, "0000");
  // The value of placeholder n at index n - 1.
  const std::array<std::string, kPlaceholders.size()> values = {year_text,
                                                                RIGHTTEXT(year_text, 2),
                                                                month_name,
                                                                month_short,
                                                                NUMPICTURE(month, "00"),
                                                                NUMPLAIN(month),
                                                                day_name,
                                                                day_short,
                                                                NUMPICTURE(day, "00"),
                                                                NUMPLAIN(day)};

  // First every placeholder becomes its marker byte, longest first within a
  // letter, so no inserted name is ever read as a placeholder; then every
  // marker, also one that stood in the mask, becomes its value.
  constexpr std::int32_t kRows = static_cast<std::int32_t>(kPlaceholders.size());
  std::string result = LOWERTEXT(mask);
  for (std::int32_t row = 1; row <= kRows; ++row) {
    result = REPLACEALL(LISTITEM(row, kPlaceholders), CHARTEXT(row), result);
  }
  for (std::int32_t row = 1; row <= kRows; ++row) {
    result = REPLACEALL(CHARTEXT(row), values[static_cast<std::size_t>(row - 1)], result);
  }
  return result;
}

}  // namespace varnok

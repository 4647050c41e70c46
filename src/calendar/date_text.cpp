// Reading date text: month, day and year from a lenient text, and the check
// whether a text names a real date from 1900 on.
#include "calendar/calendar.hpp"
#include "text/text.hpp"

namespace varnok {
namespace {

// A year below 80 is 20xx, 80 to 99 is 19xx; others stay. Negative years are
// "below 80" too; the sum cannot overflow since the smallest year is -2^31.
std::int32_t widen_two_digit_year(std::int32_t year) noexcept {
  if (year < 80) return year + 2000;
  if (year < 100) return year + 1900;
  return year;
}

std::int32_t read_field(const std::string& text, std::int32_t field) {
  return FLOORINT(TEXTVALUE(FIELDTEXT(text, "-", field)));
}

}  // namespace

void SPLITDATE(std::string& date_text, std::int32_t& month, std::int32_t& day, std::int32_t& year) {
  if (date_text.empty()) date_text = TODAYTEXT();
  date_text = REPLACEALL("/", "-", date_text);
  month = read_field(date_text, 1);
  day = read_field(date_text, 2);
  year = widen_two_digit_year(read_field(date_text, 3));
}

std::int32_t ISVALIDDATE(std::string& date_text) {
  if (date_text.empty()) return 0;
  std::int32_t month = 0;
  std::int32_t day = 0;
  std::int32_t year = 0;
  SPLITDATE(date_text, month, day, year);
  if (month < 1 || month > 12) return 0;
  const std::int32_t length = DAYSINMONTH(month) + (month == 2 ? ISLEAPYEAR(year) : 0);
  if (day < 1 || day > length) return 0;
  if (year < 1900) return 0;
  return -1;
}

}  // namespace varnok

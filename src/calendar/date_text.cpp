// Reading date text: month, day and year from a lenient text, and the check
// whether a text names a real date from 1900 on.
#include <algorithm>
#include <string_view>

#include "calendar/calendar.hpp"
#include "text/text.hpp"

namespace varnok {
namespace {

// A field as a number, by FLOORINT of TEXTVALUE. The usual field, one to nine
// plain digits, is read directly: its value is whole and in range, so both
// ways give the same number.
std::int32_t read_field(std::string_view field) noexcept {
  if (!field.empty() && field.size() <= 9) {
    std::int32_t value = 0;
    for (const char byte : field) {
      const auto digit = static_cast<unsigned char>(byte) - static_cast<unsigned>('0');
      if (digit > 9) return FLOORINT(TEXTVALUE(field));
      value = value * 10 + static_cast<std::int32_t>(digit);
    }
    return value;
  }
  return FLOORINT(TEXTVALUE(field));
}

}  // namespace

void SPLITDATE(std::string& date_text, std::int32_t& month, std::int32_t& day, std::int32_t& year) {
  if (date_text.empty()) date_text = TODAYTEXT();
  // Every "/" becomes "-" in the caller's own text.
  std::replace(date_text.begin(), date_text.end(), '/', '-');
  // Fields 1 to 3 between the hyphens, read in place; a field the text does
  // not reach is empty and reads 0, anything after a third hyphen is ignored.
  std::int32_t fields[3] = {0, 0, 0};
  std::string_view rest = date_text;
  for (std::int32_t& field : fields) {
    const std::size_t hyphen = rest.find('-');
    field = read_field(rest.substr(0, hyphen));
    if (hyphen == std::string_view::npos) break;
    rest.remove_prefix(hyphen + 1);
  }
  month = fields[0];
  day = fields[1];
  year = widen_two_digit_year(fields[2]);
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

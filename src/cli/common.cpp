// Archive day numbers as ISO dates and back, for convert and build.
#include <cstring>

#include "calendar/calendar.hpp"
#include "cli/cli.hpp"
#include "cli/messages.hpp"

namespace varnok::cli {

void write_iso_date(std::uint16_t day_number, char* out) {
  if (day_number == 0) {
    // Serial day -1 has no date text of its own in the library.
    std::memcpy(out, "1899-12-30", 10);
    return;
  }
  // Archive day d is serial day d - 1, whose text is mm-dd-yyyy.
  char text[10];
  write_days_to_date(day_number - 1, text);
  std::memcpy(out, text + 6, 4);
  out[4] = '-';
  std::memcpy(out + 5, text, 2);
  out[7] = '-';
  std::memcpy(out + 8, text + 3, 2);
}

namespace {

// The value of `count` digits at `text`, or -1 when one is not a digit.
std::int32_t digits(const char* text, int count) {
  std::int32_t value = 0;
  for (int k = 0; k < count; ++k) {
    if (text[k] < '0' || text[k] > '9') return -1;
    value = value * 10 + (text[k] - '0');
  }
  return value;
}

}  // namespace

bool read_csv_date(const std::string& text, std::uint16_t& day_number, std::string& reason) {
  std::int32_t year = -1;
  std::int32_t month = -1;
  std::int32_t day = -1;
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    year = digits(text.data(), 4);
    month = digits(text.data() + 5, 2);
    day = digits(text.data() + 8, 2);
  } else if (text.size() == 10 && text[2] == '-' && text[5] == '-') {
    month = digits(text.data(), 2);
    day = digits(text.data() + 3, 2);
    year = digits(text.data() + 6, 4);
  }
  if (year < 0 || month < 0 || day < 0) {
    reason = "'" + shown(text) + "' is not a date (yyyy-mm-dd or mm-dd-yyyy)";
    return false;
  }
  const std::int32_t month_length = month == 2 ? 28 + ISLEAPYEAR(year) : DAYSINMONTH(month);
  if (month < 1 || month > 12 || day < 1 || day > month_length) {
    reason = "'" + shown(text) + "' is no such date";
    return false;
  }
  // Day number d is 30 December 1899 plus d days: serial day d - 1.
  std::int32_t number = -1;
  if (year == 1899 && month == 12 && day >= 30) {
    number = day - 30;
  } else if (year >= 1900) {
    number = date_parts_to_days(month, day, year) + 1;
  }
  if (number < 0 || number > 65535) {
    reason = "'" + shown(text) + "' is outside the archive's dates (1899-12-30 to 2079-06-04)";
    return false;
  }
  day_number = static_cast<std::uint16_t>(number);
  return true;
}

}  // namespace varnok::cli

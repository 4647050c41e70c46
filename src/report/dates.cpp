// Dates in reports: written from the calendar's numbers.
#include <cstring>

#include "report/report.hpp"
#include "text/text.hpp"

namespace varnok::report {

// Writes year, dash, two-digit month, dash, two-digit day. It returns the position just past the
// day digits and writes no terminator.
char* write_iso_date(const CivilDate& date, char* out) {
  out = write_decimal(static_cast<std::uint64_t>(date.year), 4, out);
  *out++ = '-';
  std::memcpy(out, two_digits(static_cast<std::uint32_t>(date.month)), 2);
  out[2] = '-';
  std::memcpy(out + 3, two_digits(static_cast<std::uint32_t>(date.day)), 2);
  return out + 5;
}

// The archive day number goes to a serial and then to a civil date before being written.
char* write_iso_date(std::uint16_t day_number, char* out) {
  return write_iso_date(civil_from_serial(archive::serial_of(day_number)), out);
}

}  // namespace varnok::report

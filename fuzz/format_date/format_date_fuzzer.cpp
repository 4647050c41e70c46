// FORMATDATE with any date text and any mask (zero and marker bytes
// included). An invalid date comes back as its normalised text whatever the
// mask; a valid one with a four-digit year, formatted by "mm-dd-yyyy" in any
// case, gives a valid ten-character date text of the same date; a mask with
// nothing to replace comes back lower-cased; nothing grows beyond the longest
// value per mask byte.
#include <cstddef>
#include <cstdint>
#include <string>

#include "calendar/calendar.hpp"
#include "calendar_names/calendar_names.hpp"
#include "fuzz_check.hpp"
#include "fuzz_clock.hpp"
#include "text/text.hpp"

namespace varnok::fuzz {
namespace {

bool has_placeholder(const std::string& lowered) {
  for (const char byte : lowered) {
    if (byte == 'm' || byte == 'd' || (byte >= 0x01 && byte <= 0x0A)) return true;
  }
  return lowered.find("yy") != std::string::npos;
}

}  // namespace
}  // namespace varnok::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnok;
  using fuzz::require;
  fuzz::Input input(data, size);
  const std::string date = input.next_text();
  const std::string mask = input.rest();

  const std::string result = FORMATDATE(date, mask);

  std::string checked = date;
  if (ISVALIDDATE(checked) == 0) {
    require(result == checked, "an invalid date comes back normalised, the mask unused", result);
    return 0;
  }
  // The longest value is a nine-letter name or a ten-character year.
  require(result.size() <= 10 * mask.size(), "each mask byte gives ten bytes at most");
  const std::string lowered = LOWERTEXT(mask);
  if (!fuzz::has_placeholder(lowered)) {
    require(result == lowered, "a mask without placeholders comes back lower-cased", result);
  }

  std::string split = date;
  std::int32_t month = 0, day = 0, year = 0;
  SPLITDATE(split, month, day, year);
  if (year > 9999) return 0;
  for (const char* numeric_mask : {"mm-dd-yyyy", "MM-DD-YYYY", "mM-Dd-yYyY"}) {
    std::string formatted = FORMATDATE(date, numeric_mask);
    require(formatted.size() == 10, "mm-dd-yyyy gives ten characters", formatted);
    std::string copy = formatted;
    require(ISVALIDDATE(copy) == -1, "mm-dd-yyyy gives a valid date text", formatted);
    std::int32_t month_again = 0, day_again = 0, year_again = 0;
    SPLITDATE(formatted, month_again, day_again, year_again);
    require(month_again == month && day_again == day && year_again == year,
            "mm-dd-yyyy gives the same date", formatted);
  }
  return 0;
}

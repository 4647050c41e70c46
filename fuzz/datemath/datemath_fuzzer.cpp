// DATEMATH through its exported boundary: the date text goes in as a string
// made by SysAllocStringByteLen (or as the null string), DATEMATH releases it,
// and the result is a new ten-byte string that the caller releases; the
// sanitizers see any leak, double release or stray access. The result is
// that of the date operation itself, and for a valid date whose result stays
// within 01-01-1900 to 12-31-9999, going back by the same number of days
// gives the date again.
#include "VarnokGameNews.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "calendar/calendar.hpp"
#include "fuzz_check.hpp"
#include "fuzz_clock.hpp"

namespace varnok::fuzz {
namespace {

// DATEMATH across the boundary; `text` null passes the null string.
std::string exported_datemath(const std::string* text, std::int32_t days) {
  VarnokString argument = nullptr;
  if (text != nullptr) {
    argument = SysAllocStringByteLen(text->data(), static_cast<unsigned int>(text->size()));
    require(argument != nullptr, "the argument string is made");
    require(SysStringByteLen(argument) == text->size(), "the argument string keeps its length");
  }
  VarnokString result = ::DATEMATH(argument, days);
  require(result != nullptr, "DATEMATH gives a string");
  const std::string bytes(reinterpret_cast<const char*>(result), SysStringByteLen(result));
  require(reinterpret_cast<const char*>(result)[bytes.size()] == '\0', "the result is terminated");
  SysFreeString(result);
  return bytes;
}

}  // namespace
}  // namespace varnok::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnok;
  using fuzz::require;
  fuzz::Input input(data, size);
  const std::int32_t days = input.next_int32();
  const bool null_string = input.next_byte() == 0xFF;
  const std::string text = null_string ? std::string() : input.rest();

  const std::string result = fuzz::exported_datemath(null_string ? nullptr : &text, days);
  require(result.size() == 10, "DATEMATH gives ten characters", result);
  require(result == DATEMATH(text, days), "the export gives the date operation's result", result);

  std::string date = text;
  if (ISVALIDDATE(date) == 0) return 0;
  const std::int64_t start = DATETODAYS(date);
  const std::int64_t shifted = start + days;
  if (start > 2958464 || shifted < 1 || shifted > 2958464) return 0;
  const std::string back = fuzz::exported_datemath(&result, -days);
  require(back == DAYSTODATE(static_cast<std::int32_t>(start)),
          "going back by the same days gives the date again", result + " back to " + back);
  return 0;
}

// Time text of any bytes through SPLITTIME and TIMETOSECONDS, and times
// written by MAKETIME24, MAKETIME12 and SECONDSTOTIME read back. A text that
// is not empty is never changed; TIMETOSECONDS is 3600 x hour + 60 x minute +
// second in wrapping 32-bit arithmetic; every time of a day written in either
// form reads back as itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.hpp"
#include "fuzz_clock.hpp"
#include "time_of_day/time_of_day.hpp"

namespace varnok::fuzz {
namespace {

std::int32_t wrapped_seconds(std::int32_t hour, std::int32_t minute, std::int32_t second) {
  const std::uint32_t sum = 3600u * static_cast<std::uint32_t>(hour) +
                            60u * static_cast<std::uint32_t>(minute) +
                            static_cast<std::uint32_t>(second);
  return static_cast<std::int32_t>(sum);
}

void check_reads_back(const std::string& written, std::int32_t hour, std::int32_t minute,
                      std::int32_t second) {
  std::string text = written;
  std::int32_t h = -1, m = -1, s = -1;
  SPLITTIME(text, h, m, s);
  require(h == hour && m == minute && s == second, "a written time reads back as itself", written);
}

}  // namespace
}  // namespace varnok::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnok;
  using fuzz::require;
  fuzz::Input input(data, size);
  const std::string time = input.next_text();

  std::string text = time;
  std::int32_t hour = 0, minute = 0, second = 0;
  SPLITTIME(text, hour, minute, second);
  require(text == (time.empty() ? std::string(fuzz::kFixedNow) : time),
          "SPLITTIME fills only an empty text", text);
  std::string counted = time;
  const std::int32_t seconds = TIMETOSECONDS(counted);
  require(counted == text, "TIMETOSECONDS leaves the text as SPLITTIME does", counted);
  require(seconds == fuzz::wrapped_seconds(hour, minute, second),
          "TIMETOSECONDS is 3600 x hour + 60 x minute + second", std::to_string(seconds));
  std::string first = time;
  std::string later = time;
  require(TIMEDIFF(first, later) == 0, "a time is 0 seconds from itself");

  // A time of day from the next bytes, written and read back.
  const auto in_day = static_cast<std::uint32_t>(input.next_int32()) % 86400u;
  const auto h = static_cast<std::int32_t>(in_day / 3600);
  const auto m = static_cast<std::int32_t>(in_day / 60 % 60);
  const auto s = static_cast<std::int32_t>(in_day % 60);
  std::string written;
  MAKETIME24(h, m, s, written);
  fuzz::check_reads_back(written, h, m, s);
  MAKETIME12(h, m, s, written);
  require(written.size() == 9, "a 12-hour time text is nine characters", written);
  fuzz::check_reads_back(written, h, m, s);
  const std::string from_seconds = SECONDSTOTIME(static_cast<std::int32_t>(in_day));
  std::string read_back = from_seconds;
  require(TIMETOSECONDS(read_back) == static_cast<std::int32_t>(in_day),
          "seconds of the day read back as themselves", from_seconds);

  // Any numbers: the writers must not fail, whatever they write.
  const std::int32_t any_hour = input.next_int32();
  const std::int32_t any_minute = input.next_int32();
  const std::int32_t any_second = input.next_int32();
  MAKETIME24(any_hour, any_minute, any_second, written);
  MAKETIME12(any_hour, any_minute, any_second, written);
  require(written.size() == 9, "a 12-hour time text is nine characters", written);
  SECONDSTOTIME(any_hour);
  return 0;
}

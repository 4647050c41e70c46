// The calendar library from C++: a date text's serial day number, weekday and
// the date a week later.
#include <cstdio>
#include <string>

#include <varnok/calendar/calendar.hpp>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string text = argv[i];
    const std::int32_t serial = varnok::DATETODAYS(text);  // normalises `text`
    const std::int32_t weekday = varnok::WEEKDAYNUMBER(text);
    std::printf("%s: day %d, weekday %d, a week later %s\n", text.c_str(), static_cast<int>(serial),
                static_cast<int>(weekday), varnok::DATEMATH(text, 7).c_str());
  }
  return 0;
}

// The date library in Python: thin bindings of the calendar, the calendar
// names and the time-of-day routines, lenient as the library reads dates.
// Texts cross as str with each character the byte of its number (U+0000 to
// U+00FF, as Latin-1 maps them): the library works on bytes, and a text
// comes back exactly as the library wrote it. A character beyond U+00FF is
// refused (ValueError). Routines that the library lets normalise the
// caller's text get a copy: the Python str is never changed.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <tuple>

#include "calendar/calendar.hpp"
#include "calendar_names/calendar_names.hpp"
#include "python/archives.hpp"
#include "time_of_day/time_of_day.hpp"

namespace varnok::python {
namespace {

// The bytes of a str, one per character.
std::string bytes_of(const py::str& text) {
  PyObject* bytes = PyUnicode_AsLatin1String(text.ptr());
  if (bytes == nullptr) {
    PyErr_Clear();
    throw py::value_error("the text holds a character beyond U+00FF (one byte per character)");
  }
  const py::bytes owned = py::reinterpret_steal<py::bytes>(bytes);
  return owned.cast<std::string>();
}

py::str str_of(const std::string& bytes) {
  PyObject* text =
      PyUnicode_DecodeLatin1(bytes.data(), static_cast<py::ssize_t>(bytes.size()), nullptr);
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

}  // namespace

void bind_dates(py::module_& module) {
  module.def(
      "datemath",
      [](const py::str& text, std::int32_t days) { return str_of(DATEMATH(bytes_of(text), days)); },
      py::arg("text"), py::arg("days"),
      "datemath(text, days) -> str\n"
      "\n"
      "The date text `days` days after the date text (before it when days is\n"
      "negative), mm-dd-yyyy: datemath(\"12/25/2008\", 7) is \"01-01-2009\". Read\n"
      "leniently: \"-\" or \"/\" between month, day and year, one-digit fields, a\n"
      "year 0 to 79 is 2000 to 2079 and 80 to 99 is 1980 to 1999; an empty text\n"
      "is today; a date before 1900 counts as 12-31-1899. The sum wraps at 32\n"
      "bits. What the exported DATEMATH returns.");
  module.def(
      "date_to_days",
      [](const py::str& text) {
        std::string copy = bytes_of(text);
        return DATETODAYS(copy);
      },
      py::arg("text"),
      "date_to_days(text) -> int\n"
      "\n"
      "The library's serial day number of a date text: 1 is 01-01-1900 (an\n"
      "Entry's day is that number plus one). 0 for a year before 1900; month and\n"
      "day are not checked (day 0 is the last day of the month before).");
  module.def(
      "days_to_date", [](std::int32_t serial) { return str_of(DAYSTODATE(serial)); },
      py::arg("days"),
      "days_to_date(days) -> str\n"
      "\n"
      "The date text mm-dd-yyyy of a serial day number: 1 is \"01-01-1900\", 0 is\n"
      "\"12-31-1899\"; a negative number is written as that day of January 1900\n"
      "(-1 gives \"01--1-1900\"); only the last four digits of a year are written.");
  module.def(
      "date_diff",
      [](const py::str& first, const py::str& second) {
        std::string a = bytes_of(first);
        std::string b = bytes_of(second);
        return DATEDIFF(a, b);
      },
      py::arg("first"), py::arg("second"),
      "date_diff(first, second) -> int\n"
      "\n"
      "The serial day of `first` minus that of `second`: positive when first is\n"
      "the later date. Wraps at 32 bits.");
  module.def(
      "weekday_number",
      [](const py::str& text) {
        std::string copy = bytes_of(text);
        return WEEKDAYNUMBER(copy);
      },
      py::arg("text"),
      "weekday_number(text) -> int\n"
      "\n"
      "1 (Sunday) to 7 (Saturday); a text that counts as day 0 gives 1, a\n"
      "negative serial day -5 to 0.");
  module.def(
      "format_date",
      [](const py::str& text, const py::str& mask) {
        return str_of(FORMATDATE(bytes_of(text), bytes_of(mask)));
      },
      py::arg("text"), py::arg("mask"),
      "format_date(text, mask) -> str\n"
      "\n"
      "The date laid out by the mask: yyyy, yy, mmmm (the month's name), mmm,\n"
      "mm, m, dddd (the weekday's name), ddd, dd, d, found in any case; other\n"
      "characters are copied lower-cased. A date that is not valid comes back as\n"
      "its text with \"/\" turned into \"-\": format_date(\"12/25/2008\", \"yyyy-mm-dd\")\n"
      "is \"2008-12-25\".");
  module.def(
      "is_valid_date",
      [](const py::str& text) {
        std::string copy = bytes_of(text);
        return ISVALIDDATE(copy) != 0;
      },
      py::arg("text"),
      "is_valid_date(text) -> bool\n"
      "\n"
      "Whether the text names a real date from 01-01-1900 on.");
  module.def(
      "split_date",
      [](const py::str& text) {
        std::string copy = bytes_of(text);
        std::int32_t month = 0, day = 0, year = 0;
        SPLITDATE(copy, month, day, year);
        return std::make_tuple(month, day, year);
      },
      py::arg("text"),
      "split_date(text) -> (month, day, year)\n"
      "\n"
      "The three numbers of a date text, read leniently and not judged: fields\n"
      "cut at \"-\" or \"/\", a missing one 0, the year widened (8 is 2008, 99 is\n"
      "1999). An empty text is today.");
  module.def(
      "split_time",
      [](const py::str& text) {
        std::string copy = bytes_of(text);
        std::int32_t hour = 0, minute = 0, second = 0;
        SPLITTIME(copy, hour, minute, second);
        return std::make_tuple(hour, minute, second);
      },
      py::arg("text"),
      "split_time(text) -> (hour, minute, second)\n"
      "\n"
      "The numbers of a time text read from fixed places (hour from the start,\n"
      "minute from characters 4 and 5, second from character 7 on), not range\n"
      "checked; \"p\" anywhere turns an hour below 12 into the afternoon, else \"a\"\n"
      "turns 12 into 0. An empty text is now.");
  module.def(
      "make_time12",
      [](std::int32_t hour, std::int32_t minute, std::int32_t second) {
        std::string text;
        MAKETIME12(hour, minute, second, text);
        return str_of(text);
      },
      py::arg("hour"), py::arg("minute"), py::arg("second"),
      "make_time12(hour, minute, second) -> str\n"
      "\n"
      "The 12-hour time text: make_time12(13, 30, 0) is \"01:30:00p\".");
  module.def(
      "make_time24",
      [](std::int32_t hour, std::int32_t minute, std::int32_t second) {
        std::string text;
        MAKETIME24(hour, minute, second, text);
        return str_of(text);
      },
      py::arg("hour"), py::arg("minute"), py::arg("second"),
      "make_time24(hour, minute, second) -> str\n"
      "\n"
      "The 24-hour time text hh:mm:ss: make_time24(7, 5, 0) is \"07:05:00\".");
  module.def(
      "now_time12", [] { return str_of(NOWTIME12()); },
      "now_time12() -> str\n"
      "\n"
      "The current local time as a 12-hour time text.");
  module.def(
      "time_to_seconds",
      [](const py::str& text) {
        std::string copy = bytes_of(text);
        return TIMETOSECONDS(copy);
      },
      py::arg("text"),
      "time_to_seconds(text) -> int\n"
      "\n"
      "3600 x hour + 60 x minute + second of a time text (split_time), wrapped\n"
      "at 32 bits.");
  module.def(
      "seconds_to_time", [](std::int32_t seconds) { return str_of(SECONDSTOTIME(seconds)); },
      py::arg("seconds"),
      "seconds_to_time(seconds) -> str\n"
      "\n"
      "The 24-hour time text of a number of seconds; nothing wraps at a day\n"
      "(86400 is \"24:00:00\"), a negative number gives negative fields.");
  module.def(
      "time_diff",
      [](const py::str& first, const py::str& second) {
        std::string a = bytes_of(first);
        std::string b = bytes_of(second);
        return TIMEDIFF(a, b);
      },
      py::arg("first"), py::arg("second"),
      "time_diff(first, second) -> int\n"
      "\n"
      "Seconds from the first time to the second; when the first is later, the\n"
      "second is taken to lie on the next day (0 to 86399 within one day).");
}

}  // namespace varnok::python

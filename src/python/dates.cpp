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
      py::arg("text"), py::arg("days"));
  module.def(
      "date_to_days",
      [](const py::str& text) {
        std::string copy = bytes_of(text);
        return DATETODAYS(copy);
      },
      py::arg("text"));
  module.def(
      "days_to_date", [](std::int32_t serial) { return str_of(DAYSTODATE(serial)); },
      py::arg("days"));
  module.def(
      "date_diff",
      [](const py::str& first, const py::str& second) {
        std::string a = bytes_of(first);
        std::string b = bytes_of(second);
        return DATEDIFF(a, b);
      },
      py::arg("first"), py::arg("second"));
  module.def(
      "weekday_number",
      [](const py::str& text) {
        std::string copy = bytes_of(text);
        return WEEKDAYNUMBER(copy);
      },
      py::arg("text"));
  module.def(
      "format_date",
      [](const py::str& text, const py::str& mask) {
        return str_of(FORMATDATE(bytes_of(text), bytes_of(mask)));
      },
      py::arg("text"), py::arg("mask"));
  module.def(
      "is_valid_date",
      [](const py::str& text) {
        std::string copy = bytes_of(text);
        return ISVALIDDATE(copy) != 0;
      },
      py::arg("text"));
  module.def(
      "split_date",
      [](const py::str& text) {
        std::string copy = bytes_of(text);
        std::int32_t month = 0, day = 0, year = 0;
        SPLITDATE(copy, month, day, year);
        return std::make_tuple(month, day, year);
      },
      py::arg("text"));
  module.def(
      "split_time",
      [](const py::str& text) {
        std::string copy = bytes_of(text);
        std::int32_t hour = 0, minute = 0, second = 0;
        SPLITTIME(copy, hour, minute, second);
        return std::make_tuple(hour, minute, second);
      },
      py::arg("text"));
  module.def(
      "make_time12",
      [](std::int32_t hour, std::int32_t minute, std::int32_t second) {
        std::string text;
        MAKETIME12(hour, minute, second, text);
        return str_of(text);
      },
      py::arg("hour"), py::arg("minute"), py::arg("second"));
  module.def(
      "make_time24",
      [](std::int32_t hour, std::int32_t minute, std::int32_t second) {
        std::string text;
        MAKETIME24(hour, minute, second, text);
        return str_of(text);
      },
      py::arg("hour"), py::arg("minute"), py::arg("second"));
  module.def("now_time12", [] { return str_of(NOWTIME12()); });
  module.def(
      "time_to_seconds",
      [](const py::str& text) {
        std::string copy = bytes_of(text);
        return TIMETOSECONDS(copy);
      },
      py::arg("text"));
  module.def(
      "seconds_to_time", [](std::int32_t seconds) { return str_of(SECONDSTOTIME(seconds)); },
      py::arg("seconds"));
  module.def(
      "time_diff",
      [](const py::str& first, const py::str& second) {
        std::string a = bytes_of(first);
        std::string b = bytes_of(second);
        return TIMEDIFF(a, b);
      },
      py::arg("first"), py::arg("second"));
}

}  // namespace varnok::python

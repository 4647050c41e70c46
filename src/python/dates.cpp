// The date library in Python: the calendar, the calendar names and the
// time-of-day routines.
//
// The date routines read a date strictly, as `varnok date` reads one: a
// datetime.date (datetime, pandas Timestamp), a numpy.datetime64, or a str
// yyyy-mm-dd or mm-dd-yyyy (calendar_text::read_date_text), from 01-01-1900 to
// 12-31-9999; anything else of those types is ValueError, any other type
// TypeError naming the routine. A date they answer comes in the form given
// (a date object through its replace(), a text in its layout). The library
// runs on the date's mm-dd-yyyy text, as `varnok date` runs it.
//
// lenient=True is the library's own reading of a str (the exported DATEMATH
// and its siblings), answers as the library writes them. Texts cross there
// as str with each character the byte of its number (U+0000 to U+00FF, as
// Latin-1 maps them): the library works on bytes, and a text comes back
// exactly as the library wrote it. A character beyond U+00FF is refused
// (ValueError). Routines that the library lets normalise the caller's text
// get a copy: the Python str is never changed.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

// After pybind11 (which includes Python.h): the datetime C API.
#include <datetime.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "calendar/calendar.hpp"
#include "calendar_names/calendar_names.hpp"
#include "calendar_text/calendar_text.hpp"
#include "intake/intake.hpp"
#include "python/archives.hpp"
#include "text/text.hpp"
#include "time_of_day/time_of_day.hpp"

namespace varnok::python {
namespace {

// The serial days of the dates the strict routines take: 01-01-1900 and
// 12-31-9999 (four digits of year cannot name a later one).
constexpr std::int32_t kFirstSerial = 1;
constexpr std::int32_t kLastSerial = 2958464;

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

// The name of a value's type, for a TypeError.
std::string type_name(py::handle value) {
  return py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>();
}

// A str argument of a lenient routine, or TypeError.
py::str lenient_text(py::handle value, const char* routine, const char* argument) {
  if (!py::isinstance<py::str>(value)) {
    throw py::type_error(std::string(routine) + "() argument '" + argument +
                         "' must be a str with lenient=True, not " + type_name(value));
  }
  return py::reinterpret_borrow<py::str>(value);
}

// A str argument other than a date (format_date's mask), or TypeError.
py::str text_argument(py::handle value, const char* routine, const char* argument) {
  if (!py::isinstance<py::str>(value)) {
    throw py::type_error(std::string(routine) + "() argument '" + argument +
                         "' must be a str, not " + type_name(value));
  }
  return py::reinterpret_borrow<py::str>(value);
}

// A day count: an int (anything with __index__), or TypeError. A number
// beyond 64 bits is given as the nearest 64-bit one: every caller refuses it.
std::int64_t day_count(py::handle value, const char* routine, const char* argument) {
  if (PyIndex_Check(value.ptr()) == 0) {
    throw py::type_error(std::string(routine) + "() argument '" + argument +
                         "' must be an int, not " + type_name(value));
  }
  const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!index) throw py::error_already_set();
  int overflow = 0;
  const long long count = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (count == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
  if (overflow != 0) {
    return overflow > 0 ? std::numeric_limits<std::int64_t>::max()
                        : std::numeric_limits<std::int64_t>::min();
  }
  return count;
}

// A day count the library takes (32 bits), for the lenient routines.
std::int32_t library_day_count(py::handle value, const char* routine, const char* argument) {
  const std::int64_t count = day_count(value, routine, argument);
  if (count < std::numeric_limits<std::int32_t>::min() ||
      count > std::numeric_limits<std::int32_t>::max()) {
    throw py::value_error(std::string(routine) + "() argument '" + argument +
                          "' is outside -2147483648 to 2147483647");
  }
  return static_cast<std::int32_t>(count);
}

// ---------------------------------------------------------------- strict dates

// How a date was given, for an answer in the same form.
enum class Form {
  kMonthFirst,  // a str mm-dd-yyyy
  kIso,         // a str yyyy-mm-dd
  kDateObject,  // datetime.date or a subclass: answered through its replace()
  kDatetime64,  // numpy.datetime64
};

struct GivenDate {
  CivilDate civil;
  Form form = Form::kMonthFirst;
  py::handle value;  // the argument, alive for the call
};

using calendar_text::library_text;

std::string iso_text(const CivilDate& date) {
  char text[16];
  return std::string(text, calendar_text::write_iso_date(date, text));
}

// `date` written as the date `like` was: mm-dd-yyyy for a text so given,
// else yyyy-mm-dd. For messages.
std::string shown_like(const GivenDate& like, const CivilDate& date) {
  return like.form == Form::kMonthFirst ? library_text(date) : iso_text(date);
}

// numpy.datetime64 when numpy has been imported (a value can only be one
// then); numpy is never imported here.
bool is_datetime64(py::handle value) {
  PyObject* const numpy = PyImport_GetModule(py::str("numpy").ptr());
  if (numpy == nullptr) {
    if (PyErr_Occurred() != nullptr) throw py::error_already_set();
    return false;
  }
  const py::object module = py::reinterpret_steal<py::object>(numpy);
  return py::isinstance(value, module.attr("datetime64"));
}

// The numbers of a date object's year, month and day; false when one is not
// an int (pandas' NaT has NaN there).
bool civil_of_object(py::handle value, CivilDate& date) {
  const py::object year = value.attr("year");
  const py::object month = value.attr("month");
  const py::object day = value.attr("day");
  if (!PyLong_Check(year.ptr()) || !PyLong_Check(month.ptr()) || !PyLong_Check(day.ptr())) {
    return false;
  }
  date = {year.cast<std::int32_t>(), month.cast<std::int32_t>(), day.cast<std::int32_t>()};
  return true;
}

// Reads a date argument strictly. A value of a date type that is not a date
// the routines take gives nullopt and the words of a ValueError in
// `problem`; a value of any other type raises TypeError.
std::optional<GivenDate> read_date(py::handle value, const char* routine, const char* argument,
                                   std::string& problem) {
  GivenDate date;
  date.value = value;
  if (py::isinstance<py::str>(value)) {
    // The text in UTF-8, read and shown in a message. A date is ASCII digits
    // and "-" alone, in any encoding; a lone surrogate, written \uXXXX here,
    // brings a "\" that no date holds.
    PyObject* const utf8 = PyUnicode_AsEncodedString(value.ptr(), "utf-8", "backslashreplace");
    if (utf8 == nullptr) throw py::error_already_set();
    const std::string text = py::reinterpret_steal<py::bytes>(utf8).cast<std::string>();
    bool iso = false;
    const calendar_text::DateProblem read = calendar_text::read_date_text(text, date.civil, iso);
    if (read != calendar_text::DateProblem::kNone) {
      problem = calendar_text::date_problem_text(read, text);
      return std::nullopt;
    }
    date.form = iso ? Form::kIso : Form::kMonthFirst;
    if (date.civil.year < 1900) {
      problem = "'" + text + "' is before " + shown_like(date, CivilDate{1900, 1, 1}) +
                ", the earliest date the date routines take";
      return std::nullopt;
    }
    return date;
  }
  if (PyDate_Check(value.ptr())) {
    date.form = Form::kDateObject;
    if (!civil_of_object(value, date.civil)) {
      problem = py::repr(value).cast<std::string>() + " is not a date";
      return std::nullopt;
    }
  } else if (is_datetime64(value)) {
    date.form = Form::kDatetime64;
    const py::object day = value.attr("astype")("datetime64[D]").attr("item")();
    // item() gives None for NaT and an int for a year outside 1 to 9999.
    if (day.is_none()) {
      problem = py::repr(value).cast<std::string>() + " is not a date";
      return std::nullopt;
    }
    if (!PyDate_Check(day.ptr()) || !civil_of_object(day, date.civil)) {
      problem = py::repr(value).cast<std::string>() + " is outside 1900-01-01 to 9999-12-31";
      return std::nullopt;
    }
  } else {
    throw py::type_error(std::string(routine) + "() argument '" + argument +
                         "' must be a date (datetime.date, datetime.datetime, pandas.Timestamp, "
                         "numpy.datetime64) or a date text (str), not " +
                         type_name(value));
  }
  if (date.civil.year < 1900) {
    problem = py::repr(value).cast<std::string>() +
              " is before 1900-01-01, the earliest date the date routines take";
    return std::nullopt;
  }
  return date;
}

// A date argument read strictly, or ValueError / TypeError.
GivenDate need_date(py::handle value, const char* routine, const char* argument) {
  std::string problem;
  const std::optional<GivenDate> date = read_date(value, routine, argument, problem);
  if (!date) throw py::value_error(problem);
  return *date;
}

// The serial day of a date the strict routines take (1 to kLastSerial).
std::int32_t serial_of(const CivilDate& date) {
  return date_parts_to_days(date.month, date.day, date.year);
}

// The date `date` as numpy.datetime64 in the unit of `like`, its time of day
// kept; in days when that unit cannot hold the date (a month or a year unit,
// or nanoseconds past 2262).
py::object datetime64_like(py::handle like, const CivilDate& date) {
  const py::object numpy = py::module_::import("numpy");
  py::object day = numpy.attr("datetime64")(iso_text(date), "D");
  const py::object time_of_day = like - like.attr("astype")("datetime64[D]");
  py::object same_unit = day.attr("astype")(like.attr("dtype")) + time_of_day;
  if (same_unit.attr("astype")("datetime64[D]").equal(day)) return same_unit;
  return day;
}

// `date` in the form `like` was given.
py::object in_form_of(const GivenDate& like, const CivilDate& date) {
  switch (like.form) {
    case Form::kMonthFirst:
      return py::str(library_text(date));
    case Form::kIso:
      return py::str(iso_text(date));
    case Form::kDateObject:
      return like.value.attr("replace")(py::arg("year") = date.year, py::arg("month") = date.month,
                                        py::arg("day") = date.day);
    case Form::kDatetime64:
      break;
  }
  return datetime64_like(like.value, date);
}

// ---------------------------------------------------------------- the routines

py::object datemath(py::handle text, py::handle days, bool lenient) {
  if (lenient) {
    return str_of(DATEMATH(bytes_of(lenient_text(text, "datemath", "text")),
                           library_day_count(days, "datemath", "days")));
  }
  const GivenDate date = need_date(text, "datemath", "text");
  const std::int64_t count = day_count(days, "datemath", "days");
  const std::int32_t serial = serial_of(date.civil);
  if (count < kFirstSerial - serial || count > kLastSerial - serial) {
    // The count as Python writes it (it may lie beyond 64 bits).
    const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(days.ptr()));
    if (!index) throw py::error_already_set();
    const py::object absolute = py::reinterpret_steal<py::object>(PyNumber_Absolute(index.ptr()));
    if (!absolute) throw py::error_already_set();
    const std::string magnitude = py::str(absolute).cast<std::string>();
    throw py::value_error(shown_like(date, date.civil) + (count < 0 ? " minus " : " plus ") +
                          magnitude + (magnitude == "1" ? " day" : " days") + " is outside " +
                          shown_like(date, CivilDate{1900, 1, 1}) + " to " +
                          shown_like(date, CivilDate{9999, 12, 31}));
  }
  // DATEMATH's answer, mm-dd-yyyy inside the range just checked, read back
  // as numbers for the form given.
  const std::string sum = DATEMATH(library_text(date.civil), static_cast<std::int32_t>(count));
  CivilDate later;
  bool iso = false;
  if (calendar_text::read_date_text(sum, later, iso) != calendar_text::DateProblem::kNone) {
    throw std::runtime_error("DATEMATH answered '" + sum + "', not a date");
  }
  return in_form_of(date, later);
}

std::int32_t date_to_days(py::handle text, bool lenient) {
  if (lenient) {
    std::string copy = bytes_of(lenient_text(text, "date_to_days", "text"));
    return DATETODAYS(copy);
  }
  return serial_of(need_date(text, "date_to_days", "text").civil);
}

py::object days_to_date(py::handle days, const std::string& form, bool lenient) {
  const bool month_first = form == "mm-dd-yyyy";
  if (!month_first && form != "yyyy-mm-dd" && form != "date") {
    throw py::value_error("days_to_date() form '" + form +
                          "' is not one of 'mm-dd-yyyy', 'yyyy-mm-dd', 'date'");
  }
  if (lenient) {
    if (!month_first) {
      throw py::value_error("days_to_date() with lenient=True writes mm-dd-yyyy only, not '" +
                            form + "'");
    }
    return str_of(DAYSTODATE(library_day_count(days, "days_to_date", "days")));
  }
  const std::int64_t serial = day_count(days, "days_to_date", "days");
  if (serial < kFirstSerial || serial > kLastSerial) {
    throw py::value_error("days_to_date() day " + decimal_text(serial) +
                          " is outside 1 (1900-01-01) to 2958464 (9999-12-31)");
  }
  const std::string text = DAYSTODATE(static_cast<std::int32_t>(serial));
  if (month_first) return py::str(text);
  CivilDate date;
  bool iso = false;
  if (calendar_text::read_date_text(text, date, iso) != calendar_text::DateProblem::kNone) {
    throw std::runtime_error("DAYSTODATE answered '" + text + "', not a date");
  }
  if (form == "yyyy-mm-dd") return py::str(iso_text(date));
  PyObject* const object = PyDate_FromDate(date.year, date.month, date.day);
  if (object == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(object);
}

std::int32_t date_diff(py::handle first, py::handle second, bool lenient) {
  if (lenient) {
    std::string a = bytes_of(lenient_text(first, "date_diff", "first"));
    std::string b = bytes_of(lenient_text(second, "date_diff", "second"));
    return DATEDIFF(a, b);
  }
  std::string a = library_text(need_date(first, "date_diff", "first").civil);
  std::string b = library_text(need_date(second, "date_diff", "second").civil);
  return DATEDIFF(a, b);
}

std::int32_t weekday_number(py::handle text, bool lenient) {
  std::string copy = lenient ? bytes_of(lenient_text(text, "weekday_number", "text"))
                             : library_text(need_date(text, "weekday_number", "text").civil);
  return WEEKDAYNUMBER(copy);
}

py::str format_date(py::handle text, py::handle mask, bool lenient) {
  const std::string date = lenient ? bytes_of(lenient_text(text, "format_date", "text"))
                                   : library_text(need_date(text, "format_date", "text").civil);
  return str_of(FORMATDATE(date, bytes_of(text_argument(mask, "format_date", "mask"))));
}

bool is_valid_date(py::handle text, bool lenient) {
  if (lenient) {
    std::string copy = bytes_of(lenient_text(text, "is_valid_date", "text"));
    return ISVALIDDATE(copy) != 0;
  }
  std::string problem;
  return read_date(text, "is_valid_date", "text", problem).has_value();
}

std::tuple<std::int32_t, std::int32_t, std::int32_t> split_date(py::handle text, bool lenient) {
  std::string copy = lenient ? bytes_of(lenient_text(text, "split_date", "text"))
                             : library_text(need_date(text, "split_date", "text").civil);
  std::int32_t month = 0, day = 0, year = 0;
  SPLITDATE(copy, month, day, year);
  return std::make_tuple(month, day, year);
}

// ---------------------------------------------------------------- docstrings

// What the strict routines take, for each docstring.
constexpr char kDates[] =
    "A date is a datetime.date or datetime.datetime (a pandas.Timestamp too),\n"
    "a numpy.datetime64, or a str yyyy-mm-dd or mm-dd-yyyy (exactly two digits\n"
    "of month and day, four of year, \"-\" between them), from 1900-01-01 to\n"
    "9999-12-31, as `varnok date` reads dates. Anything else is refused:\n"
    "ValueError for a str that is not such a date (\"2/9/08\", \"2008-2-9\", \"\",\n"
    "\"2008-02-30\"), a date before 1900 or NaT; TypeError for a value of any\n"
    "other type.\n";

// The lenient reading, for each docstring's lenient=True paragraph.
constexpr char kLenient[] =
    "lenient=True reads a date as the date library (the exported DATEMATH and\n"
    "its siblings) does, a str only: \"-\" or \"/\" between month, day and year,\n"
    "one-digit fields, anything after a field's digits ignored and no digits\n"
    "read as 0, a year 0 to 79 is 2000 to 2079 and 80 to 99 is 1980 to 1999;\n"
    "an empty text is today. No text is refused: \"hello\" reads as 0-0-2000\n"
    "and \"2008-12-25\" as month 2008 of 2025. Texts cross one byte per\n"
    "character (U+0000 to U+00FF, ValueError beyond).";

std::string doc(const char* head, const char* lenient) {
  return std::string(head) + "\n" + kDates + "\n" + kLenient + " " + lenient;
}

}  // namespace

void bind_dates(py::module_& module) {
  PyDateTime_IMPORT;
  if (PyDateTimeAPI == nullptr) throw py::error_already_set();
  // Each docstring opens with its signature (name(...)\n--\n\n, as CPython's
  // own functions have it): help() and inspect.signature show it once.
  py::options options;
  options.disable_function_signatures();

  module.def(
      "datemath",
      [](const py::object& text, const py::object& days, bool lenient) {
        return datemath(text, days, lenient);
      },
      py::arg("text"), py::arg("days"), py::kw_only(), py::arg("lenient") = false,
      doc("datemath(text, days, *, lenient=False)\n"
          "--\n"
          "\n"
          "The date `days` days after the date `text` (before it when days is\n"
          "negative), in the form `text` was given:\n"
          "\n"
          "    datemath(\"2008-12-25\", 7)                  # '2009-01-01'\n"
          "    datemath(\"12-25-2008\", 7)                  # '01-01-2009'\n"
          "    datemath(datetime.date(2008, 12, 25), 7)   # datetime.date(2009, 1, 1)\n"
          "\n"
          "A datetime or pandas.Timestamp comes back through its replace(), with\n"
          "its time of day and time zone; a numpy.datetime64 in its unit with its\n"
          "time of day, or in days when that unit cannot hold the answer.\n"
          "ValueError when the answer lies outside 1900-01-01 to 9999-12-31.\n",
          "The answer is what the\n"
          "exported DATEMATH returns, mm-dd-yyyy: a date before 1900 counts as\n"
          "12-31-1899 and the sum wraps at 32 bits. datemath(\"12/25/2008\", 7,\n"
          "lenient=True) is '01-01-2009'.")
          .c_str());
  module.def(
      "date_to_days",
      [](const py::object& text, bool lenient) { return date_to_days(text, lenient); },
      py::arg("text"), py::kw_only(), py::arg("lenient") = false,
      doc("date_to_days(text, *, lenient=False)\n"
          "--\n"
          "\n"
          "Not the archive's day count: this is the date library's serial day,\n"
          "one less than an Entry's `day` (date_to_days(entry.date) ==\n"
          "entry.day - 1). For the archive's count, as SQL's varnok_day gives\n"
          "it, use archive_day.\n"
          "\n"
          "The date library's serial day number of a date (an int): 1 is\n"
          "1900-01-01, 39806 is 2008-12-25, 2958464 is 9999-12-31.\n",
          "A year before 1900 gives 0;\n"
          "month and day are not checked (day 0 is the last day of the month\n"
          "before).")
          .c_str());
  module.def(
      "days_to_date",
      [](const py::object& days, const std::string& form, bool lenient) {
        return days_to_date(days, form, lenient);
      },
      py::arg("days"), py::kw_only(), py::arg("form") = "mm-dd-yyyy", py::arg("lenient") = false,
      "days_to_date(days, *, form=\"mm-dd-yyyy\", lenient=False)\n"
      "--\n"
      "\n"
      "Not the archive's day count: this takes the date library's serial day,\n"
      "one less than an Entry's `day` (days_to_date(entry.day) is the day\n"
      "after entry.date). For the archive's count, as SQL's varnok_date gives\n"
      "it, use archive_date.\n"
      "\n"
      "The date of a serial day number of the date library, the count\n"
      "date_to_days gives (1 is 1900-01-01), from 1 to 2958464 (9999-12-31):\n"
      "\n"
      "    days_to_date(39806)                     # '12-25-2008'\n"
      "    days_to_date(39806, form=\"yyyy-mm-dd\")  # '2008-12-25'\n"
      "    days_to_date(39806, form=\"date\")        # datetime.date(2008, 12, 25)\n"
      "\n"
      "form=\"date\" gives a datetime.date, as Entry.date is one: pandas takes it\n"
      "as it is (pandas.Timestamp(d), pandas.to_datetime of a list of them).\n"
      "ValueError for a number outside 1 to 2958464 or another form; TypeError\n"
      "for days that is not an int.\n"
      "\n"
      "lenient=True gives what the exported DAYSTODATE returns for any 32-bit\n"
      "number, mm-dd-yyyy only: 0 is '12-31-1899', a negative number is written\n"
      "as that day of January 1900 (-1 gives '01--1-1900'), and only the last\n"
      "four digits of a year are written.");
  module.def(
      "date_diff",
      [](const py::object& first, const py::object& second, bool lenient) {
        return date_diff(first, second, lenient);
      },
      py::arg("first"), py::arg("second"), py::kw_only(), py::arg("lenient") = false,
      doc("date_diff(first, second, *, lenient=False)\n"
          "--\n"
          "\n"
          "Days from the date `second` to the date `first` (an int): positive when\n"
          "first is the later date. date_diff(\"2009-01-01\", \"12-25-2008\") is 7;\n"
          "the two may be given in different forms.\n",
          "The serial days' difference\n"
          "wraps at 32 bits.")
          .c_str());
  module.def(
      "weekday_number",
      [](const py::object& text, bool lenient) { return weekday_number(text, lenient); },
      py::arg("text"), py::kw_only(), py::arg("lenient") = false,
      doc("weekday_number(text, *, lenient=False)\n"
          "--\n"
          "\n"
          "The date's weekday, 1 (Sunday) to 7 (Saturday):\n"
          "weekday_number(\"2008-12-25\") is 5, a Thursday (datetime's\n"
          "isoweekday() % 7 + 1).\n",
          "A text that counts as day 0\n"
          "gives 1, a negative serial day -5 to 0.")
          .c_str());
  module.def(
      "format_date",
      [](const py::object& text, const py::object& mask, bool lenient) {
        return format_date(text, mask, lenient);
      },
      py::arg("text"), py::arg("mask"), py::kw_only(), py::arg("lenient") = false,
      doc("format_date(text, mask, *, lenient=False)\n"
          "--\n"
          "\n"
          "The date laid out by the mask (a str): yyyy, yy, mmmm (the month's\n"
          "name), mmm, mm, m, dddd (the weekday's name), ddd, dd, d, found in any\n"
          "case; other characters are copied lower-cased. The mask crosses one\n"
          "byte per character (U+0000 to U+00FF). format_date(\"12-25-2008\",\n"
          "\"yyyy-mm-dd\") is '2008-12-25'.\n",
          "A date that is not valid\n"
          "comes back as its text with \"/\" turned into \"-\":\n"
          "format_date(\"02-30-2008\", \"yyyy\", lenient=True) is '02-30-2008'.")
          .c_str());
  module.def(
      "is_valid_date",
      [](const py::object& text, bool lenient) { return is_valid_date(text, lenient); },
      py::arg("text"), py::kw_only(), py::arg("lenient") = false,
      doc("is_valid_date(text, *, lenient=False)\n"
          "--\n"
          "\n"
          "Whether `text` is a date the date routines take (below): False, not\n"
          "ValueError, for a str that is not one, a date before 1900 and NaT;\n"
          "TypeError for a value of any other type.\n",
          "The answer is whether the\n"
          "lenient reading names a real date from 01-01-1900 on: \"2/29/2000\" is\n"
          "True.")
          .c_str());
  module.def(
      "split_date", [](const py::object& text, bool lenient) { return split_date(text, lenient); },
      py::arg("text"), py::kw_only(), py::arg("lenient") = false,
      doc("split_date(text, *, lenient=False)\n"
          "--\n"
          "\n"
          "The numbers (month, day, year) of a date: split_date(\"2008-12-25\") is\n"
          "(12, 25, 2008).\n",
          "The numbers come as read,\n"
          "not judged: a missing field is 0, the year widened (\"2/9/08\" gives\n"
          "(2, 9, 2008), \"5\" gives (5, 0, 2000)).")
          .c_str());
  module.def(
      "split_time",
      [](const py::str& text) {
        std::string copy = bytes_of(text);
        std::int32_t hour = 0, minute = 0, second = 0;
        SPLITTIME(copy, hour, minute, second);
        return std::make_tuple(hour, minute, second);
      },
      py::arg("text"),
      "split_time(text)\n"
      "--\n"
      "\n"
      "The numbers (hour, minute, second) of a time text read from fixed\n"
      "places (hour from the start, minute from characters 4 and 5, second\n"
      "from character 7 on), not range checked; \"p\" anywhere turns an hour\n"
      "below 12 into the afternoon, else \"a\" turns 12 into 0. An empty text\n"
      "is now.");
  module.def(
      "make_time12",
      [](std::int32_t hour, std::int32_t minute, std::int32_t second) {
        std::string text;
        MAKETIME12(hour, minute, second, text);
        return str_of(text);
      },
      py::arg("hour"), py::arg("minute"), py::arg("second"),
      "make_time12(hour, minute, second)\n"
      "--\n"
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
      "make_time24(hour, minute, second)\n"
      "--\n"
      "\n"
      "The 24-hour time text hh:mm:ss: make_time24(7, 5, 0) is \"07:05:00\".");
  module.def(
      "now_time12", [] { return str_of(NOWTIME12()); },
      "now_time12()\n"
      "--\n"
      "\n"
      "The current local time as a 12-hour time text.");
  module.def(
      "time_to_seconds",
      [](const py::str& text) {
        std::string copy = bytes_of(text);
        return TIMETOSECONDS(copy);
      },
      py::arg("text"),
      "time_to_seconds(text)\n"
      "--\n"
      "\n"
      "3600 x hour + 60 x minute + second of a time text (split_time), wrapped\n"
      "at 32 bits.");
  module.def(
      "seconds_to_time", [](std::int32_t seconds) { return str_of(SECONDSTOTIME(seconds)); },
      py::arg("seconds"),
      "seconds_to_time(seconds)\n"
      "--\n"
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
      "time_diff(first, second)\n"
      "--\n"
      "\n"
      "Seconds from the first time to the second; when the first is later, the\n"
      "second is taken to lie on the next day (0 to 86399 within one day).");
  // read_frame's bounds, each an ISO date or None, as the archive's day
  // numbers (intake::read_day_range); None when `since` is later than
  // `until`.
  module.def(
      "_day_range",
      [](const std::optional<std::string>& since,
         const std::optional<std::string>& until) -> std::optional<std::tuple<int, int>> {
        std::uint16_t first = 0;
        std::uint16_t last = 0;
        calendar_text::DateProblem problem = calendar_text::DateProblem::kNone;
        const auto view = [](const std::optional<std::string>& text) {
          return text ? std::optional<std::string_view>(*text) : std::nullopt;
        };
        switch (intake::read_day_range(view(since), view(until), first, last, problem)) {
          case intake::RangeProblem::kNone:
            return std::tuple<int, int>{first, last};
          case intake::RangeProblem::kReversed:
            return std::nullopt;
          case intake::RangeProblem::kSince:
            throw py::value_error(calendar_text::date_problem_text(problem, since.value_or("")));
          case intake::RangeProblem::kUntil:
            throw py::value_error(calendar_text::date_problem_text(problem, until.value_or("")));
        }
        return std::nullopt;
      },
      py::arg("since"), py::arg("until"));
}

}  // namespace varnok::python

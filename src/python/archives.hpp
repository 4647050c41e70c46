// The archive half of the Python module varnok._varnok: Entry and the
// functions behind varnok.read, read_frame, check and write (the package's
// __init__.py gives them their keyword arguments and documentation).
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>

namespace varnok::python {

namespace py = pybind11;

// One entry of an archive as Python sees it.
struct Entry {
  std::uint32_t entry = 0;               // from 1
  std::int32_t day = 0;                  // the archive's day number
  py::object date;                       // datetime.date
  py::object text;                       // str (bytes for the raw encoding)
  std::optional<std::int32_t> reserved;  // lossless reads only

  // The garbage collector's calls: an Entry made in Python may hold any
  // object as its date or text, itself among them.
  int traverse(visitproc visit, void* arg) {
    Py_VISIT(date.ptr());
    Py_VISIT(text.ptr());
    return 0;
  }
  void clear() {
    const py::object gone_date = std::move(date);
    const py::object gone_text = std::move(text);
  }
};

inline constexpr char kEntryDoc[] =
    "One entry of a news archive.\n\n"
    "Entry(entry, day, date, text, reserved=None)\n\n"
    "entry     its number in the archive, from 1\n"
    "day       the archive's day number: 0 is 1899-12-30, 2 is 1900-01-01,\n"
    "          65535 is 2079-06-04\n"
    "date      that day as datetime.date\n"
    "text      the text as str (bytes with encoding='raw')\n"
    "reserved  the header's second field, 0 to 65535, with lossless=True;\n"
    "          None otherwise\n\n"
    "An Entry is read as a named tuple of these five fields, in this order:\n"
    "tuple(entry), entry[3], entry._fields, entry._asdict(), entry._replace(),\n"
    "Entry._make(); pandas.DataFrame(list(varnok.read(path))) has them as\n"
    "columns.\n\n"
    "Entries compare equal when all five fields are equal. varnok.write takes\n"
    "them back (its day, which its date must agree with, its text, and\n"
    "reserved when it is not None).";

// _read, _read_frame, _check, _write and the classes Entry and _EntryIterator.
void bind_archives(py::module_& module);

// The date library's routines.
void bind_dates(py::module_& module);

}  // namespace varnok::python

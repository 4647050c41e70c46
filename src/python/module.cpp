// The extension module varnok._varnok: the archives (archives.cpp) and the
// date library (dates.cpp). The exceptions are made here, so that both halves
// and the package see one class each.
#include <pybind11/pybind11.h>

#include "python/archives.hpp"

PYBIND11_MODULE(_varnok, module) {
  namespace py = pybind11;
  module.doc() = "The C++ core of the varnok package; import varnok instead.";
  // The project's version (CMake's PROJECT_VERSION), as varnok --version shows it.
  module.attr("__version__") = VARNOK_VERSION;
  const py::object archive_error = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
      "varnok.ArchiveError",
      "A damaged archive under strict=True, an input that is not an archive, or\n"
      "a row that varnok.write refuses.\n\n"
      "Its message is varnok check's or varnok build's words; `row` is the\n"
      "row number (from 1) for write, else None.",
      PyExc_ValueError, nullptr));
  if (!archive_error) throw py::error_already_set();
  archive_error.attr("row") = py::none();
  module.attr("ArchiveError") = archive_error;
  const py::object damage_warning = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
      "varnok.DamageWarning",
      "A damaged archive was read (strict=False): the message names the damage\n"
      "in varnok check's words.",
      PyExc_UserWarning, nullptr));
  if (!damage_warning) throw py::error_already_set();
  module.attr("DamageWarning") = damage_warning;
  varnok::python::bind_archives(module);
  varnok::python::bind_dates(module);
}

// The DATEMATH export: date text in and out as OLE automation strings.
// Two routines share the name: this one is ::DATEMATH, the C export that
// other programs call; the date operation itself is the C++ varnok::DATEMATH
// (calendar/date_operations.cpp), which it calls.
// Linked into libVarnokGameNews (and, on Windows, into the program, whose
// module definition file exports it as DATEMATH @1). The string functions are
// the module's own (ole_strings.hpp), not whatever the exported names resolve
// to in the calling process. It relies on no static initialisation, so a
// program that loads the module without running its start-up can still call
// it.
#include <string>
#include <utility>

#include "VarnokGameNews.h"
#include "calendar/calendar.hpp"
#include "ole_strings.hpp"

extern "C" VARNOK_API VarnokString VARNOK_STDCALL DATEMATH(VarnokString date_text, int32_t days) {
  VarnokString result = nullptr;
  try {
    // A null string is the empty text; the length word, not a terminator,
    // tells where the text ends, so NUL bytes inside it are kept.
    std::string text;
    if (date_text != nullptr) {
      text.assign(reinterpret_cast<const char*>(date_text),
                  varnok::datemath::string_length(date_text));
    }
    const std::string shifted = varnok::DATEMATH(std::move(text), days);
    result = varnok::datemath::allocate_string(shifted.data(),
                                               static_cast<std::uint32_t>(shifted.size()));
  } catch (...) {
    // Out of memory: no exception may cross into the calling program; the
    // caller gets the null (empty) string.
    result = nullptr;
  }
  // The argument is the callee's to release, whatever happened above.
  varnok::datemath::free_string(date_text);
  return result;
}

// The DATEMATH export: date text in and out as OLE automation strings.
// Linked into libVarnokGameNews (and, on Windows, into the program, whose
// module definition file exports it as DATEMATH @1). It relies on no static
// initialisation, so a program that loads the module without running its
// start-up can still call it.
#include <VarnokGameNews.h>

#include <string>
#include <utility>

#include "calendar/calendar.hpp"

extern "C" VARNOK_API VarnokString VARNOK_STDCALL DATEMATH(VarnokString date_text, int32_t days) {
  VarnokString result = nullptr;
  try {
    // A null string is the empty text; the length word, not a terminator,
    // tells where the text ends, so NUL bytes inside it are kept.
    std::string text;
    if (date_text != nullptr) {
      text.assign(reinterpret_cast<const char*>(date_text), SysStringByteLen(date_text));
    }
    const std::string shifted = varnok::DATEMATH(std::move(text), days);
    result = SysAllocStringByteLen(shifted.data(), static_cast<unsigned int>(shifted.size()));
  } catch (...) {
    // Out of memory: no exception may cross into the calling program; the
    // caller gets the null (empty) string.
    result = nullptr;
  }
  // The argument is the callee's to release, whatever happened above.
  SysFreeString(date_text);
  return result;
}

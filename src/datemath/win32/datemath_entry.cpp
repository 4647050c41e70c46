// The entry point behind the executable's DATEMATH export (see the module
// definition file). Another program that loads the executable with
// LoadLibraryA gets no start-up of it and no bound imports; the entry binds
// them before the first call goes through to DATEMATH.
#include "VarnokGameNews.h"
#include "win32/module_imports.hpp"

extern "C" VarnokString VARNOK_STDCALL varnok_datemath_entry(VarnokString date_text, int32_t days) {
  varnok::datemath::bind_own_imports();
  return DATEMATH(date_text, days);
}

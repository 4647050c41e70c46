// The entry point behind the executable's DATEMATH export (see the module
// definition file). Another program that loads the executable with
// LoadLibraryA gets no start-up of it and no bound imports; the entry binds
// them before the first call goes through to DATEMATH.
#include "VarnokGameNews.h"
#include "win32/module_imports.hpp"

extern "C" VarnokString VARNOK_STDCALL varnok_datemath_entry(VarnokString date_text, int32_t days) {
  // Edge choice: when the imports cannot all be bound, DATEMATH cannot run
  // (it allocates and frees through OLEAUT32) and the caller gets the null
  // string. The argument is not released then: SysFreeString may be one of
  // the imports that are missing.
  if (!varnok::datemath::bind_own_imports()) return nullptr;
  return DATEMATH(date_text, days);
}

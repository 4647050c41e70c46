// The OLE automation string functions that DATEMATH's callers use, for systems
// without OLEAUT32: thin exports over the platform layer's byte strings, which
// have the same layout (32-bit byte count before the characters, zero
// terminator after them). Windows builds take these functions from OLEAUT32
// and do not compile this file. Exported from libVarnokGameNews beside DATEMATH.
#include <VarnokGameNews.h>

#include "platform/platform.hpp"

namespace {

varnok::platform::ByteString as_byte_string(VarnokString text) noexcept {
  return reinterpret_cast<varnok::platform::ByteString>(text);
}

}  // namespace

extern "C" {

VARNOK_API VarnokString SysAllocStringByteLen(const char* bytes, unsigned int length) {
  return reinterpret_cast<VarnokString>(varnok::platform::allocate_byte_string(bytes, length));
}

VARNOK_API void SysFreeString(VarnokString text) {
  varnok::platform::free_byte_string(as_byte_string(text));
}

VARNOK_API unsigned int SysStringByteLen(VarnokString text) {
  return varnok::platform::byte_string_length(as_byte_string(text));
}

}  // extern "C"

// The OLE automation string functions that DATEMATH itself calls, bound inside
// this module. On Windows they are OLEAUT32's. Elsewhere they are this
// module's own, and DATEMATH calls them directly rather than through the
// exported names SysAllocStringByteLen, SysFreeString and SysStringByteLen,
// which another library of the process could take over (interposition).
#pragma once

#include <cstdint>

#include "VarnokGameNews.h"

namespace varnok::datemath {

#if defined(_WIN32)

inline VarnokString allocate_string(const char* bytes, std::uint32_t length) noexcept {
  return SysAllocStringByteLen(bytes, length);
}
inline void free_string(VarnokString text) noexcept {
  SysFreeString(text);
}
inline std::uint32_t string_length(VarnokString text) noexcept {
  return SysStringByteLen(text);
}

#else

// The layout is OLE automation's: a 32-bit byte count right before the
// characters, then the characters, then two zero bytes.
//
// Edge choice: a length of 2^31 bytes or more gives null, as OLEAUT32 refuses
// such strings (a string's length must fit a signed 32-bit count).
VarnokString allocate_string(const char* bytes, std::uint32_t length) noexcept;

// Releases a string made by allocate_string; null is ignored.
void free_string(VarnokString text) noexcept;

// The byte count of a string; 0 for null.
std::uint32_t string_length(VarnokString text) noexcept;

#endif

}  // namespace varnok::datemath

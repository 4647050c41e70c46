// The OLE automation strings of DATEMATH's callers on systems without
// OLEAUT32, and the exported names they are reached by. Windows builds take
// these functions from OLEAUT32 and do not compile this file.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "ole_strings.hpp"

namespace varnok::datemath {
namespace {

// The byte count stands right before the characters.
constexpr std::size_t kLengthPrefix = sizeof(std::uint32_t);
// The terminator: two zero bytes, one OLE character.
constexpr std::size_t kTerminator = 2;
// The longest string: its length must fit a signed 32-bit count.
constexpr std::uint32_t kLongest = std::numeric_limits<std::int32_t>::max();

// The block of the longest string fits size_t even where size_t has 32 bits.
static_assert(std::size_t{kLongest} <=
              std::numeric_limits<std::size_t>::max() - kLengthPrefix - kTerminator);

char* characters_of(VarnokString text) noexcept {
  return reinterpret_cast<char*>(text);
}

}  // namespace

VarnokString allocate_string(const char* bytes, std::uint32_t length) noexcept {
  if (length > kLongest) return nullptr;
  // Computed in size_t: at most 2^31 + 5 bytes, which no size_t of 32 bits or
  // more wraps.
  const std::size_t size = kLengthPrefix + std::size_t{length} + kTerminator;
  void* block = std::malloc(size);
  if (block == nullptr) return nullptr;
  auto* prefix = static_cast<char*>(block);
  std::memcpy(prefix, &length, kLengthPrefix);
  char* text = prefix + kLengthPrefix;
  if (bytes != nullptr) {
    std::memcpy(text, bytes, length);
  } else {
    std::memset(text, 0, length);
  }
  std::memset(text + std::size_t{length}, 0, kTerminator);
  return reinterpret_cast<VarnokString>(text);
}

void free_string(VarnokString text) noexcept {
  if (text != nullptr) std::free(characters_of(text) - kLengthPrefix);
}

std::uint32_t string_length(VarnokString text) noexcept {
  if (text == nullptr) return 0;
  std::uint32_t length;
  std::memcpy(&length, characters_of(text) - kLengthPrefix, kLengthPrefix);
  return length;
}

}  // namespace varnok::datemath

extern "C" {

VARNOK_API VarnokString SysAllocStringByteLen(const char* bytes, unsigned int length) {
  return varnok::datemath::allocate_string(bytes, length);
}

VARNOK_API void SysFreeString(VarnokString text) {
  varnok::datemath::free_string(text);
}

VARNOK_API unsigned int SysStringByteLen(VarnokString text) {
  return varnok::datemath::string_length(text);
}

}  // extern "C"

// A program that defines the OLE string functions itself, and exports them, as
// a program or another library of the process may. DATEMATH in
// libVarnokGameNews must keep to its own string functions: the program's
// definitions below would otherwise take its calls over and break it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "VarnokGameNews.h"

namespace {

int foreign_calls = 0;

}  // namespace

// Exported from this program (ENABLE_EXPORTS): the dynamic loader would bind
// the library's references to these names here first.
extern "C" VarnokString SysAllocStringByteLen(const char*, unsigned int) {
  ++foreign_calls;
  return nullptr;
}
extern "C" void SysFreeString(VarnokString) {
  ++foreign_calls;
}
extern "C" unsigned int SysStringByteLen(VarnokString) {
  ++foreign_calls;
  return 0;
}

namespace varnok {
namespace {

TEST(DatemathInterposition, TheLibraryKeepsToItsOwnStringFunctions) {
  void* library = dlopen(VARNOK_DATEMATH_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using Allocate = decltype(&::SysAllocStringByteLen);
  using Free = decltype(&::SysFreeString);
  using Length = decltype(&::SysStringByteLen);
  const auto allocate = reinterpret_cast<Allocate>(dlsym(library, "SysAllocStringByteLen"));
  const auto free = reinterpret_cast<Free>(dlsym(library, "SysFreeString"));
  const auto length = reinterpret_cast<Length>(dlsym(library, "SysStringByteLen"));
  const auto datemath = reinterpret_cast<decltype(&::DATEMATH)>(dlsym(library, "DATEMATH"));
  ASSERT_TRUE(allocate != nullptr && free != nullptr && length != nullptr && datemath != nullptr);
  ASSERT_NE(allocate, &::SysAllocStringByteLen) << "dlsym found the library's own functions";

  VarnokString result = datemath(allocate("12/25/2008", 10), 7);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(result), length(result)), "01-01-2009");
  free(result);
  EXPECT_EQ(foreign_calls, 0) << "DATEMATH called the program's string functions";
  dlclose(library);
}

}  // namespace
}  // namespace varnok

// DATEMATH as another program sees it: libVarnokGameNews loaded with dlopen,
// the four exported functions found by name, strings in the OLE automation
// layout going in and out.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include "VarnokGameNews.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "platform/clock.hpp"

namespace varnok {
namespace {

using namespace std::string_literals;

// Today's date text from the system clock, as mm-dd-yyyy.
std::string today_text() {
  const platform::LocalTime now = platform::local_time();
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", static_cast<int>(now.month),
                static_cast<int>(now.day), static_cast<int>(now.year));
  return text;
}

struct Exports {
  decltype(&::DATEMATH) datemath = nullptr;
  decltype(&::SysAllocStringByteLen) allocate = nullptr;
  decltype(&::SysFreeString) free = nullptr;
  decltype(&::SysStringByteLen) length = nullptr;
};

template <typename Function>
void find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  ASSERT_NE(function, nullptr) << name << ": " << dlerror();
}

class DatemathExportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    library_ = dlopen(VARNOK_DATEMATH_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    find(library_, "DATEMATH", exports_.datemath);
    find(library_, "SysAllocStringByteLen", exports_.allocate);
    find(library_, "SysFreeString", exports_.free);
    find(library_, "SysStringByteLen", exports_.length);
  }
  static void TearDownTestSuite() {
    if (library_ != nullptr) dlclose(library_);
    library_ = nullptr;
  }

  void SetUp() override {
    if (exports_.datemath == nullptr || exports_.allocate == nullptr || exports_.free == nullptr ||
        exports_.length == nullptr) {
      GTEST_SKIP() << "the library could not be loaded";
    }
  }

  // Calls DATEMATH with a string made from `text` (null when there is none)
  // and returns the result's bytes after checking its layout.
  static std::string datemath(const std::optional<std::string>& text, std::int32_t days) {
    VarnokString argument = nullptr;
    if (text) {
      argument = exports_.allocate(text->data(), static_cast<unsigned int>(text->size()));
    }
    VarnokString result = exports_.datemath(argument, days);
    return take(result);
  }

  // The bytes of a string that DATEMATH returned, which is then released.
  static std::string take(VarnokString result) {
    EXPECT_NE(result, nullptr);
    if (result == nullptr) return "(null)";
    const auto* bytes = reinterpret_cast<const char*>(result);
    const unsigned int length = exports_.length(result);
    std::uint32_t prefix = 0;
    std::memcpy(&prefix, bytes - sizeof prefix, sizeof prefix);
    EXPECT_EQ(prefix, length) << "the byte count sits right before the characters";
    EXPECT_EQ(bytes[length], '\0') << "a zero terminator follows the characters";
    std::string text(bytes, length);
    exports_.free(result);
    return text;
  }

  static inline void* library_ = nullptr;
  static inline Exports exports_;
};

TEST_F(DatemathExportTest, ShiftsTheDateText) {
  struct Case {
    std::string text;
    std::int32_t days;
    const char* result;
  };
  const Case cases[] = {
      {"02-28-2008", 1, "02-29-2008"},
      {"12/25/2008", 7, "01-01-2009"},
      {"1-1-8", -1, "12-31-2007"},
      {"13-01-2008", 0, "01-02-2009"},
      {"01-01-1850", 5, "01-05-1900"},
      {"01-01-1900", -2, "01--1-1900"},
      {"12-31-9999", std::numeric_limits<std::int32_t>::max(), "01-85-1900"},
      {std::string(10000, '/'), 0, "12-31-1999"},
      {"1e9-1e9-1e9", 0, "05-17-4117"},
      {"&HFFFFFFFF", 1, "01-01-2000"},
      {"\xC3\xA9\xFF-\x80-2008", 1, "01-01-2008"},
      {"12\0-25-2008"s, 7, "01-01-2009"},
      {"\0\0\0\0"s, 0, "12-31-1999"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(datemath(c.text, c.days), c.result) << c.text.substr(0, 20) << " " << c.days;
  }
}

TEST_F(DatemathExportTest, NullAndTheEmptyStringMeanToday) {
  // The library has its own copy of the clock; read the system clock around
  // the call in case the date changes in between.
  const std::string before = today_text();
  const std::string from_null = datemath(std::nullopt, 0);
  const std::string from_empty = datemath(""s, 0);
  const std::string after = today_text();
  EXPECT_TRUE(from_null == before || from_null == after) << from_null;
  EXPECT_TRUE(from_empty == before || from_empty == after) << from_empty;
}

TEST_F(DatemathExportTest, ReadsOnlyTheCharactersTheByteCountCovers) {
  // The count says five characters; the rest of the block is not the text.
  VarnokString argument = exports_.allocate("12-25-2008", 10);
  std::uint32_t five = 5;
  std::memcpy(reinterpret_cast<char*>(argument) - sizeof five, &five, sizeof five);
  EXPECT_EQ(take(exports_.datemath(argument, 0)), "12-25-2000");
}

TEST_F(DatemathExportTest, ReleasesTheArgumentEveryTime) {
  // Both strings of every call are released: the heap does not grow with the
  // number of calls.
  const auto call = [] {
    VarnokString argument = exports_.allocate("12/25/2008", 10);
    exports_.free(exports_.datemath(argument, 7));
    exports_.free(exports_.datemath(nullptr, 7));
  };
  call();
  const std::size_t before = mallinfo2().uordblks;
  for (int i = 0; i < 10000; ++i) call();
  const std::size_t after = mallinfo2().uordblks;
  EXPECT_LT(after, before + 4096) << "about 16 bytes a call would be lost";
}

TEST_F(DatemathExportTest, StringFunctionsFollowTheOleLayout) {
  VarnokString text = exports_.allocate("a\0b"s.data(), 3);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(exports_.length(text), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), 4), "a\0b\0"s);
  exports_.free(text);

  VarnokString zeros = exports_.allocate(nullptr, 4);
  ASSERT_NE(zeros, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(zeros), 5), std::string(5, '\0'));
  exports_.free(zeros);

  EXPECT_EQ(exports_.length(nullptr), 0u);
  exports_.free(nullptr);
}

TEST_F(DatemathExportTest, RefusesLengthsThatNoStringCanHave) {
  // A string's byte count must fit a signed 32-bit number, as on Windows;
  // larger counts give null instead of a block whose size wrapped around.
  for (const std::uint32_t length : {0x80000000u, 0xFFFFFFFAu, 0xFFFFFFFFu}) {
    EXPECT_EQ(exports_.allocate(nullptr, length), nullptr) << length;
    EXPECT_EQ(exports_.allocate("x", length), nullptr) << length;
  }
}

}  // namespace
}  // namespace varnok

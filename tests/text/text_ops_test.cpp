// Length, comparison, sub-texts, fields, search, replace, lower-casing and
// constant lists: one table per operation, edge cases included.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "text/text.hpp"

namespace varnok {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// Starts and counts at these extremes make sums like start + count - 1 leave the 32-bit range, so
// the operations must not overflow.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// The s suffix keeps an embedded NUL in the literal; a plain char pointer would end the text at
// it.
TEST(TextLength, CountsBytes) {
  const struct {
    std::string text;
    std::int32_t length;
  } cases[] = {
      {"", 0}, {"a", 1}, {"hello", 5}, {"a\0b"s, 3}, {"\0"s, 1}, {std::string(1000, 'x'), 1000},
  };
  for (const auto& c : cases) EXPECT_EQ(TEXTLENGTH(c.text), c.length) << c.text;
}

// Comparison is byte by byte with no case folding, and lengths must match too: "a" and "a\0"
// differ only by a trailing NUL.
TEST(SameText, ComparesBytesAndLengths) {
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {"", "", true},
      {"abc", "abc", true},
      {"abc", "ab", false},
      {"ab", "abc", false},
      {"Abc", "abc", false},
      {"a\0b"s, "a\0b"s, true},
      {"a\0b"s, "a\0c"s, false},
      {"a"s, "a\0"s, false},
      {"\xE9", "\xC9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SAMETEXT(c.a, c.b), c.same) << c.a << " / " << c.b;
}

// Positions count from 1. The window start .. start + count - 1 is cut to the text: start 0 count
// 2 covers 0 and 1, leaving "h", and -3 count 6 covers -3 to 2, leaving "he".
TEST(MidText, TakesUpToCountBytesFromStart) {
  const struct {
    std::string text;
    std::int32_t start, count;
    std::string result;
  } cases[] = {
      {"hello", 4, 2, "lo"},
      {"hello", 7, kMax, ""},
      {"hello", 5, 10, "o"},
      {"hello", 1, 2, "he"},
      {"hello", 1, kMax, "hello"},
      {"hello", 2, kMax, "ello"},
      {"hello", 6, 1, ""},
      {"hello", kMax, kMax, ""},
      {"", 1, 1, ""},
      {"13:45:07", 4, 2, "45"},
      {"13:45:07", 7, 2, "07"},
      {"a\0b\0c"s, 2, 3, "\0b\0"s},
      // Left to the implementer: the window start .. start + count - 1 cut to the text.
      {"hello", 0, 2, "h"},
      {"hello", -1, 2, ""},
      {"hello", -3, 6, "he"},
      {"hello", kMin, kMax, ""},
      {"hello", 0, kMax, "hello"},
      {"hello", 2, 0, ""},
      {"hello", 2, -1, ""},
      {"hello", 1, kMin, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MIDTEXT(c.text, c.start, c.count), c.result)
        << c.text << " from " << c.start << " count " << c.count;
  }
}

// A count above the length gives the whole text, and any count below 1 gives the empty text.
TEST(RightText, TakesTheLastBytes) {
  const struct {
    std::string text;
    std::int32_t count;
    std::string result;
  } cases[] = {
      {" 5", 2, " 5"},      {" 12345", 4, "2345"}, {"2024", 2, "24"}, {"2024", 4, "2024"},
      {"abc", 5, "abc"},    {"abc", kMax, "abc"},  {"abc", 0, ""},    {"", 3, ""},
      {"x\0y"s, 2, "\0y"s}, {"abc", -1, ""},       {"abc", kMin, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RIGHTTEXT(c.text, c.count), c.result) << c.text;
}

TEST(BlankText, MakesBlanks) {
  const struct {
    std::int32_t count;
    std::string result;
  } cases[] = {
      {0, ""}, {-1, ""}, {kMin, ""}, {1, " "}, {3, "   "}, {40, std::string(40, ' ')},
  };
  for (const auto& c : cases) EXPECT_EQ(BLANKTEXT(c.count), c.result) << c.count;
}

// Only the low 8 bits count: 321 is 256 + 65, so "A", and -1 has all low bits set, so byte 0xFF.
TEST(CharText, MakesOneByte) {
  const struct {
    std::int32_t code;
    std::string result;
  } cases[] = {
      {1, "\x01"},
      {10, "\n"},
      {0, "\0"s},
      {65, "A"},
      {255, "\xFF"},
      // Left to the implementer: the low 8 bits.
      {256, "\0"s},
      {321, "A"},
      {-1, "\xFF"},
      {kMin, "\0"s},
  };
  for (const auto& c : cases) EXPECT_EQ(CHARTEXT(c.code), c.result) << c.code;
}

// Fields count from 1 and split at every occurrence, so adjacent delimiters give an empty field.
// Occurrences are found left to right without overlap: in "a---b" the "--" matches bytes 2 and 3,
// leaving "-b" as field 2.
TEST(FieldText, SplitsAtEveryOccurrence) {
  const struct {
    std::string text, delimiter;
    std::int32_t field;
    std::string result;
  } cases[] = {
      {"07-04-2024", "-", 1, "07"},
      {"07-04-2024", "-", 2, "04"},
      {"07-04-2024", "-", 3, "2024"},
      {"07-04-2024", "-", 4, ""},
      {"07-04-2024", "-", kMax, ""},
      {"07--2024", "-", 2, ""},
      {"07--2024", "-", 3, "2024"},
      {"-7", "-", 1, ""},
      {"-7", "-", 2, "7"},
      {"07 - 04", "-", 2, " 04"},
      {"07 - 04", "-", 1, "07 "},
      {"", "-", 1, ""},
      {"", "-", 2, ""},
      {"abc", "-", 1, "abc"},
      {"a--b--c", "--", 3, "c"},
      {"a---b", "--", 2, "-b"},  // no overlapping occurrences
      {"aaaa", "aa", 2, ""},
      {"aaaa", "aa", 3, ""},
      {"aaaaa", "aa", 3, "a"},
      {"x\0y\0z"s, "\0"s, 2, "y"},
      {"12:30:45", ":", 3, "45"},
      // Left to the implementer: an empty delimiter never occurs; field numbers below 1.
      {"abc", "", 1, "abc"},
      {"abc", "", 2, ""},
      {"a-b", "-", 0, ""},
      {"a-b", "-", -1, ""},
      {"a-b", "-", kMin, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FIELDTEXT(c.text, c.delimiter, c.field), c.result)
        << c.text << " at " << c.delimiter << " field " << c.field;
  }
}

// The result is the 1-based position of the first byte at or after start that is in the set, and 0
// when there is none; a match at start itself counts, as with 3 in "12:30".
TEST(FindAny, FindsTheFirstByteOfTheSet) {
  const struct {
    std::int32_t start;
    std::string text, set;
    std::int32_t position;
  } cases[] = {
      {1, "1p", "pP", 2},
      {1, "1P", "pP", 2},
      {1, "01", "pP", 0},
      {1, "", "pP", 0},
      {1, "12:30", ":", 3},
      {4, "12:30:45", ":", 6},
      {3, "12:30", ":", 3},
      {6, "12:30", ":", 0},
      {kMax, "12:30", ":", 0},
      {1, "ab\0c"s, "\0"s, 3},
      {1, "abc", "xyzc", 3},
      {1, "\xFF\x80", "\x80", 2},
      // Left to the implementer: an empty set finds nothing; a start below 1 means 1.
      {1, "abc", "", 0},
      {0, "abc", "a", 1},
      {-5, "abc", "c", 3},
      {kMin, "abc", "b", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FINDANY(c.start, c.text, c.set), c.position)
        << c.text << " set " << c.set << " from " << c.start;
  }
}

// The arguments go pattern, replacement, text. Scanning resumes after each replaced match, so
// inserted text is never searched again: "a" to "aa" on "aaa" ends as six bytes rather than
// looping.
TEST(ReplaceAll, ReplacesEveryMatchWithoutRescanning) {
  const struct {
    std::string pattern, replacement, text, result;
  } cases[] = {
      {"/", "-", "07/04/2024", "07-04-2024"},
      {"aa", "b", "aaaa", "bb"},
      {"aa", "b", "aaa", "ba"},
      {"a", "aa", "aaa", "aaaaaa"},
      {"a", "", "banana", "bnn"},
      {"", "x", "abc", "abc"},
      {"a", "x", "", ""},
      {"abcd", "x", "abc", "abc"},
      {"abc", "x", "abc", "x"},
      {"z", "x", "abc", "abc"},
      {"ab", "ba", "abab", "baba"},
      {"\r\n", "", "a\r\nb\r\n", "ab"},
      {"\0"s, "0", "1\0002\0"s, "1020"},
      {"x", "\0\0"s, "axb", "a\0\0b"s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(REPLACEALL(c.pattern, c.replacement, c.text), c.result)
        << c.pattern << " by " << c.replacement << " in " << c.text;
  }
}

TEST(LowerText, MapsByTheTableOnly) {
  // The expected table is the identity, A to Z moved up by 32, and the seven listed pairs; every
  // other byte, including 0xC0 to 0xFF, must come back unchanged.
  std::array<unsigned char, 256> expected{};
  for (unsigned code = 0; code < 256; ++code) expected[code] = static_cast<unsigned char>(code);
  for (unsigned code = 'A'; code <= 'Z'; ++code)
    expected[code] = static_cast<unsigned char>(code + 32);
  const std::pair<unsigned, unsigned> extra[] = {{0x80, 0x87}, {0x8E, 0x84}, {0x8F, 0x86},
                                                 {0x90, 0x82}, {0x99, 0x94}, {0x9A, 0x81},
                                                 {0xA5, 0xA4}};
  for (const auto& [from, to] : extra) expected[from] = static_cast<unsigned char>(to);

  // The bytes go in order, so lowered[code] is the result for byte code.
  std::string every_byte;
  for (unsigned code = 0; code < 256; ++code) every_byte += static_cast<char>(code);
  const std::string lowered = LOWERTEXT(every_byte);
  // ASSERT stops the test here, so the indexing below never reads past a shorter result.
  ASSERT_EQ(lowered.size(), 256u);
  for (unsigned code = 0; code < 256; ++code) {
    EXPECT_EQ(static_cast<unsigned char>(lowered[code]), expected[code]) << "byte " << code;
  }

  const struct {
    std::string text, result;
  } cases[] = {
      {"", ""},           {"Hello World", "hello world"},
      {"@[`{", "@[`{"},   {"\x9A\xC0\xFF", "\x81\xC0\xFF"},
      {"A\0B"s, "a\0b"s},
  };
  for (const auto& c : cases) EXPECT_EQ(LOWERTEXT(c.text), c.result) << c.text;
}

constexpr std::array<std::string_view, 3> kShortNames = {"Jan"sv, "Feb"sv, "Mar"sv};
// ConstantList is built at compile time over the string_view array; LISTITEM numbers its items
// from 1.
constexpr ConstantList kShortList{kShortNames};

TEST(ListItem, GivesTheItemOrEmpty) {
  const struct {
    std::int32_t item;
    std::string result;
  } cases[] = {
      {1, "Jan"}, {2, "Feb"}, {3, "Mar"}, {0, ""},    {-1, ""},
      {4, ""},    {5, ""},    {kMax, ""}, {kMin, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LISTITEM(c.item, kShortList), c.result) << c.item;
  // A default-constructed list has no items, so even item 1 gives the empty text.
  EXPECT_EQ(LISTITEM(1, ConstantList{}), "");
}

}  // namespace
}  // namespace varnok

// The JSON Lines reader: the entries it gives for JSON that is valid, the
// line and the words for JSON that is not, a failed read, and its bounds;
// each input read whole and one byte per read, so that every value also
// crosses a buffer's end.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "faulty_files.hpp"
#include "intake/intake.hpp"
#include "memory_files.hpp"

namespace varnok::intake {
namespace {

using namespace std::string_literals;

// What one pass of the reader gave: each entry with the line it came from, and the failure, which
// stays unfailed when the input simply ran out.
struct Read {
  std::vector<JsonEntry> entries;
  std::vector<std::uint64_t> lines;
  archive::Failure failure;
};

// Runs the reader over input held in memory until next gives false; read_limit caps the bytes of
// each read, and the cases use 0 to read the input whole and 1 so that every token is cut between
// reads.
Read read_all(const std::string& input, std::size_t read_limit) {
  test::MemoryFiles memory;
  memory.contents["news.jsonl"] = input;
  test::FaultyFiles files(memory);
  files.read_limit = read_limit;
  std::string reason;
  const platform::FileHandle file = files.open("news.jsonl", platform::OpenMode::kReadOnly, reason);
  BufferedInput buffered(files, file, "news.jsonl");
  JsonLinesReader reader(buffered);
  Read read;
  JsonEntry entry;
  // next gives false both at the end and on a failure; only read.failure tells the two apart, so
  // callers check failed() rather than the count of entries.
  while (reader.next(entry, read.failure)) {
    read.entries.push_back(entry);
    // Taken right after next succeeds, line() is the line of the entry just given, blank lines
    // before it counted.
    read.lines.push_back(reader.line());
  }
  files.close(file, reason);
  return read;
}

// Puts all four fields in one string so that a single EXPECT_EQ compares them and prints what
// differs; an absent field is left out, so an absent day and day 0 show differently.
std::string shown(const JsonEntry& entry) {
  std::string text = "text " + entry.text;
  if (entry.day) text += " day " + std::to_string(*entry.day);
  if (entry.date) text += " date " + *entry.date;
  if (entry.reserved) text += " reserved " + std::to_string(*entry.reserved);
  return text;
}

// Date and reserved default to absent, so most cases name only text and day.
JsonEntry entry(std::string text, std::optional<std::uint16_t> day,
                std::optional<std::string> date = std::nullopt,
                std::optional<std::uint16_t> reserved = std::nullopt) {
  return {std::move(text), day, std::move(date), reserved};
}

// Each case is one line ended by a newline; it must give exactly one entry with no failure, under
// both read limits.
TEST(JsonLinesReader, ValidLinesGiveTheirEntries) {
  const struct {
    std::string input;
    JsonEntry expected;
  } cases[] = {
      {R"({"entry": 1, "day": 39807, "date": "2008-12-25", "text": "a\r\nb", "reserved": 7})",
       entry("a\r\nb", 39807, "2008-12-25", 7)},
      // Every escape; a pair for a character past U+FFFF; a zero byte.
      {R"({"day":0,"text":"\"\\\/\b\f\n\r\t\u0000\u00e9\u20AC\ud83d\ude00"})",
       entry("\"\\/\b\f\n\r\t\0\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"s, 0)},
      // Pairs whose second half is at either end of its range.
      {R"({"day":0,"text":"\ud800\udc00\ud83c\udfff\udbff\udfff"})",
       entry("\xF0\x90\x80\x80\xF0\x9F\x8F\xBF\xF4\x8F\xBF\xBF", 0)},
      // Bytes from 0x80 as they are, UTF-8 or not; DEL needs no escape.
      {"{\"day\":65535,\"text\":\"caf\xC3\xA9 \x82\xFF\x7F\"}",
       entry("caf\xC3\xA9 \x82\xFF\x7F", 65535)},
      // Keys in any order, one written with an escape; blanks anywhere
      // between tokens; other keys with any value.
      {" { \"te\\u0078t\" : \"\" ,\t\"archive\": \"a.qrn\", \"x\": [1, -0.5e+3, 2E-1, true, "
       "false, null, {\"k\": [[]], \"\": {}}], \"date\" : \"12-25-2008\" } \r",
       entry("", std::nullopt, "12-25-2008")},
      // A key of any length; a date too long to be one is cut.
      {"{\"" + std::string(40, 'k') + "\": 1, \"day\": 5, \"date\": \"" + std::string(150, 'x') +
           "\", \"text\": \"t\"}",
       entry("t", 5, std::string(kLongestDate, 'x'))},
      {R"({"reserved": 65535, "text": "x", "day": 100})", entry("x", 100, std::nullopt, 65535)},
  };
  for (const auto& c : cases) {
    for (const std::size_t limit : {std::size_t{0}, std::size_t{1}}) {
      // The newline is added here so that each case reads as a complete line.
      const Read read = read_all(c.input + "\n", limit);
      EXPECT_FALSE(read.failure.failed()) << c.input << ": " << read.failure.reason;
      ASSERT_EQ(read.entries.size(), 1u) << c.input;
      EXPECT_EQ(shown(read.entries[0]), shown(c.expected)) << c.input;
    }
  }
}

// Plain bytes are taken eight at a time: an escape, the closing quote and a
// raw control are each found at every place in and across those words.
TEST(JsonLinesReader, EscapesQuotesAndControlsAtEveryPlaceInAString) {
  // Before and after together are always 19 bytes, so the line keeps its length while the escape,
  // the quote or the tab moves through places 0 to 19 of the string, across three eight-byte
  // words.
  for (std::size_t place = 0; place < 20; ++place) {
    const std::string before(place, 'a');
    const std::string after(19 - place, 'b');
    // The escapes give a newline and a double quote, so the expected text holds those two bytes in
    // place of the four written.
    Read read = read_all(R"({"day": 1, "text": ")" + before + R"(\n\")" + after + "\"}", 0);
    ASSERT_FALSE(read.failure.failed()) << place << ": " << read.failure.reason;
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].text, before + "\n\"" + after) << place;
    // The closing quote itself at the place: the text must end exactly there.
    read = read_all(R"({"day": 1, "text": ")" + before + "\"}", 0);
    ASSERT_EQ(read.entries.size(), 1u);
    EXPECT_EQ(read.entries[0].text, before) << place;
    read = read_all(R"({"day": 1, "text": ")" + before + "\t" + after + "\"}", 0);
    EXPECT_TRUE(read.failure.failed()) << place;
    // find equal to 0 checks that the reason begins with these words and does not check its end.
    EXPECT_EQ(read.failure.reason.find("a control character (\\u0009)"), 0u) << read.failure.reason;
  }
}

TEST(JsonLinesReader, BlankLinesAByteOrderMarkAndTheLastLineEnd) {
  const std::string a = R"({"day": 1, "text": "a"})";
  const std::string b = R"({"day": 2, "text": "b"})";
  const struct {
    std::string input;
    std::vector<std::uint64_t> lines;
  } cases[] = {
      {"", {}},
      {"\n \t\r\n", {}},
      {a, {1}},
      {a + "\n" + b, {1, 2}},
      {a + "\r\n" + b + "\r\n", {1, 2}},
      {"\xEF\xBB\xBF" + a + "\n\n  \n" + b + "\n\n", {1, 4}},
  };
  for (const auto& c : cases) {
    for (const std::size_t limit : {std::size_t{0}, std::size_t{1}}) {
      const Read read = read_all(c.input, limit);
      EXPECT_FALSE(read.failure.failed()) << c.input << ": " << read.failure.reason;
      EXPECT_EQ(read.lines, c.lines) << c.input;
    }
  }
}

TEST(JsonLinesReader, InvalidJsonIsRefusedWithItsLine) {
  const std::string good = R"({"day": 1, "text": "a"})"
                           "\n";
  const std::pair<std::string, std::string> cases[] = {
      {"[1]", "1: a line is not a JSON object"},
      {"\xEF\xBB{}", "1: a line is not a JSON object"},
      {good + "\n" + R"({"day": 1, "text": "a"} x)", "3: the line goes on after its object"},
      {good + R"({"day": 1, "text": "a")", "2: the line ends inside the object"},
      {R"({"day": 1, "text": "a)", "1: the line ends inside a string"},
      {"{\"day\": 1, \"text\": \"a\nb\"}", "1: the line ends inside a string"},
      {"{\"day\": 1, \"text\": \"a\tb\"}",
       "1: a control character (\\u0009) inside a string without an escape"},
      {R"({"day": 1, "text": "a",})", "1: expected a key in double quotes, found '}'"},
      {R"({day: 1, "text": "a"})", "1: expected a key in double quotes, found 'd'"},
      {R"({"day" 1, "text": "a"})", "1: expected ':' after a key, found '1'"},
      {R"({"day": 1 "text": "a"})", "1: expected ',' or '}', found '\"'"},
      {R"({"day": 01, "text": "a"})", "1: a number with a leading zero"},
      {R"({"day": 1, "text": "a", "x": -})", "1: a minus sign without digits"},
      {R"({"day": 1, "text": "a", "x": 1.})", "1: a decimal point without digits"},
      {R"({"day": 1, "text": "a", "x": 1e})", "1: an exponent without digits"},
      {R"({"day": 1, "text": "a", "x": [1,]})", "1: expected a JSON value, found ']'"},
      {R"({"day": 1, "text": "a", "x": tru})",
       "1: not a JSON value (true, false, null, a number, ...)"},
      {R"({"day": 1, "text": "a", "x": 'a'})", "1: expected a JSON value, found '''"},
      {R"({"day": 1, "text": "\q"})", "1: \\q is not an escape of JSON"},
      {R"({"day": 1, "text": "\u12G4"})", "1: \\u is not followed by four hex digits"},
      {R"({"day": 1, "text": "\ud800"})", "1: \\ud800 is a lone surrogate (the first of a pair)"},
      {R"({"day": 1, "text": "\ud800\u0041"})",
       "1: \\ud800 is a lone surrogate (the first of a pair)"},
      {R"({"day": 1, "text": "\udfff\ud800"})",
       "1: \\udfff is a lone surrogate (the second of a pair)"},
      // The entry's own keys.
      {R"({"day": 1})", "1: the object has no \"text\""},
      {R"({"text": "a", "entry": 1})", "1: the object has neither \"day\" nor \"date\""},
      {"{}", "1: the object has no \"text\""},
      {R"({"text": 1, "day": 1})", "1: \"text\" is not a string"},
      {R"({"text": "a", "date": 1230163200000})",
       "1: \"date\" is a number, not a string: write dates as text (pandas: "
       "to_json(..., date_format=\"iso\"))"},
      {R"({"text": "a", "date": -86400000})",
       "1: \"date\" is a number, not a string: write dates as text (pandas: "
       "to_json(..., date_format=\"iso\"))"},
      {R"({"text": "a", "date": null})", "1: \"date\" is not a string"},
      {R"({"text": "a", "day": "1"})", "1: \"day\" is not a whole number from 0 to 65535"},
      {R"({"text": "a", "day": 65536})", "1: \"day\" is not a whole number from 0 to 65535"},
      {R"({"text": "a", "day": 1.0})", "1: \"day\" is not a whole number from 0 to 65535"},
      {R"({"text": "a", "day": -0})", "1: \"day\" is not a whole number from 0 to 65535"},
      {R"({"text": "a", "day": 99999999999999999999})",
       "1: \"day\" is not a whole number from 0 to 65535"},
      {R"({"text": "a", "day": 1, "reserved": -1})",
       "1: \"reserved\" is not a whole number from 0 to 65535"},
      {R"({"text": "a", "day": 1, "d\u0061y": 2})", "1: the key \"day\" appears twice"},
      {R"({"text": "a", "day": 1, "text": "b"})", "1: the key \"text\" appears twice"},
  };
  // Every message must be the same under both limits: a value cut between reads gives the same
  // verdict.
  for (const auto& [input, message] : cases) {
    for (const std::size_t limit : {std::size_t{0}, std::size_t{1}}) {
      const Read read = read_all(input + "\n", limit);
      EXPECT_EQ(read.failure.file + ": " + read.failure.reason, "news.jsonl:" + message) << input;
    }
  }
}

// With ten bytes a read, the first line's 24 bytes are in before the fourth read fails, and that
// read falls inside the second line. So the first next succeeds and the second fails; the failure
// names the file alone, with no line.
TEST(JsonLinesReader, AFailedReadNamesTheFileWithTheSystemsReason) {
  test::MemoryFiles memory;
  memory.contents["news.jsonl"] = R"({"day": 1, "text": "a"})"
                                  "\n"
                                  R"({"day": 2, "text": "b"})";
  test::FaultyFiles files(memory);
  files.read_limit = 10;
  files.failing_reads = {4};
  std::string reason;
  const platform::FileHandle file = files.open("news.jsonl", platform::OpenMode::kReadOnly, reason);
  BufferedInput input(files, file, "news.jsonl");
  JsonLinesReader reader(input);
  JsonEntry entry;
  archive::Failure failure;
  EXPECT_TRUE(reader.next(entry, failure));
  EXPECT_FALSE(reader.next(entry, failure));
  EXPECT_EQ(failure.file, "news.jsonl");
  EXPECT_FALSE(failure.reason.empty());
  files.close(file, reason);
}

// Both bounds are tried at the limit and one past it: the text's length in bytes and the depth of
// arrays.
TEST(JsonLinesReader, TheLongestTextAndTheDeepestNesting) {
  const auto line = [](const std::string& text, const std::string& extra) {
    return R"({"day": 1, "text": ")" + text + "\"" + extra + "}\n";
  };
  // Escapes count by the bytes they give.
  std::string longest;
  for (std::size_t k = 0; k < kLongestText / 2; ++k) longest += "\\u00e9";
  Read read = read_all(line(longest, ""), 0);
  ASSERT_EQ(read.entries.size(), 1u) << read.failure.reason;
  EXPECT_EQ(read.entries[0].text.size(), kLongestText);
  // One more byte past the limit, and the reason is checked whole, with no line in front.
  read = read_all(line(longest + "x", ""), 0);
  EXPECT_EQ(read.failure.reason, "the text is too long for an entry");

  // An array value 64 deep inside the entry's object is taken; wrapping it in one more array is
  // refused.
  const std::string deepest = std::string(64, '[') + std::string(64, ']');
  EXPECT_EQ(read_all(line("", ", \"x\": " + deepest), 0).entries.size(), 1u);
  read = read_all(line("", ", \"x\": [" + deepest + "]"), 0);
  EXPECT_EQ(read.failure.reason, "arrays and objects nested more than 64 deep");
}

}  // namespace
}  // namespace varnok::intake

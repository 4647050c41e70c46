// The code page tables against the system's iconv, byte by byte, and the
// UTF-8 reading that encoding rests on.
#include <gtest/gtest.h>

#include <string>

#include "code_pages/code_pages.hpp"

#if !defined(_WIN32)
#include <iconv.h>
#endif

namespace varnok {
namespace {

#if !defined(_WIN32)
// The UTF-8 text of one byte as iconv converts it; false when iconv refuses.
bool iconv_utf8(const char* page, unsigned char byte, std::string& utf8) {
  const iconv_t converter = iconv_open("UTF-8", page);
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  char in[1] = {static_cast<char>(byte)};
  char out[8];
  char* in_next = in;
  std::size_t in_left = 1;
  char* out_next = out;
  std::size_t out_left = sizeof out;
  const std::size_t result = iconv(converter, &in_next, &in_left, &out_next, &out_left);
  iconv_close(converter);
  if (result == static_cast<std::size_t>(-1) || in_left != 0) return false;
  utf8.assign(out, out_next);
  return true;
}

TEST(CodePages, EveryByteDecodesAsIconvDecodesIt) {
  struct Page {
    CodePage page;
    const char* iconv_name;
  };
  for (const Page& page : {Page{CodePage::kCp437, "CP437"}, Page{CodePage::kCp1252, "CP1252"},
                           Page{CodePage::kLatin1, "ISO-8859-1"}}) {
    for (unsigned byte = 0; byte < 256; ++byte) {
      std::string ours;
      append_utf8(page.page, std::string(1, static_cast<char>(byte)), ours);
      std::string theirs;
      if (iconv_utf8(page.iconv_name, static_cast<unsigned char>(byte), theirs)) {
        EXPECT_EQ(ours, theirs) << page.iconv_name << " byte " << byte;
      } else {
        // Only cp1252's five unassigned bytes: they become C1 controls.
        ASSERT_EQ(page.page, CodePage::kCp1252) << page.iconv_name << " byte " << byte;
        EXPECT_TRUE(byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D)
            << byte;
        EXPECT_EQ(character_of(page.page, static_cast<unsigned char>(byte)), byte);
      }
    }
  }
}
#endif

TEST(CodePages, EveryByteSurvivesUtf8AndBack) {
  for (const CodePage page : {CodePage::kCp437, CodePage::kCp1252, CodePage::kLatin1}) {
    std::string all;
    for (unsigned byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
    std::string utf8;
    append_utf8(page, all, utf8);
    std::string back;
    std::size_t bad = 0;
    ASSERT_TRUE(from_utf8(page, utf8, back, bad)) << "at " << bad;
    EXPECT_EQ(back, all);
  }
}

TEST(CodePages, RefusesWhatIsNotUtf8OrNotInThePage) {
  struct Case {
    CodePage page;
    std::string text;
    std::size_t bad_offset;
    std::string before;
  };
  const Case cases[] = {
      {CodePage::kCp437, "ab\xC0\x80", 2, "ab"},                // overlong NUL
      {CodePage::kCp437, "\xED\xA0\x80", 0, ""},                // a surrogate
      {CodePage::kCp437, "x\xF4\x90\x80\x80", 1, "x"},          // past U+10FFFF
      {CodePage::kCp437, "caf\xC3\xA9\xE2\x82", 5, "caf\x82"},  // cut short at the end
      {CodePage::kCp437, "\x80", 0, ""},                        // a lone follower
      {CodePage::kLatin1, "5 \xE2\x82\xAC", 2, "5 "},           // the euro sign: not in latin1
      {CodePage::kCp1252, "\xE2\x9C\x93", 0, ""},               // a check mark: in none
      {CodePage::kCp437, "\xF0\x9F\x98\x80", 0, ""},            // beyond U+FFFF: in none
  };
  for (const Case& each : cases) {
    std::string out;
    std::size_t bad = 99;
    EXPECT_FALSE(from_utf8(each.page, each.text, out, bad)) << each.text;
    EXPECT_EQ(bad, each.bad_offset) << each.text;
    EXPECT_EQ(out, each.before) << each.text;
  }
  std::string out;
  std::size_t bad = 0;
  ASSERT_TRUE(from_utf8(CodePage::kCp1252, "\xE2\x82\xAC\xC5\xA0\xC2\x81", out, bad));
  EXPECT_EQ(out, "\x80\x8A\x81");
}

// Runs of ASCII are taken eight bytes at a time, both ways: the first other
// byte is found at every place in and across those words.
TEST(CodePages, TheFirstByteBeyondAsciiIsFoundAtEveryPlace) {
  for (std::size_t place = 0; place < 20; ++place) {
    const std::string before(place, 'a');
    const std::string after(19 - place, 'b');
    std::string out;
    std::size_t bad = 0;
    // U+00E9 and U+20AC, then a check mark that code page 1252 lacks.
    const std::string text = before + "\xC3\xA9" + after + "\xE2\x82\xAC\xE2\x9C\x93z";
    EXPECT_FALSE(from_utf8(CodePage::kCp1252, text, out, bad)) << place;
    EXPECT_EQ(bad, 24u) << place;
    EXPECT_EQ(out, before + "\xE9" + after + "\x80") << place;
    // A lone follower byte at the same place.
    out.clear();
    EXPECT_FALSE(from_utf8(CodePage::kCp437, before + "\x80" + after, out, bad)) << place;
    EXPECT_EQ(bad, place);
    EXPECT_EQ(out, before);
    // Decoding stops its runs at the same places.
    const std::string bytes = before + "\xE9" + after;
    EXPECT_EQ(ascii_run(bytes, 0), place);
    EXPECT_EQ(ascii_run(bytes, place + 1), bytes.size()) << place;
    out.clear();
    append_utf8(CodePage::kCp1252, bytes + "\x80", out);
    EXPECT_EQ(out, before + "\xC3\xA9" + after + "\xE2\x82\xAC") << place;
  }
}

}  // namespace
}  // namespace varnok

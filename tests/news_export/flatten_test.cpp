// Line-break flattening against a plain reference, on texts dense in CR and LF
// and with reads cut at many sizes, so that pairs fall across block, read and
// buffer boundaries; a pair at the very end of a text with reads of every
// size.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive_builder.hpp"
#include "calendar/calendar.hpp"
#include "faulty_files.hpp"
#include "memory_files.hpp"
#include "news_export/news_export.hpp"

namespace varnok::test {
namespace {

std::string flattened(const std::string& text) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      result += ' ';
      ++i;
    } else {
      result += text[i];
    }
  }
  return result;
}

TEST(Flatten, MatchesThePlainRuleWhateverTheReadSizes) {
  std::mt19937 random(1519);
  const char alphabet[] = {'\r', '\n', 'a', '\r', '"', '\0'};
  std::vector<NewsEntry> entries;
  std::vector<std::pair<std::string, std::string>> lines;
  for (int i = 0; i < 400; ++i) {
    const std::size_t length = i % 50 == 0 ? 65535 - random() % 64 : random() % 70;
    std::string text;
    for (std::size_t k = 0; k < length; ++k) {
      // Long runs of plain bytes now and then, so blocks pass whole.
      text += random() % 4 == 0 ? alphabet[random() % sizeof alphabet] : 'x';
    }
    const auto day = static_cast<std::uint16_t>(random() % 65536);
    entries.push_back({day, text});
    if (!text.empty()) lines.emplace_back(DAYSTODATE(day - 1), flattened(text));
  }
  const std::string archive = build_archive(entries);
  const std::string expected = expected_report(lines);
  for (const std::size_t read_limit : {0u, 1u, 2u, 3u, 15u, 16u, 17u, 4099u, 65536u}) {
    ScratchDirectory directory;
    write_file(directory / kArchiveName, archive);
    FaultyFiles files;
    files.read_limit = read_limit;
    std::string error;
    {
      const InDirectory inside(directory.path());
      ASSERT_EQ(CONVERTNEWS(files, error), 0) << error;
    }
    EXPECT_TRUE(read_file(directory / kReportName) == expected)
        << "reads of at most " << read_limit;
  }
}

TEST(Flatten, APairAtTheVeryEndOfATextWhereverTheReadsEnd) {
  // A text that ends in a CR LF pair (after a CR, or plain bytes) or in a
  // lone CR, with another entry after it or at the archive's end, read in
  // reads of every size up to the archive's: a read ends before the pair,
  // between its CR and its LF, and after it, at many lengths of the text.
  constexpr std::size_t kBytesBefore[] = {0, 1, 2, 3, 14, 15, 16, 17, 63, 64, 65};
  for (const char* ending : {"\r\n", "\r\r\n", "\r", "\n\r\n"}) {
    for (const std::size_t before : kBytesBefore) {
      const std::string text = std::string(before, 'x') + ending;
      for (const bool last : {false, true}) {
        std::vector<NewsEntry> entries = {{39083, text}};
        std::vector<std::pair<std::string, std::string>> lines = {
            {DAYSTODATE(39082), flattened(text)}};
        if (!last) {
          entries.push_back({39084, "z\r\n"});
          lines.emplace_back(DAYSTODATE(39083), "z ");
        }
        const std::string archive = build_archive(entries);
        const std::string expected = expected_report(lines);
        for (std::size_t read_limit = 1; read_limit <= archive.size(); ++read_limit) {
          MemoryFiles memory;
          memory.contents[kArchiveName] = archive;
          FaultyFiles files(memory);
          files.read_limit = read_limit;
          std::string error;
          ASSERT_EQ(CONVERTNEWS(files, error), 0) << error;
          ASSERT_TRUE(memory.contents[kReportName] == expected)
              << before << " bytes before the ending " << std::strlen(ending) << " long"
              << (last ? ", the last entry" : "") << ", reads of at most " << read_limit;
        }
      }
    }
  }
}

}  // namespace
}  // namespace varnok::test

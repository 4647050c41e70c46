// The one-pass CSV field writer against the plain rule (flatten CR LF pairs,
// double the quotes, decode byte by byte), on texts dense in the bytes it
// treats apart, at every length around its 64-byte chunks and its staged
// tail, cut into pieces at every place, with a guard after the allowed room.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cli/csv_text.hpp"

namespace varnok::cli {
namespace {

constexpr CsvForms kCp437 = csv_forms(code_page_tables::kCp437Utf8);
constexpr char kGuard = '\x5A';

std::string plain_rule(const std::string& text) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      result += ' ';
      ++i;
    } else if (byte == '"') {
      result += "\"\"";
    } else {
      const code_page_tables::Utf8Form& form = code_page_tables::kCp437Utf8[byte];
      result.append(form.bytes, form.length);
    }
  }
  return result;
}

// The text written in pieces cut at `cuts` (ascending offsets), the way the
// converter hands over a text that spans read buffers. Fails the test when a
// byte past the allowed room changed.
std::string written(const std::string& text, const std::vector<std::size_t>& cuts = {}) {
  std::vector<char> out(3 * text.size() + kCsvTextSlack + 64, kGuard);
  char* end = out.data();
  bool ended_in_carriage_return = false;
  std::size_t from = 0;
  std::vector<std::size_t> ends = cuts;
  ends.push_back(text.size());
  for (const std::size_t to : ends) {
    // Each piece in its own exact-size array: reading past it is a fault.
    const std::vector<unsigned char> piece(text.begin() + static_cast<std::ptrdiff_t>(from),
                                           text.begin() + static_cast<std::ptrdiff_t>(to));
    const unsigned char* data = piece.data();
    std::size_t count = piece.size();
    if (ended_in_carriage_return) join_split_line_end(end, data, count);
    ended_in_carriage_return = count > 0 && data[count - 1] == '\r';
    end = put_csv_text(data, count, kCp437, end);
    from = to;
  }
  const auto length = static_cast<std::size_t>(end - out.data());
  for (std::size_t k = length + kCsvTextSlack; k < out.size(); ++k) {
    EXPECT_EQ(out[k], kGuard) << "written past the room at " << k << " for a text of "
                              << text.size();
  }
  return std::string(out.data(), length);
}

TEST(CsvText, Examples) {
  const struct {
    std::string text;
    std::string field;
  } kCases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a\r\nb", "a b"},
      {"\r\r\n", "\r "},
      {"\n\r", "\n\r"},
      {"say \"hi\"", "say \"\"hi\"\""},
      {"caf\x82", "caf\xC3\xA9"},
      {"\xC4\xC4", "\xE2\x94\x80\xE2\x94\x80"},  // box drawing: three bytes each
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& example : kCases) {
    EXPECT_EQ(written(example.text), example.field) << example.text;
  }
}

TEST(CsvText, EveryLengthAndPlaceAroundTheChunks) {
  // A CR LF pair, a lone CR, a quote and a high byte at each place of texts
  // up to three chunks and a bit long, on a plain background and a busy one.
  for (const char background : {'x', '\xE9'}) {
    for (std::size_t length = 0; length <= 200; ++length) {
      for (std::size_t at = 0; at < length; ++at) {
        for (const char* insert : {"\r\n", "\r", "\"", "\x82"}) {
          std::string text(length, background);
          text.replace(at, std::min(std::strlen(insert), length - at), insert,
                       std::min(std::strlen(insert), length - at));
          ASSERT_EQ(written(text), plain_rule(text)) << length << " at " << at;
        }
      }
    }
  }
}

TEST(CsvText, RandomTextsInRandomPieces) {
  std::mt19937 random(2026);
  const char alphabet[] = {'\r', '\n', '"', 'a', ' ', '\x82', '\xFF', '\x80', ',', '\0'};
  for (int round = 0; round < 3000; ++round) {
    const std::size_t length = round % 100 == 0 ? 65535 - random() % 200 : random() % 700;
    // Dense or sparse in the bytes that matter, with plain runs between.
    const unsigned density = 1 + random() % 60;
    std::string text;
    while (text.size() < length) {
      if (random() % density == 0) {
        text += alphabet[random() % sizeof alphabet];
      } else {
        text.append(1 + random() % 90, 'p');
      }
    }
    text.resize(length);
    std::vector<std::size_t> cuts;
    for (std::size_t at = 0; at < length; at += 1 + random() % 300) {
      if (at > 0) cuts.push_back(at);
    }
    ASSERT_EQ(written(text, cuts), plain_rule(text)) << "round " << round;
  }
}

TEST(CsvText, APairSplitBetweenPiecesAtEveryPlace) {
  const std::string text = std::string(70, 'a') + "\r\n" + std::string(70, 'b') + "\r\r\n\"";
  for (std::size_t cut = 1; cut < text.size(); ++cut) {
    EXPECT_EQ(written(text, {cut}), plain_rule(text)) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace varnok::cli

// The one-pass field writers against the rule worked out a byte at a time
// (test::model_field), on texts dense in the bytes they treat apart, at every
// length around their 64-byte chunks and staged tail (and the legacy
// writer's 16- and 8-byte blocks), cut into pieces at every place, with a
// guard after the allowed room; for CSV, JSON and the legacy report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "field_model.hpp"
#include "report/text_field.hpp"

namespace varnok::report {
namespace {

constexpr FieldForms kCsv = csv_forms(code_page_tables::kCp437Utf8);
constexpr FieldForms kJson = json_forms(code_page_tables::kCp437Utf8);
constexpr FieldForms kTsv = tsv_forms(code_page_tables::kCp437Utf8);
constexpr char kGuard = '\x5A';

struct Dialect {
  const char* name;
  const FieldForms& forms;
  std::size_t growth;
  PiecedField::Dialect kind;
  test::FieldDialect model;
};
const Dialect kDialects[] = {
    {"csv", kCsv, kCsvGrowth, PiecedField::kCsv, test::FieldDialect::kCsv},
    {"json", kJson, kJsonGrowth, PiecedField::kJson, test::FieldDialect::kJson},
    {"legacy", kLegacyForms, kLegacyGrowth, PiecedField::kLegacy, test::FieldDialect::kLegacy},
    {"json exact", kJson, kJsonGrowth, PiecedField::kJsonExact, test::FieldDialect::kJsonExact},
    {"tsv", kTsv, kTsvGrowth, PiecedField::kTsv, test::FieldDialect::kTsv}};

std::string plain_rule(const Dialect& dialect, const std::string& text) {
  return test::model_field(dialect.model, text, code_page_tables::kCp437Utf8);
}

// The text written in pieces cut at `cuts` (ascending offsets). Fails the
// test when a byte past the allowed room changed.
std::string written(const Dialect& dialect, const std::string& text,
                    const std::vector<std::size_t>& cuts = {}) {
  std::vector<char> out(dialect.growth * text.size() + kFieldSlack + 64, kGuard);
  PiecedField field(dialect.forms, dialect.kind);
  char* const end = test::put_in_pieces(field, out.data(), text, cuts);
  const auto length = static_cast<std::size_t>(end - out.data());
  // The legacy writer stores nothing past the text's size.
  const std::size_t room =
      dialect.kind == PiecedField::kLegacy ? text.size() : length + kFieldSlack;
  for (std::size_t k = room; k < out.size(); ++k) {
    EXPECT_EQ(out[k], kGuard) << dialect.name << ": written past the room at " << k
                              << " for a text of " << text.size();
  }
  return std::string(out.data(), length);
}

// The room a report writer makes for a field comes from growth(): it must be
// the dialect's most bytes per text byte, and no form may be longer.
TEST(TextField, GrowthIsTheLongestFormOfEachDialect) {
  for (const Dialect& dialect : kDialects) {
    SCOPED_TRACE(dialect.name);
    EXPECT_EQ(PiecedField(dialect.forms, dialect.kind).growth(), dialect.growth);
    std::size_t longest = 0;
    for (const FieldForm& form : dialect.forms)
      longest = std::max<std::size_t>(longest, form.length);
    EXPECT_LE(longest, dialect.growth);
  }
}

TEST(TextField, Examples) {
  const struct {
    std::string text;
    std::string csv;
    std::string json;
    std::string legacy;
    std::string json_exact = json;
  } kCases[] = {
      {"", "", "", ""},
      {"plain", "plain", "plain", "plain"},
      {"a\r\nb", "a b", "a b", "a b", "a\\r\\nb"},
      {"\r\r\n", "\r ", "\\r ", "\r ", "\\r\\r\\n"},
      {"\n\r", "\n\r", "\\n\\r", "\n\r"},
      {"say \"hi\"", "say \"\"hi\"\"", "say \\\"hi\\\"", "say \"hi\""},
      {"a\\b\tc", "a\\b\tc", "a\\\\b\\tc", "a\\b\tc"},
      {"caf\x82", "caf\xC3\xA9", "caf\xC3\xA9", "caf\x82"},
      {"\xC4\xC4", "\xE2\x94\x80\xE2\x94\x80", "\xE2\x94\x80\xE2\x94\x80",
       "\xC4\xC4"},  // three bytes each in UTF-8
      {std::string("a\0b\x1F", 4), std::string("a\0b\x1F", 4), "a\\u0000b\\u001f",
       std::string("a\0b\x1F", 4)},
  };
  for (const auto& example : kCases) {
    EXPECT_EQ(written(kDialects[0], example.text), example.csv) << example.text;
    EXPECT_EQ(written(kDialects[1], example.text), example.json) << example.text;
    EXPECT_EQ(written(kDialects[2], example.text), example.legacy) << example.text;
    EXPECT_EQ(written(kDialects[3], example.text), example.json_exact) << example.text;
  }
  const std::pair<std::string, std::string> kTsvCases[] = {
      {"a\r\nb", "a b"},
      {"\r\r\n", "\\r "},
      {"t\tn\nr\rb\\q\"", "t\\tn\\nr\\rb\\\\q\""},
      {"caf\x82", "caf\xC3\xA9"},
  };
  for (const auto& [text, tsv] : kTsvCases) {
    EXPECT_EQ(written(kDialects[4], text), tsv) << text;
  }
}

TEST(TextField, EveryLengthAndPlaceAroundTheChunks) {
  // A CR LF pair, a lone CR, a quote, a high byte and a control at each place
  // of texts up to three chunks and a bit long, on a plain background and a
  // busy one.
  for (const Dialect& dialect : kDialects) {
    for (const char background : {'x', '\xE9'}) {
      for (std::size_t length = 0; length <= 200; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
          for (const char* insert : {"\r\n", "\r", "\"", "\x82", "\x01"}) {
            std::string text(length, background);
            const std::size_t size = std::min(std::strlen(insert), length - at);
            text.replace(at, size, insert, size);
            ASSERT_EQ(written(dialect, text), plain_rule(dialect, text))
                << dialect.name << ": " << length << " at " << at;
          }
        }
      }
    }
  }
}

TEST(TextField, RandomTextsInRandomPieces) {
  std::mt19937 random(2026);
  const char alphabet[] = {'\r', '\n', '"', 'a', ' ', '\x82', '\xFF', '\x80', '\\', '\t', '\0'};
  for (int round = 0; round < 3000; ++round) {
    const std::size_t length = round % 100 == 0 ? 65535 - random() % 200 : random() % 700;
    // Dense or sparse in the bytes that matter, with plain runs between.
    const auto density = static_cast<unsigned>(1 + random() % 60);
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
    const Dialect& dialect = kDialects[static_cast<std::size_t>(round) % std::size(kDialects)];
    ASSERT_EQ(written(dialect, text, cuts), plain_rule(dialect, text))
        << dialect.name << ": round " << round;
  }
}

TEST(TextField, APairSplitBetweenPiecesAtEveryPlace) {
  const std::string text = std::string(70, 'a') + "\r\n" + std::string(70, 'b') + "\r\r\n\"";
  for (const Dialect& dialect : kDialects) {
    for (std::size_t cut = 1; cut < text.size(); ++cut) {
      EXPECT_EQ(written(dialect, text, {cut}), plain_rule(dialect, text))
          << dialect.name << ": cut at " << cut;
    }
  }
}

TEST(TextField, APairAtTheVeryEndCutEveryWay) {
  // Texts that end in a CR LF pair (after a CR, a quote, an LF or plain
  // bytes) or in a lone CR, at lengths around the chunks and the staged
  // tail, handed over whole, cut at every place, with the last CR alone in a
  // piece, and in pieces of every size: in many of these the last piece is
  // the pair's LF alone.
  constexpr std::size_t kBytesBefore[] = {0, 1, 2, 61, 62, 63, 64, 65, 126, 127, 128, 129, 200};
  for (const Dialect& dialect : kDialects) {
    for (const char* ending : {"\r\n", "\r\r\n", "\"\r\n", "\n\r\n", "\r"}) {
      for (const std::size_t before : kBytesBefore) {
        const std::string text = std::string(before, 'x') + ending;
        const std::string expected = plain_rule(dialect, text);
        const std::size_t size = text.size();
        std::vector<std::vector<std::size_t>> ways = {{}};
        for (std::size_t cut = 1; cut < size; ++cut) ways.push_back({cut});
        if (size > 2) ways.push_back({size - 2, size - 1});
        for (std::size_t piece = 1; piece < size; ++piece) {
          std::vector<std::size_t> cuts;
          for (std::size_t cut = piece; cut < size; cut += piece) cuts.push_back(cut);
          ways.push_back(cuts);
        }
        for (const std::vector<std::size_t>& cuts : ways) {
          std::string where;
          for (const std::size_t cut : cuts) where.append(" ").append(std::to_string(cut));
          ASSERT_EQ(written(dialect, text, cuts), expected)
              << dialect.name << ": " << before << " bytes before the ending "
              << std::strlen(ending) << " long, cut at" << where;
        }
      }
    }
  }
}

// Minimal quoting: a byte that needs quotes is found at every place in and
// across the scan's blocks; others (a comma, with ';' the delimiter) are not.
TEST(TextField, WhatNeedsQuotesIsFoundAtEveryPlace) {
  for (std::size_t place = 0; place < 40; ++place) {
    for (const char byte : {';', '"', '\r', '\n', ','}) {
      std::string field(40, 'a');
      field[place] = byte;
      EXPECT_EQ(csv_field_needs_quotes(field.data(), field.size(), ';'), byte != ',')
          << place << " " << int{byte};
      EXPECT_EQ(csv_field_needs_quotes(field.data(), place + 1, ';'), byte != ',') << place;
      EXPECT_FALSE(csv_field_needs_quotes(field.data(), place, ';')) << place;
    }
  }
}

}  // namespace
}  // namespace varnok::report

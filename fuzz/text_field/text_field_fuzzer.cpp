// The one-pass field writers (CSV, JSON and the legacy report's) on any
// text, in any encoding of the table, handed over in pieces cut where the
// input says, against the rule worked out a byte at a time
// (test::model_field); nothing may be written past the allowed room, and no
// piece may be read past its end (each is its own allocation, watched by
// AddressSanitizer).
//
// Input: a byte choosing the dialect and the encoding, a byte seeding the
// cuts, then the text.
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "field_model.hpp"
#include "fuzz_check.hpp"
#include "report/report.hpp"

namespace varnok::fuzz {
namespace {

constexpr char kGuard = '\x5A';

struct Dialect {
  report::PiecedField::Dialect kind;
  test::FieldDialect model;
};
constexpr Dialect kDialects[] = {{report::PiecedField::kCsv, test::FieldDialect::kCsv},
                                 {report::PiecedField::kJson, test::FieldDialect::kJson},
                                 {report::PiecedField::kLegacy, test::FieldDialect::kLegacy},
                                 {report::PiecedField::kJsonExact, test::FieldDialect::kJsonExact},
                                 {report::PiecedField::kTsv, test::FieldDialect::kTsv}};
constexpr std::size_t kDialectCount = sizeof kDialects / sizeof kDialects[0];

}  // namespace
}  // namespace varnok::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnok;
  fuzz::Input input(data, size);
  const std::uint8_t choice = input.next_byte();
  const fuzz::Dialect& dialect = fuzz::kDialects[choice % fuzz::kDialectCount];
  const report::EncodingRow& row =
      report::encodings()[static_cast<std::size_t>(choice / fuzz::kDialectCount) %
                          report::encodings().size()];
  std::mt19937 cuts(input.next_byte());
  const std::string text = input.rest();

  const report::FieldForms& forms = dialect.kind == report::PiecedField::kCsv   ? *row.csv
                                    : dialect.kind == report::PiecedField::kTsv ? *row.tsv
                                    : dialect.kind == report::PiecedField::kJson ||
                                            dialect.kind == report::PiecedField::kJsonExact
                                        ? *row.json
                                        : report::kLegacyForms;
  report::PiecedField field(forms, dialect.kind);
  std::vector<char> out(field.growth() * text.size() + report::kFieldSlack + 16, fuzz::kGuard);
  std::vector<std::size_t> ends;
  for (std::size_t at = 1 + cuts() % 200; at < text.size(); at += 1 + cuts() % 200) {
    ends.push_back(at);
  }
  const char* const end = test::put_in_pieces(field, out.data(), text, ends);
  const auto length = static_cast<std::size_t>(end - out.data());
  // utf8's fields take the bytes as they are: its texts reach the writers as
  // UTF-8 already (report::fix_text).
  const bool bytes_as_they_are = row.encoding.raw || row.encoding.utf8;
  const std::string expected = test::model_field(
      dialect.model, text, bytes_as_they_are ? report::kRawBytes : utf8_forms(row.encoding.page));
  fuzz::require(std::string(out.data(), length) == expected, "the field follows the rule");
  // The legacy writer stores nothing past the text's size, the others
  // nothing past their slack.
  const std::size_t room =
      dialect.kind == report::PiecedField::kLegacy ? text.size() : length + report::kFieldSlack;
  for (std::size_t k = room; k < out.size(); ++k) {
    fuzz::require(out[k] == fuzz::kGuard, "nothing written past the room");
  }
  return 0;
}

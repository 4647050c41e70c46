// The one-pass field writers (CSV and JSON) on any text, in any encoding,
// handed over in pieces cut where the input says, against the rule worked
// out a byte at a time (test::model_field); nothing may be written past the
// allowed room, and no piece may be read past its end (each is its own
// allocation, watched by AddressSanitizer).
//
// Input: a byte choosing the dialect and the encoding, a byte seeding the
// cuts, then the text.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "field_model.hpp"
#include "fuzz_check.hpp"
#include "report/text_field.hpp"

namespace varnok::fuzz {
namespace {

constexpr std::array<code_page_tables::Utf8Form, 256> kUtf8[] = {
    report::kRawBytes, code_page_tables::kCp437Utf8, code_page_tables::kCp1252Utf8,
    code_page_tables::kLatin1Utf8};
constexpr report::FieldForms kCsv[] = {report::csv_forms(kUtf8[0]), report::csv_forms(kUtf8[1]),
                                       report::csv_forms(kUtf8[2]), report::csv_forms(kUtf8[3])};
constexpr report::FieldForms kJson[] = {report::json_forms(kUtf8[0]), report::json_forms(kUtf8[1]),
                                        report::json_forms(kUtf8[2]), report::json_forms(kUtf8[3])};
constexpr char kGuard = '\x5A';

}  // namespace
}  // namespace varnok::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnok;
  fuzz::Input input(data, size);
  const std::uint8_t choice = input.next_byte();
  const bool json = (choice & 1) != 0;
  const std::size_t encoding = (choice >> 1) % 4;
  std::mt19937 cuts(input.next_byte());
  const std::string text = input.rest();

  const report::FieldForms& forms = json ? fuzz::kJson[encoding] : fuzz::kCsv[encoding];
  const std::size_t growth = json ? report::kJsonGrowth : report::kCsvGrowth;
  std::vector<char> out(growth * text.size() + report::kFieldSlack + 16, fuzz::kGuard);
  report::PiecedField field(forms, json ? report::PiecedField::kJson : report::PiecedField::kCsv,
                            out.data());
  std::vector<std::size_t> ends;
  for (std::size_t at = 1 + cuts() % 200; at < text.size(); at += 1 + cuts() % 200) {
    ends.push_back(at);
  }
  char* const furthest = test::put_in_pieces(field, text, ends);
  const auto length = static_cast<std::size_t>(field.end() - out.data());
  const std::string expected = test::model_field(
      json ? test::FieldDialect::kJson : test::FieldDialect::kCsv, text, fuzz::kUtf8[encoding]);
  fuzz::require(std::string(out.data(), length) == expected, "the field follows the rule");
  for (auto k = static_cast<std::size_t>(furthest - out.data()) + report::kFieldSlack;
       k < out.size(); ++k) {
    fuzz::require(out[k] == fuzz::kGuard, "nothing written past the room");
  }
  return 0;
}

// The tables of formats and encodings.
#include <algorithm>

#include "report/report.hpp"

namespace varnok::report {
namespace {

struct FormatRow {
  std::string_view name;
  Format format;
  const char* extension;
};

constexpr FormatRow kFormats[] = {
    {"csv", Format::kCsv, ".csv"},
    {"jsonl", Format::kJsonLines, ".jsonl"},
    {"legacy", Format::kLegacy, ".csv"},
};

using code_page_tables::kCp1252Utf8;
using code_page_tables::kCp437Utf8;
using code_page_tables::kLatin1Utf8;

constexpr FieldForms kCp437Csv = csv_forms(kCp437Utf8);
constexpr FieldForms kCp437Json = json_forms(kCp437Utf8);
constexpr FieldForms kCp1252Csv = csv_forms(kCp1252Utf8);
constexpr FieldForms kCp1252Json = json_forms(kCp1252Utf8);
constexpr FieldForms kLatin1Csv = csv_forms(kLatin1Utf8);
constexpr FieldForms kLatin1Json = json_forms(kLatin1Utf8);
constexpr FieldForms kRawCsv = csv_forms(kRawBytes);
constexpr FieldForms kRawJson = json_forms(kRawBytes);
constexpr FieldForms kCp437Tsv = tsv_forms(kCp437Utf8);
constexpr FieldForms kCp1252Tsv = tsv_forms(kCp1252Utf8);
constexpr FieldForms kLatin1Tsv = tsv_forms(kLatin1Utf8);
constexpr FieldForms kRawTsv = tsv_forms(kRawBytes);

constexpr EncodingRow kEncodings[] = {
    {"cp437", {false, CodePage::kCp437}, &kCp437Csv, &kCp437Json, &kCp437Tsv},
    {"cp1252", {false, CodePage::kCp1252}, &kCp1252Csv, &kCp1252Json, &kCp1252Tsv},
    {"latin1", {false, CodePage::kLatin1}, &kLatin1Csv, &kLatin1Json, &kLatin1Tsv},
    {"raw", {true, CodePage::kCp437}, &kRawCsv, &kRawJson, &kRawTsv},
};

template <typename Rows>
std::vector<std::string> names_of(const Rows& rows) {
  std::vector<std::string> names;
  for (const auto& row : rows) names.emplace_back(row.name);
  return names;
}

}  // namespace

std::optional<Format> format_named(std::string_view name) {
  for (const FormatRow& row : kFormats) {
    if (row.name == name) return row.format;
  }
  return std::nullopt;
}

const std::vector<std::string>& format_names() {
  static const std::vector<std::string> kNames = names_of(kFormats);
  return kNames;
}

const char* file_extension(Format format) {
  for (const FormatRow& row : kFormats) {
    if (row.format == format) return row.extension;
  }
  return ".csv";
}

std::span<const EncodingRow> encodings() {
  return kEncodings;
}

std::optional<Encoding> encoding_named(std::string_view name) {
  for (const EncodingRow& row : kEncodings) {
    if (row.name == name) return row.encoding;
  }
  return std::nullopt;
}

std::string_view default_encoding_name() {
  return encoding_row(Encoding{}).name;
}

const std::vector<std::string>& encoding_names() {
  static const std::vector<std::string> kNames = names_of(kEncodings);
  return kNames;
}

const EncodingRow& encoding_row(const Encoding& encoding) {
  const auto found =
      std::find_if(std::begin(kEncodings), std::end(kEncodings), [&](const auto& row) {
        return encoding.raw ? row.encoding.raw
                            : !row.encoding.raw && row.encoding.page == encoding.page;
      });
  // Every page has its row; a CodePage value outside the enumeration gets the
  // first.
  return found != std::end(kEncodings) ? *found : kEncodings[0];
}

}  // namespace varnok::report

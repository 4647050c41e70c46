// The tables of formats and encodings.
#include <algorithm>
#include <cstring>
#include <string>

#include "report/report.hpp"

namespace varnok::report {
namespace {

struct FormatRow {
  std::string_view name;
  Format format;
  const char* extension;
};

// The table's order is the order format_names lists. file_extension takes the first row with the
// format, so "legacy" writes ".csv".
constexpr FormatRow kFormats[] = {
    {"csv", Format::kCsv, ".csv"},
    {"jsonl", Format::kJsonLines, ".jsonl"},
    {"legacy", Format::kLegacy, ".csv"},
    {"parquet", Format::kParquet, ".parquet"},
};

// The extensions that name a format, for format_of_file_name.
struct SuffixRow {
  std::string_view suffix;
  NamedFormat named;
};

// Both ".tsv" and ".tab" give CSV with the flag set and the name "tsv". The suffixes must be
// lowercase, because only the file name is lowercased when comparing.
constexpr SuffixRow kSuffixes[] = {
    {".csv", {Format::kCsv, false, "csv"}},
    {".tsv", {Format::kCsv, true, "tsv"}},
    {".tab", {Format::kCsv, true, "tsv"}},
    {".jsonl", {Format::kJsonLines, false, "jsonl"}},
    {".ndjson", {Format::kJsonLines, false, "jsonl"}},
    {".parquet", {Format::kParquet, false, "parquet"}},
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

// encoding_row picks the "raw" row by its raw flag alone, ignoring the page. The first row is also
// encoding_row's fallback.
constexpr EncodingRow kEncodings[] = {
    {"cp437", {false, CodePage::kCp437}, &kCp437Csv, &kCp437Json, &kCp437Tsv},
    {"cp1252", {false, CodePage::kCp1252}, &kCp1252Csv, &kCp1252Json, &kCp1252Tsv},
    {"latin1", {false, CodePage::kLatin1}, &kLatin1Csv, &kLatin1Json, &kLatin1Tsv},
    {"raw", {true, CodePage::kCp437}, &kRawCsv, &kRawJson, &kRawTsv},
    // The texts are made valid UTF-8 first (fix_text); its bytes stand for
    // themselves then.
    {"utf8", {false, CodePage::kCp437, true}, &kRawCsv, &kRawJson, &kRawTsv},
};

// Copies each row's name in table order.
template <typename Rows>
std::vector<std::string> names_of(const Rows& rows) {
  std::vector<std::string> names;
  for (const auto& row : rows) names.emplace_back(row.name);
  return names;
}

// The byte count of the longest start of `text` from `offset` that could
// begin a UTF-8 character, at least 1: the sequence that one U+FFFD stands
// for when the character at `offset` is not UTF-8.
std::size_t invalid_sequence(std::string_view text, std::size_t offset) {
  // Each lead byte fixes the expected length and the allowed range of the second byte. For
  // example, E0 must be followed by A0 to BF, and F4 by 80 to 8F. Leads 80 to C1 and F5 to FF
  // stand alone, so one byte is skipped.
  const auto lead = static_cast<unsigned char>(text[offset]);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  std::size_t count = 1;
  // A lead byte at the very end of the text, or a second byte out of range, gives 1. For example,
  // E0 80 skips only the E0.
  if (offset + 1 >= text.size()) return count;
  const auto second = static_cast<unsigned char>(text[offset + 1]);
  if (second < low || second > high) return count;
  // From the third byte on, only the 80 to BF continuation form is checked. For example, E2 82 41
  // gives 2, leaving 'A' to be read next.
  for (count = 2; count < length && offset + count < text.size(); ++count) {
    if ((static_cast<unsigned char>(text[offset + count]) & 0xC0) != 0x80) break;
  }
  return count;
}

}  // namespace

// `fixes` is only ever set here, never cleared, so the caller starts it cleared. A NUL is kept for
// kKeep, becomes U+FFFD for kReplace, and is dropped for any other value.
void fix_text(std::string_view bytes, bool utf8, Nul nul, std::string& out, TextFixes& fixes) {
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    // A run of ASCII without NUL is UTF-8 as it stands: it goes over whole.
    const std::size_t end = ascii_run(bytes, offset);
    // The first NUL inside the ASCII run, if any, ends the part copied whole.
    const void* const first_nul = std::memchr(bytes.data() + offset, '\0', end - offset);
    const std::size_t plain =
        first_nul != nullptr
            ? static_cast<std::size_t>(static_cast<const char*>(first_nul) - bytes.data())
            : end;
    out.append(bytes.data() + offset, plain - offset);
    offset = plain;
    if (offset == bytes.size()) break;
    const char byte = bytes[offset];
    if (byte == '\0') {
      fixes.nul = true;
      if (nul == Nul::kKeep) out += byte;
      if (nul == Nul::kReplace) out += "\xEF\xBF\xBD";
      ++offset;
      continue;
    }
    // Without utf8, every non-NUL byte, ASCII or not, is copied as it is, one per pass.
    if (!utf8 || static_cast<unsigned char>(byte) < 0x80) {
      out += byte;
      ++offset;
      continue;
    }
    char32_t character = 0;
    std::size_t length = 0;
    if (read_utf8_character(bytes, offset, character, length)) {
      out.append(bytes.substr(offset, length));
      offset += length;
    } else {
      // One U+FFFD stands for the whole sequence that invalid_sequence measures. For example, E2
      // 82 41 becomes U+FFFD followed by 'A'.
      fixes.not_utf8 = true;
      out += "\xEF\xBF\xBD";
      offset += invalid_sequence(bytes, offset);
    }
  }
}

void decode_text(const Encoding& encoding, std::string_view bytes, Nul nul, std::string& out,
                 TextFixes& fixes) {
  // raw goes through fix_text with utf8 false, so only its NULs are handled; utf8 also replaces
  // bad sequences.
  if (encoding.utf8 || encoding.raw) {
    fix_text(bytes, encoding.utf8, nul, out, fixes);
    return;
  }
  // A page's NUL byte is U+0000: the stretches between NULs are decoded
  // whole, each NUL as `nul` says.
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    // For example, "ab\0c" decodes "ab", handles the NUL and then decodes "c". A trailing NUL
    // leaves offset at the end, so the loop stops without an empty stretch.
    std::size_t end = bytes.find('\0', offset);
    if (end == std::string_view::npos) end = bytes.size();
    append_utf8(encoding.page, bytes.substr(offset, end - offset), out);
    if (end == bytes.size()) break;
    fixes.nul = true;
    if (nul == Nul::kKeep) out += '\0';
    if (nul == Nul::kReplace) out += "\xEF\xBF\xBD";
    offset = end + 1;
  }
}

// Exact, case-sensitive match on the table's names.
std::optional<Format> format_named(std::string_view name) {
  for (const FormatRow& row : kFormats) {
    if (row.name == name) return row.format;
  }
  return std::nullopt;
}

// Built once, on the first call.
const std::vector<std::string>& format_names() {
  static const std::vector<std::string> kNames = names_of(kFormats);
  return kNames;
}

// A format with no row gets ".csv".
const char* file_extension(Format format) {
  for (const FormatRow& row : kFormats) {
    if (row.format == format) return row.extension;
  }
  return ".csv";
}

// Only ASCII capitals in the name are lowered, and the first matching row wins. For example,
// "DATA.TSV" gives tsv. A name shorter than a suffix skips that row.
std::optional<NamedFormat> format_of_file_name(std::string_view file_name) {
  for (const SuffixRow& row : kSuffixes) {
    if (file_name.size() < row.suffix.size()) continue;
    const std::string_view end = file_name.substr(file_name.size() - row.suffix.size());
    const bool same = std::equal(end.begin(), end.end(), row.suffix.begin(), [](char a, char b) {
      return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
    if (same) return row.named;
  }
  return std::nullopt;
}

std::span<const EncodingRow> encodings() {
  return kEncodings;
}

// The name is lowered in ASCII and then mapped through the aliases. For example, "ISO-8859-1"
// becomes "iso-8859-1", then "latin1". No alias maps to another alias, so at most one applies.
std::optional<Encoding> encoding_named(std::string_view name) {
  // The other names people give the same encodings: the WHATWG labels and
  // Python's codec names.
  struct Alias {
    std::string_view alias;
    std::string_view name;
  };
  static constexpr Alias kAliases[] = {
      {"utf-8", "utf8"},     {"windows-1252", "cp1252"}, {"cp-1252", "cp1252"},
      {"latin-1", "latin1"}, {"iso-8859-1", "latin1"},   {"cp-437", "cp437"},
      {"ibm437", "cp437"},
  };
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  std::string_view wanted = lower;
  for (const Alias& alias : kAliases) {
    if (alias.alias == wanted) wanted = alias.name;
  }
  for (const EncodingRow& row : kEncodings) {
    if (row.name == wanted) return row.encoding;
  }
  return std::nullopt;
}

// The name of the row that encoding_row picks for a default-made Encoding.
std::string_view default_encoding_name() {
  return encoding_row(Encoding{}).name;
}

const std::vector<std::string>& encoding_names() {
  static const std::vector<std::string> kNames = names_of(kEncodings);
  return kNames;
}

// If either side has utf8 set, only the utf8 row matches a utf8 encoding. Otherwise raw matches
// the raw row, and a page matches the non-raw row with that page.
const EncodingRow& encoding_row(const Encoding& encoding) {
  const auto found =
      std::find_if(std::begin(kEncodings), std::end(kEncodings), [&](const auto& row) {
        if (encoding.utf8 || row.encoding.utf8) return encoding.utf8 && row.encoding.utf8;
        return encoding.raw ? row.encoding.raw
                            : !row.encoding.raw && row.encoding.page == encoding.page;
      });
  // Every page has its row; a CodePage value outside the enumeration gets the
  // first.
  return found != std::end(kEncodings) ? *found : kEncodings[0];
}

}  // namespace varnok::report

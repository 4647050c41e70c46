// What convert and build share about their reports and CSV: the report
// formats, the texts' encodings, and an archive day number as an ISO date
// and back.
#pragma once

#include <cstdint>
#include <string>

#include "code_pages/code_pages.hpp"

namespace varnok::cli {

enum class Format { kCsv, kJsonLines, kLegacy };

// A text encoding: a code page, or the archive's bytes as they are.
struct Encoding {
  bool raw = false;
  CodePage page = CodePage::kCp437;
};

// The ISO 8601 date (yyyy-mm-dd, ten characters) of an archive day number:
// 30 December 1899 plus `day_number` days. 0 gives 1899-12-30, 2 gives
// 1900-01-01, 65535 gives 2079-06-04. Writes ten characters to `out`.
void write_iso_date(std::uint16_t day_number, char* out);

// The archive day number of a date text, yyyy-mm-dd or mm-dd-yyyy with
// exactly those digit counts. False with a reason for anything else, a date
// that does not exist, or one outside 1899-12-30 to 2079-06-04.
bool read_csv_date(const std::string& text, std::uint16_t& day_number, std::string& reason);

}  // namespace varnok::cli

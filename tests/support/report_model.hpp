// Test and fuzz support: the report an archive must give, worked out directly
// from the archive layout (bytes past the end read as zero, CR LF pairs become
// blanks), and a check of a report's line structure.
#pragma once

#include <cstddef>
#include <string>

namespace varnok::test {

// The whole report for these archive bytes.
std::string model_report(const std::string& archive);

// The number of entries with a non-empty text, i.e. of lines after the header.
std::size_t model_line_count(const std::string& archive);

// Checks the report's shape: the header line, then `lines` lines of the form
// "mm-dd-yyyy","text" each ending in CR LF, nothing after the last. Returns
// what is wrong, or the empty text.
std::string report_structure_problem(const std::string& report, std::size_t lines);

}  // namespace varnok::test

/*
 * Builds the report expected from an archive's bytes and checks a report's shape. An archive holds
 * a 16-bit little-endian entry count, then entries that each hold a 16-bit day number at +0, a
 * 16-bit text length at +4 and the text from +6; reads past the end give zeros. model_report
 * writes one CSV line per non-empty entry, a quoted date and the quoted text with CR LF pairs
 * turned into spaces. model_line_count counts those lines, and report_structure_problem checks a
 * report against that count.
 */
#include "report_model.hpp"

#include <cstdint>

#include "calendar/calendar.hpp"

namespace varnok::test {
namespace {

// The header line ends in CR LF, like every line of the report.
constexpr char kHeaderLine[] = "Date,Game News Entry\r\n";

// The archive's bytes with zeros past its end.
class ZeroFilled {
 public:
  // Keeps a reference, so the archive string must outlive this object.
  explicit ZeroFilled(const std::string& bytes) : bytes_(bytes) {}

  unsigned char at(std::size_t offset) const {
    return offset < bytes_.size() ? static_cast<unsigned char>(bytes_[offset]) : 0;
  }
  // Little-endian: bytes 0x34 0x12 give 0x1234.
  std::uint16_t number_at(std::size_t offset) const {
    return static_cast<std::uint16_t>(at(offset) | (at(offset + 1) << 8));
  }

 private:
  const std::string& bytes_;
};

// Each CR LF pair lying wholly inside the text becomes one space, while a lone CR or LF stays as
// it is; "a\r\nb" gives "a b".
std::string flattened(const ZeroFilled& archive, std::size_t start, std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char byte = archive.at(start + i);
    if (byte == '\r' && i + 1 < length && archive.at(start + i + 1) == '\n') {
      text += ' ';
      ++i;
    } else {
      text += static_cast<char>(byte);
    }
  }
  return text;
}

// Bytes +2 and +3 of each entry are never read. Since reads past the end give zeros, a truncated
// archive yields zero-length entries instead of running out of range.
template <typename Visit>
void for_each_entry(const std::string& bytes, Visit visit) {
  const ZeroFilled archive(bytes);
  const std::uint16_t count = archive.number_at(0);
  std::size_t offset = 2;
  for (std::uint32_t entry = 0; entry < count; ++entry) {
    const std::uint16_t day_number = archive.number_at(offset);
    const std::uint16_t length = archive.number_at(offset + 4);
    visit(archive, day_number, offset + 6, static_cast<std::size_t>(length));
    offset += 6 + static_cast<std::size_t>(length);
  }
}

}  // namespace

std::string model_report(const std::string& bytes) {
  std::string report = kHeaderLine;
  for_each_entry(bytes, [&](const ZeroFilled& archive, std::uint16_t day_number, std::size_t start,
                            std::size_t length) {
    // Zero-length entries produce no line, and model_line_count skips them the same way.
    if (length == 0) return;
    report += '"';
    report += DAYSTODATE(static_cast<std::int32_t>(day_number) - 1);
    report += "\",\"";
    report += flattened(archive, start, length);
    report += "\"\r\n";
  });
  return report;
}

std::size_t model_line_count(const std::string& bytes) {
  std::size_t lines = 0;
  for_each_entry(bytes, [&](const ZeroFilled&, std::uint16_t, std::size_t, std::size_t length) {
    if (length != 0) ++lines;
  });
  return lines;
}

// Each line must be at least a quote, ten characters, the separator "," (with its quotes), one
// text byte and a closing quote, which is 16 bytes.
std::string report_structure_problem(const std::string& report, std::size_t lines) {
  const std::string header = kHeaderLine;
  if (report.compare(0, header.size(), header) != 0)
    return "the report does not start with the header line";
  std::size_t offset = header.size();
  for (std::size_t line = 1; line <= lines; ++line) {
    const std::string where = "line " + std::to_string(line) + ": ";
    // A flattened text holds no CR LF pair, so the next one ends the line.
    const std::size_t end = report.find("\r\n", offset);
    if (end == std::string::npos) return where + "missing or not ended by CR LF";
    const std::string text = report.substr(offset, end - offset);
    if (text.size() < 16) return where + "too short";
    if (text[0] != '"' || text.compare(11, 3, "\",\"") != 0 || text.back() != '"') {
      return where + "not two quoted fields";
    }
    offset = end + 2;
  }
  // Anything after the expected number of lines is a problem.
  if (offset != report.size()) return "bytes after the last line";
  return "";
}

}  // namespace varnok::test

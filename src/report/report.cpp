// The reports. The archive streams through one buffer and the report through
// another, one entry at a time; each text goes from the read buffer straight
// into the report buffer through a field writer, piece by piece.
#include "report/report.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include "text/text.hpp"

namespace varnok::report {
namespace {

using archive::kStreamBufferSize;

// Room for the longest start of a line, JSON's 62 bytes:
// {"entry": 65535, "day": 65535, "date": "2079-06-04", "text": "
constexpr std::size_t kLineStartRoom = 64;
static_assert(kStreamBufferSize >= kLineStartRoom, "a line start is reserved whole");

// The least text put into the report's buffer at once, unless the text has
// less left (see put_text).
constexpr std::size_t kLeastPiece = 4096;

// The start of an entry's line, up to its text, at `out`; returns the end.
char* put_line_start(Format format, std::uint32_t entry, std::uint16_t day_number, char* out) {
  switch (format) {
    case Format::kLegacy:
      *out++ = '"';
      write_days_to_date(archive::serial_of(day_number), out);
      std::memcpy(out + 10, "\",\"", 3);
      return out + 13;
    case Format::kCsv:
      out = write_iso_date(day_number, out);
      std::memcpy(out, ",\"", 2);
      return out + 2;
    case Format::kJsonLines:
      break;
  }
  const auto put = [&out](std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    out += text.size();
  };
  put("{\"entry\": ");
  out = write_decimal(entry, 0, out);
  put(", \"day\": ");
  out = write_decimal(day_number, 0, out);
  put(", \"date\": \"");
  out = write_iso_date(day_number, out);
  put("\", \"text\": \"");
  return out;
}

std::string_view line_end(Format format) {
  return format == Format::kJsonLines ? "\"}\n" : "\"\r\n";
}

std::string_view header_line(Format format) {
  switch (format) {
    case Format::kCsv:
      return "date,text\r\n";
    case Format::kJsonLines:
      return "";
    case Format::kLegacy:
      break;
  }
  return "Date,Game News Entry\r\n";
}

// Copies `length` text bytes from the archive into the report through
// `field`, in pieces as large as the room left in the report's buffer, and
// ends the field and the line with `end`.
bool put_text(archive::Reader& reader, archive::Writer& writer, PiecedField& field,
              std::size_t length, std::string_view line_end) {
  const std::size_t growth = field.growth();
  while (length > 0) {
    // Room for the form of a CR held back from the piece before and for a
    // piece of kLeastPiece bytes at least, or the rest of the text: a buffer
    // nearly full is written out rather than filled by ever smaller pieces
    // (each costs the field writer a tail of its own).
    const std::size_t least = std::min({length, kLeastPiece, kStreamBufferSize / growth - 1});
    if (writer.reserve(growth * (least + 1)) == nullptr) return false;
    std::size_t room = 0;
    char* const out = writer.room(kStreamBufferSize, room);
    const char* data;
    std::size_t count;
    if (!reader.next(std::min(length, room / growth - 1), data, count)) return false;
    length -= count;
    char* const end = field.put(reinterpret_cast<const unsigned char*>(data), count, out);
    writer.commit(static_cast<std::size_t>(end - out));
  }
  char* const out = writer.reserve(growth + line_end.size());
  if (out == nullptr) return false;
  char* const end = field.finish(out);
  std::memcpy(end, line_end.data(), line_end.size());
  writer.commit(static_cast<std::size_t>(end - out) + line_end.size());
  return true;
}

bool put_entries(Format format, const Encoding& encoding, archive::Reader& reader,
                 archive::Writer& writer, const archive::Survey* survey) {
  const std::string_view first_line = header_line(format);
  if (!writer.put(first_line.data(), first_line.size())) return false;
  const EncodingRow& row = encoding_row(encoding);
  const FieldForms& forms = format == Format::kCsv         ? *row.csv
                            : format == Format::kJsonLines ? *row.json
                                                           : kLegacyForms;
  const PiecedField::Dialect dialect = format == Format::kCsv         ? PiecedField::kCsv
                                       : format == Format::kJsonLines ? PiecedField::kJson
                                                                      : PiecedField::kLegacy;
  const std::string_view end = line_end(format);

  std::uint16_t count = 0;
  if (!reader.read_count(count)) return false;
  for (std::uint32_t entry = 1; entry <= count && (survey == nullptr || !survey->finished());
       ++entry) {
    archive::EntryHeader header;
    if (!reader.read_header(header)) return false;
    // A text that is empty gives no line; any other text gives a field that
    // is not empty (a pair leaves a blank).
    if (header.text_length == 0) continue;
    char* const start = writer.reserve(kLineStartRoom);
    if (start == nullptr) return false;
    writer.commit(
        static_cast<std::size_t>(put_line_start(format, entry, header.day_number, start) - start));
    PiecedField field(forms, dialect);
    if (!put_text(reader, writer, field, header.text_length, end)) return false;
  }
  return true;
}

}  // namespace

bool write_report(Format format, const Encoding& encoding, platform::Files& files,
                  platform::FileHandle archive, const std::string& archive_name,
                  platform::FileHandle report, const std::string& report_name,
                  archive::Failure& failure, const Watchers& watchers) {
  // The report's buffer has the field writers' scratch after it.
  const auto buffers = std::make_unique<char[]>(2 * kStreamBufferSize + kFieldSlack);
  // The reader and the writer share `failure`, which keeps the first: after a
  // failed read the writing stops, and a write fails only after the reads
  // that came before it succeeded.
  archive::Reader reader(files, archive, buffers.get(), kStreamBufferSize, failure, archive_name);
  reader.count_progress(watchers.progress);
  reader.survey(watchers.survey);
  archive::Writer writer(files, report, buffers.get() + kStreamBufferSize, kStreamBufferSize,
                         failure, report_name);
  const bool complete = put_entries(format, encoding, reader, writer, watchers.survey) &&
                        (watchers.survey == nullptr || watchers.survey->finish(reader));
  // What was converted before a failure is written all the same.
  return writer.flush() && complete;
}

}  // namespace varnok::report

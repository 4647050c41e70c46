// The conversion run. The archive is a 16-bit little-endian entry count, then
// per entry a six-byte header (day number, a field that is not interpreted,
// text length) and the text. It streams: fixed buffers for the archive and the
// report, one entry at a time, so memory does not grow with the archive.
#include "news_export/news_export.hpp"

#include <bit>
#include <cstring>
#include <memory>

#include "calendar/calendar.hpp"

// The CR scan takes 16 bytes at a time with SSE2, else 8 at a time in a
// 64-bit word (the 32-bit Windows build). VARNOK_FLATTEN_WORD_SCAN forces the
// word scan, so that a native build can test it.
#if defined(__SSE2__) && !defined(VARNOK_FLATTEN_WORD_SCAN)
#define VARNOK_FLATTEN_SSE2_SCAN 1
#include <emmintrin.h>
#endif

namespace varnok {
namespace {

// The size of each of the two buffers, the archive's and the report's. A build
// may set another (the fuzz build sets a few dozen bytes, so that its small
// inputs still cross many buffer ends and write many times).
#ifndef VARNOK_CONVERT_BUFFER_SIZE
#define VARNOK_CONVERT_BUFFER_SIZE (256 * 1024)
#endif
constexpr std::size_t kBufferSize = VARNOK_CONVERT_BUFFER_SIZE;
static_assert(kBufferSize > 0);

// Bytes missing at the end of the archive read as zero.
constexpr char kZeros[4096] = {};

using platform::FileHandle;
using platform::Files;

std::string describe(const char* file, const char* what, const std::string& reason) {
  return std::string("VarnokGameNews: ") + file + ": " + what + ": " + reason;
}

// Front-to-back reader of the archive.
class ArchiveReader {
 public:
  ArchiveReader(Files& files, FileHandle file, char* buffer, std::string& error)
      : files_(files), file_(file), buffer_(buffer), error_(error) {}

  // Makes up to `wanted` next bytes available at `data` and moves past them;
  // past the end of the file they are zeros. False on a read failure.
  bool next(std::size_t wanted, const char*& data, std::size_t& count) {
    if (position_ == end_ && !ended_ && !refill()) return false;
    if (position_ == end_) {
      data = kZeros;
      count = wanted < sizeof kZeros ? wanted : sizeof kZeros;
      return true;
    }
    const std::size_t available = end_ - position_;
    data = buffer_ + position_;
    count = wanted < available ? wanted : available;
    position_ += count;
    return true;
  }

  // Copies exactly `size` bytes into `target`.
  bool read(unsigned char* target, std::size_t size) {
    while (size > 0) {
      const char* data;
      std::size_t count;
      if (!next(size, data, count)) return false;
      std::memcpy(target, data, count);
      target += count;
      size -= count;
    }
    return true;
  }

 private:
  bool refill() {
    std::string reason;
    const std::int64_t count = files_.read(file_, buffer_, kBufferSize, reason);
    if (count == platform::kReadFailed) {
      if (error_.empty()) error_ = describe(kArchiveName, "cannot read", reason);
      return false;
    }
    position_ = 0;
    end_ = static_cast<std::size_t>(count);
    ended_ = count == 0;
    return true;
  }

  Files& files_;
  FileHandle file_;
  char* buffer_;
  std::string& error_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
};

// Buffered writer of the report.
class ReportWriter {
 public:
  ReportWriter(Files& files, FileHandle file, char* buffer, std::string& error)
      : files_(files), file_(file), buffer_(buffer), error_(error) {}

  bool put(const char* data, std::size_t size) {
    if (used_ + size > kBufferSize) {
      if (!flush()) return false;
      if (size >= kBufferSize) return emit(data, size);
    }
    std::memcpy(buffer_ + used_, data, size);
    used_ += size;
    return true;
  }

  bool put(char byte) {
    if (used_ == kBufferSize && !flush()) return false;
    buffer_[used_++] = byte;
    return true;
  }

  // Free room in the buffer for up to `wanted` bytes, flushing first when it
  // is full; null on a failed flush. Bytes placed there count once committed.
  char* room(std::size_t wanted, std::size_t& available) {
    if (used_ == kBufferSize && !flush()) return nullptr;
    available = kBufferSize - used_ < wanted ? kBufferSize - used_ : wanted;
    return buffer_ + used_;
  }

  void commit(std::size_t size) { used_ += size; }

  bool flush() {
    const std::size_t size = used_;
    used_ = 0;
    return size == 0 || emit(buffer_, size);
  }

 private:
  bool emit(const char* data, std::size_t size) {
    std::string reason;
    if (files_.write(file_, data, size, reason)) return true;
    if (error_.empty()) error_ = describe(kReportName, "cannot write", reason);
    return false;
  }

  Files& files_;
  FileHandle file_;
  char* buffer_;
  std::string& error_;
  std::size_t used_ = 0;
};

// Copies `count` bytes from `in` to `out`, each CR LF pair becoming one blank,
// and returns the number of bytes written (never more than `count`). A CR that
// is the last byte is not copied: `trailing_carriage_return` tells the caller,
// who knows whether an LF follows. The scan runs a block of bytes at a time.
std::size_t flatten(const char* in, std::size_t count, char* out, bool& trailing_carriage_return) {
  const char* const end = in + count;
  char* const start = out;
  trailing_carriage_return = false;
  for (;;) {
    // Whole blocks without a CR go straight across. Output never runs ahead
    // of input, so a block stored at `out` stays inside the caller's room.
#if defined(VARNOK_FLATTEN_SSE2_SCAN)
    const __m128i carriage_returns = _mm_set1_epi8('\r');
    while (end - in >= 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
      const auto found =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, carriage_returns)));
      if (found != 0) {
        const auto offset = static_cast<std::size_t>(std::countr_zero(found));
        in += offset;
        out += offset;
        break;
      }
      in += 16;
      out += 16;
    }
#else
    static_assert(std::endian::native == std::endian::little,
                  "the word scan reads bytes in memory order");
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    constexpr std::uint64_t kCarriageReturns = 0x0D0D0D0D0D0D0D0D;
    while (end - in >= 8) {
      std::uint64_t word;
      std::memcpy(&word, in, 8);
      std::memcpy(out, &word, 8);
      const std::uint64_t difference = word ^ kCarriageReturns;
      // The lowest flagged byte is exactly the first CR in the word.
      const std::uint64_t found = (difference - kOnes) & ~difference & kHighs;
      if (found != 0) {
        const auto offset = static_cast<std::size_t>(std::countr_zero(found) / 8);
        in += offset;
        out += offset;
        break;
      }
      in += 8;
      out += 8;
    }
#endif
    while (in < end && *in != '\r') *out++ = *in++;
    if (in == end) break;
    // *in is a CR.
    if (in + 1 == end) {
      trailing_carriage_return = true;
      break;
    }
    if (in[1] == '\n') {
      *out++ = ' ';
      in += 2;
    } else {
      *out++ = '\r';
      ++in;
    }
  }
  return static_cast<std::size_t>(out - start);
}

// Copies `length` text bytes from the archive to the report, each CR LF pair
// becoming one blank. Pairs never overlap, and a pair may span two reads or
// two buffer flushes.
bool copy_flattened_text(ArchiveReader& archive, ReportWriter& report, std::size_t length) {
  bool carriage_return_pending = false;
  while (length > 0) {
    const char* data;
    std::size_t count;
    if (carriage_return_pending) {
      // A CR ended the previous piece: its follower decides what it becomes.
      if (!archive.next(1, data, count)) return false;
      --length;
      carriage_return_pending = *data == '\r';
      const bool pair = *data == '\n';
      if (!report.put(pair ? ' ' : '\r')) return false;
      if (!pair && !carriage_return_pending && !report.put(*data)) return false;
      continue;
    }
    std::size_t room_size;
    char* const room = report.room(length, room_size);
    if (room == nullptr) return false;
    if (!archive.next(room_size, data, count)) return false;
    length -= count;
    report.commit(flatten(data, count, room, carriage_return_pending));
  }
  return !carriage_return_pending || report.put('\r');
}

std::uint16_t little_endian(const unsigned char* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

// Reads the entries and writes the report lines; false on a failure.
bool convert_entries(ArchiveReader& archive, ReportWriter& report) {
  static constexpr char kHeaderLine[] = "Date,Game News Entry\r\n";
  if (!report.put(kHeaderLine, sizeof kHeaderLine - 1)) return false;

  unsigned char count_bytes[2] = {0, 0};
  if (!archive.read(count_bytes, sizeof count_bytes)) return false;
  const std::int32_t last = static_cast<std::int32_t>(little_endian(count_bytes)) - 1;

  // Quote, ten characters of date, quote, comma, quote.
  char line_start[14] = {'"', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '"', ',', '"'};
  for (std::int32_t entry = 0; entry <= last; ++entry) {
    unsigned char header[6];
    if (!archive.read(header, sizeof header)) return false;
    const std::uint16_t text_length = little_endian(header + 4);
    // A flattened text is empty only when the text is: a pair leaves a blank.
    if (text_length == 0) continue;
    const std::int32_t day_number = little_endian(header);
    write_days_to_date(day_number - 1, line_start + 1);
    if (!report.put(line_start, sizeof line_start)) return false;
    if (!copy_flattened_text(archive, report, text_length)) return false;
    if (!report.put("\"\r\n", 3)) return false;
  }
  return true;
}

}  // namespace

std::int32_t CONVERTNEWS(Files& files, std::string& error) {
  std::string reason;
  // The archive: read and write access first, read-only as the second try
  // (the only one for a FIFO or a device). It is never written.
  FileHandle archive = files.open(kArchiveName, platform::OpenMode::kReadWrite, reason);
  if (archive == platform::kInvalidFile) {
    archive = files.open(kArchiveName, platform::OpenMode::kReadOnly, reason);
  }
  if (archive == platform::kInvalidFile) {
    error = describe(kArchiveName, "cannot open", reason);
    return 1;
  }

  // The new report is written aside and put in place whole once complete: a
  // failed or interrupted run leaves the earlier report as it was. A report
  // that another process holds keeps its content.
  platform::Replacement report;
  if (!files.begin_replace(kReportName, report, reason)) {
    error = describe(kReportName, "cannot open", reason);
    files.close(archive, reason);
    return 1;
  }

  const auto buffers = std::make_unique<char[]>(2 * kBufferSize);
  ArchiveReader reader(files, archive, buffers.get(), error);
  ReportWriter writer(files, report.output, buffers.get() + kBufferSize, error);
  bool complete = convert_entries(reader, writer);
  complete = writer.flush() && complete;

  files.close(archive, reason);
  if (!complete) {
    files.abandon_replace(report);
    return 1;
  }
  if (!files.commit_replace(report, reason)) {
    error = describe(kReportName, "cannot replace", reason);
    return 1;
  }
  return 0;
}

std::int32_t CONVERTNEWS() {
  std::string error;
  const std::int32_t result = CONVERTNEWS(platform::system_files(), error);
  if (result != 0) platform::write_error_line(error);
  return result;
}

}  // namespace varnok

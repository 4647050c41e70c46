// The archive's stream reader, whether an input's size can be trusted, and
// the flattening of line breaks.
#include "archive/archive.hpp"

#include <bit>

// The CR scan takes 16 bytes at a time with SSE2, else 8 at a time in a
// 64-bit word (the 32-bit Windows build). VARNOK_FLATTEN_WORD_SCAN forces the
// word scan, so that a native build can test it.
#if defined(__SSE2__) && !defined(VARNOK_FLATTEN_WORD_SCAN)
#define VARNOK_FLATTEN_SSE2_SCAN 1
#include <emmintrin.h>
#endif

namespace varnok::archive {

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

bool Reader::refill() {
  std::string reason;
  std::int64_t count;
  if (seekable_) {
    const std::size_t wanted = header_next_ && capacity_ > kHeaderSize ? kHeaderSize : capacity_;
    header_next_ = false;
    count = files_.read_at(file_, buffer_, wanted, static_cast<std::int64_t>(taken_), reason);
  } else {
    count = files_.read(file_, buffer_, capacity_, reason);
  }
  if (count == platform::kReadFailed) {
    fail(reason);
    return false;
  }
  position_ = 0;
  end_ = static_cast<std::size_t>(count);
  ended_ = count == 0;
  taken_ += static_cast<std::uint64_t>(count);
  if (progress_ != nullptr)
    progress_->fetch_add(static_cast<std::uint64_t>(count), std::memory_order_relaxed);
  return true;
}

bool Reader::skip(std::uint64_t size) {
  const std::size_t buffered = end_ - position_;
  if (size <= buffered) {
    if (survey_ != nullptr) survey_->take(buffer_ + position_, size);
    position_ += static_cast<std::size_t>(size);
    return true;
  }
  if (survey_ != nullptr) survey_->take(buffer_ + position_, buffered);
  size -= buffered;
  position_ = end_;
  if (seekable_) {
    // The next read's offset is taken_; what lies beyond the file's end is missing.
    // Reads name their offset, so passing over bytes is only counting them.
    const std::uint64_t available = size_ > taken_ ? size_ - taken_ : 0;
    const std::uint64_t present = size < available ? size : available;
    missing_ += size - present;
    taken_ += present;
    if (progress_ != nullptr && present > 0)
      progress_->fetch_add(present, std::memory_order_relaxed);
    if (survey_ != nullptr) {
      survey_->pass(present);
      survey_->take(nullptr, size - present);
    }
    header_next_ = size >= capacity_;
    return true;
  }
  while (size > 0) {
    const char* data;
    std::size_t count;
    const std::size_t wanted = size < capacity_ ? static_cast<std::size_t>(size) : capacity_;
    if (!next(wanted, data, count)) return false;
    size -= count;
  }
  return true;
}

bool Reader::rest(std::uint64_t& count, std::uint64_t limit, bool& more) {
  count = end_ - position_;
  position_ = end_;
  more = false;
  if (seekable_) {
    if (size_ > taken_) count += size_ - taken_;
    return true;
  }
  while (!ended_ && count <= limit) {
    if (!refill()) return false;
    count += end_;
    position_ = end_;
  }
  if (count > limit) {
    count = limit;
    more = true;
  }
  return true;
}

bool trusted_size(platform::Files& files, platform::FileHandle file, bool& trusted,
                  std::int64_t& size, std::string& reason) {
  trusted = false;
  size = 0;
  std::string ignored;
  if (!platform::is_seekable(file) || !platform::file_size(file, size, ignored)) return true;
  char byte;
  if (size > 0) {
    const std::int64_t last = files.read_at(file, &byte, 1, size - 1, reason);
    if (last == platform::kReadFailed) return false;
    trusted = last == 1;
  } else {
    trusted = true;
  }
  if (trusted) {
    const std::int64_t past = files.read_at(file, &byte, 1, size, reason);
    if (past == platform::kReadFailed) return false;
    trusted = past == 0;
  }
  // Windows moves the position with a read at an offset: back to the start.
  return platform::seek(file, 0, reason);
}

}  // namespace varnok::archive

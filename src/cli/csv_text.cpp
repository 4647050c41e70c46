// The text is taken 64 bytes at a time: a 64-bit mask marks the bytes that do
// not go out as they are (CR, double quote, bytes from 0x80), the chunk is
// stored at its output place whole, and each marked byte then has its form
// stored and the rest of the chunk stored again after it, one byte further
// on or more. Nothing branches on the kind of a marked byte, and the output
// place is the input place plus a running count of bytes grown, so the work
// for one marked byte does not wait on the one before.
//
// VARNOK_CSV_PORTABLE_SCAN forces the plain C++ mask and copy that builds
// without SSE2 use (the 32-bit Windows executable), so a native build can
// test them.
#include "cli/csv_text.hpp"

#include <bit>
#include <cstring>

#if defined(__SSE2__) && !defined(VARNOK_CSV_PORTABLE_SCAN)
#define VARNOK_CSV_SSE2_SCAN 1
#include <emmintrin.h>
#endif

namespace varnok::cli {
namespace {

static_assert(std::endian::native == std::endian::little,
              "a form is stored as one word whose lowest byte comes first");

constexpr std::ptrdiff_t kChunk = 64;
// A chunk reads its own 64 bytes; after a marked byte it copies the 64 bytes
// that follow it (and an LF it took): so a chunk at `in` reads up to
// in + 2 * kChunk, and the fast loop runs while 2 * kChunk + 1 bytes remain.
constexpr std::ptrdiff_t kFastRoom = 2 * kChunk + 1;
// The last fewer than kFastRoom bytes are staged in a zeroed array that has
// room for the same reads from its last chunk.
constexpr std::ptrdiff_t kStagedSize = (kFastRoom - 1) + 2 * kChunk;
static_assert(kCsvTextSlack >= kChunk, "a stored chunk may reach kChunk bytes past the output");

// Bit k set where byte k of the 64 at `in` is CR, a double quote or >= 0x80.
inline std::uint64_t marked_bytes(const unsigned char* in) {
  std::uint64_t marks = 0;
#if defined(VARNOK_CSV_SSE2_SCAN)
  const __m128i quotes = _mm_set1_epi8('"');
  const __m128i carriage_returns = _mm_set1_epi8('\r');
  for (int k = 0; k < kChunk / 16; ++k) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * k));
    // Bytes from 0x80 have the sign bit, which the movemask takes as it is.
    const __m128i marked = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(block, quotes), _mm_cmpeq_epi8(block, carriage_returns)),
        block);
    marks |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(marked))} << (16 * k);
  }
#else
  for (int k = 0; k < kChunk; ++k) {
    const unsigned char byte = in[k];
    marks |= std::uint64_t{byte >= 0x80 || byte == '"' || byte == '\r'} << k;
  }
#endif
  return marks;
}

inline void copy_chunk(char* out, const unsigned char* in) {
#if defined(VARNOK_CSV_SSE2_SCAN)
  for (int k = 0; k < kChunk / 16; ++k) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * k)));
  }
#else
  std::memcpy(out, in, kChunk);
#endif
}

// Converts the chunk at `chunk` of the text [start, end) written from `out`;
// `grown` is the output's length less the input's so far. Returns the next
// chunk: 64 bytes on, or 65 when the chunk's last byte is a CR whose LF it
// took. kNearEnd: the chunk may reach past `end`, whose bytes are not text.
template <bool kNearEnd>
inline const unsigned char* convert_chunk(const unsigned char* chunk, const unsigned char* start,
                                          const unsigned char* end, const CsvForms& forms,
                                          char* out, std::ptrdiff_t& grown) {
  std::uint64_t marks = marked_bytes(chunk);
  if constexpr (kNearEnd) {
    const std::ptrdiff_t left = end - chunk;
    if (left < kChunk) marks &= (std::uint64_t{1} << left) - 1;
  }
  copy_chunk(out + (chunk - start) + grown, chunk);
  const unsigned char* next = chunk + kChunk;
  while (marks != 0) {
    const unsigned char* const marked = chunk + std::countr_zero(marks);
    marks &= marks - 1;
    const unsigned char byte = *marked;
    // marked[1] is text in the fast loop, and in the staged tail a zero (not
    // LF) when the CR is the text's last byte.
    const bool pair = (byte == '\r') & (marked[1] == '\n');
    // The form as one word, its first byte the lowest (little-endian).
    std::uint32_t form;
    std::memcpy(&form, &forms[byte], sizeof form);
    form ^= std::uint32_t{pair} * ('\r' ^ ' ');
    std::memcpy(out + (marked - start) + grown, &form, sizeof form);
    grown += static_cast<std::ptrdiff_t>(form >> 24) - 1 - std::ptrdiff_t{pair};
    const unsigned char* const rest = marked + 1 + pair;
    copy_chunk(out + (rest - start) + grown, rest);
    next = rest > next ? rest : next;
  }
  return next;
}

}  // namespace

char* put_csv_text(const unsigned char* text, std::size_t size, const CsvForms& forms, char* out) {
  const unsigned char* const end = text + size;
  const unsigned char* in = text;
  std::ptrdiff_t grown = 0;
  while (end - in >= kFastRoom) in = convert_chunk<false>(in, text, end, forms, out, grown);
  out += (in - text) + grown;
  if (in == end) return out;

  unsigned char staged[kStagedSize] = {};
  const std::ptrdiff_t left = end - in;
  std::memcpy(staged, in, static_cast<std::size_t>(left));
  grown = 0;
  for (const unsigned char* at = staged; at < staged + left;) {
    at = convert_chunk<true>(at, staged, staged + left, forms, out, grown);
  }
  return out + left + grown;
}

}  // namespace varnok::cli

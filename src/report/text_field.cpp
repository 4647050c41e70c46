// The field writers.
//
// CSV and JSON: the text is taken 64 bytes at a time: a 64-bit mask marks the
// bytes that do not go out as they are (CSV: CR, double quote, bytes from
// 0x80; JSON: quote, backslash, controls, bytes from 0x80), the chunk is
// stored at its output place whole, and each marked byte then has its form
// stored and the rest of the chunk stored again after it. Nothing branches on
// the kind of a marked byte, and the output place is the input place plus a
// running count of bytes grown, so the work for one marked byte does not wait
// on the one before: per chunk, the one branch that is hard to predict is the
// end of the loop over its marks.
//
// Legacy: only CR LF pairs change, and the text never grows, so a plainer
// loop copies 16 bytes at a time up to the next CR. (The 64-byte scan with
// CR as its only mark measured slower on the realistic texts: BENCHMARKS.md.)
//
// The scans use SSE2 where the compiler offers it; the 32-bit Windows
// executable's compiler does not, and gets plain C++ instead (a mask built a
// byte at a time, a CR search 8 bytes at a time in a 64-bit word).
// VARNOK_PORTABLE_SCAN forces the plain C++, so that a native build can test
// it: the one switch of every scan.
#include "report/text_field.hpp"

#include <bit>
#include <cstring>

#include "report/byte_marks.hpp"

#if defined(__SSE2__) && !defined(VARNOK_PORTABLE_SCAN)
#define VARNOK_SSE2_SCAN 1
#include <emmintrin.h>
#endif

namespace varnok::report {
namespace {

constexpr std::ptrdiff_t kChunk = 64;
// A chunk reads its own 64 bytes; after a marked byte it copies the 64 bytes
// that follow it (and an LF it took): so a chunk at `in` reads up to
// in + 2 * kChunk, and the fast loop runs while 2 * kChunk + 1 bytes remain.
constexpr std::ptrdiff_t kFastRoom = 2 * kChunk + 1;
// The last fewer than kFastRoom bytes are staged in a zeroed array that has
// room for the same reads from its last chunk.
constexpr std::ptrdiff_t kStagedSize = (kFastRoom - 1) + 2 * kChunk;
// Every store starts at the output place of a text byte, or of the text's
// end at the latest, so a chunk's store reaches at most kChunk bytes past
// the end returned, and a form's store sizeof(FieldForm).
static_assert(kFieldSlack >= kChunk && kFieldSlack >= sizeof(FieldForm));

static_assert(std::endian::native == std::endian::little,
              "a form is handled as one word whose first byte is the lowest");

// The blank that a CR LF pair becomes, as a form's word: ' ', length 1.
constexpr std::uint64_t kBlank = std::uint64_t{' '} | std::uint64_t{1} << 56;

// The dialects of the scan: what each marks, see marked_bytes. kJsonExact
// marks what kJson does but keeps CR LF pairs: CR and LF each get their
// escape.
// kTsv marks tab, LF, CR, backslash and bytes from 0x80, and pairs CR LF as
// kJson does.
enum class Scan { kCsv, kJson, kJsonExact, kTsv };

#if defined(VARNOK_SSE2_SCAN)
inline __m128i block_at(const unsigned char* in) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
}

// Bit k set where byte k of the 64 at `in` is one that `test` flags (a test
// of 16 bytes that gives 0xFF for each byte it flags). Always inlined: GCC
// left TSV's four-compare scan as calls per chunk, a sixth of its time.
template <typename Test>
[[gnu::always_inline]] inline std::uint64_t flagged(const unsigned char* in, Test test) {
  const auto block_flags = [&](int at) {
    return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(test(block_at(in + at))))};
  };
  return block_flags(0) | block_flags(16) << 16 | block_flags(32) << 32 | block_flags(48) << 48;
}

inline std::uint64_t bytes_equal(const unsigned char* in, char value) {
  return flagged(in,
                 [value](__m128i block) { return _mm_cmpeq_epi8(block, _mm_set1_epi8(value)); });
}

template <Scan kScan>
[[gnu::always_inline]] inline std::uint64_t marked_bytes(const unsigned char* in) {
  // TSV's marks come with its pairs from one look at each block: tsv_marks.
  static_assert(kScan != Scan::kTsv);
  return flagged(in, [](__m128i block) {
    const __m128i quotes = _mm_cmpeq_epi8(block, _mm_set1_epi8('"'));
    if constexpr (kScan != Scan::kCsv) {
      // Bytes from 0x80 are negative as signed bytes: "less than blank"
      // takes them with the controls.
      return _mm_or_si128(_mm_or_si128(quotes, _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))),
                          _mm_cmplt_epi8(block, _mm_set1_epi8(' ')));
    } else {
      // The movemask takes the sign bit, which bytes from 0x80 have.
      return _mm_or_si128(_mm_or_si128(quotes, _mm_cmpeq_epi8(block, _mm_set1_epi8('\r'))), block);
    }
  });
}
#else
template <Scan kScan>
[[gnu::always_inline]] inline std::uint64_t marked_bytes(const unsigned char* in) {
  std::uint64_t marks = 0;
  for (int k = 0; k < kChunk; ++k) {
    const unsigned char byte = in[k];
    const bool marked =
        kScan == Scan::kTsv
            ? byte >= 0x80 || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\\'
        : kScan != Scan::kCsv ? byte >= 0x80 || byte < 0x20 || byte == '"' || byte == '\\'
                              : byte >= 0x80 || byte == '"' || byte == '\r';
    marks |= std::uint64_t{marked} << k;
  }
  return marks;
}

inline std::uint64_t bytes_equal(const unsigned char* in, char value) {
  std::uint64_t flags = 0;
  for (int k = 0; k < kChunk; ++k) {
    flags |= std::uint64_t{in[k] == static_cast<unsigned char>(value)} << k;
  }
  return flags;
}
#endif

// Bit k set where byte k of the 64 at `in` is an LF right after a CR: such an
// LF goes with its CR as a pair. (At byte 0 it never does: a pair that spans
// two chunks is taken whole by the first, and the second starts after it.)
inline std::uint64_t paired_line_feeds(const unsigned char* in) {
  return bytes_equal(in, '\n') & bytes_equal(in, '\r') << 1;
}

// TSV's marks (see marked_bytes) less the LFs of CR LF pairs, from one look
// at each block: its CRs and LFs are taken apart as well as together.
[[gnu::always_inline]] inline std::uint64_t tsv_marks(const unsigned char* in) {
#if defined(VARNOK_SSE2_SCAN)
  std::uint64_t marks = 0;
  std::uint64_t returns = 0;
  std::uint64_t feeds = 0;
  for (int at = 0; at < kChunk; at += 16) {
    const __m128i block = block_at(in + at);
    const __m128i cr = _mm_cmpeq_epi8(block, _mm_set1_epi8('\r'));
    const __m128i lf = _mm_cmpeq_epi8(block, _mm_set1_epi8('\n'));
    const __m128i other = _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\t')),
                                       _mm_cmpeq_epi8(block, _mm_set1_epi8('\\')));
    // The movemask takes the sign bit, which bytes from 0x80 have.
    const __m128i all = _mm_or_si128(_mm_or_si128(cr, lf), _mm_or_si128(other, block));
    marks |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(all))} << at;
    returns |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(cr))} << at;
    feeds |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(lf))} << at;
  }
  return marks & ~(feeds & returns << 1);
#else
  return marked_bytes<Scan::kTsv>(in) & ~paired_line_feeds(in);
#endif
}

#if defined(VARNOK_SSE2_SCAN)
inline void copy_block(char* out, const unsigned char* in) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block_at(in));
}
#endif

inline void copy_chunk(char* out, const unsigned char* in) {
#if defined(VARNOK_SSE2_SCAN)
  copy_block(out, in);
  copy_block(out + 16, in + 16);
  copy_block(out + 32, in + 32);
  copy_block(out + 48, in + 48);
#else
  std::memcpy(out, in, kChunk);
#endif
}

// Converts the chunk at `chunk` of the text [start, end) written from `out`;
// `grown` is the output's length less the input's so far. Returns the next
// chunk: 64 bytes on, or 65 when the chunk's last byte is a CR whose LF it
// took. kNearEnd: the chunk may reach past `end`, where the bytes are zeros.
template <Scan kScan, bool kNearEnd>
inline const unsigned char* convert_chunk(const unsigned char* chunk, const unsigned char* start,
                                          const unsigned char* end, const FieldForms& forms,
                                          char* out, std::ptrdiff_t& grown) {
  // JSON and TSV mark LF; a pair's LF is written with its CR.
  std::uint64_t marks = 0;
  if constexpr (kScan == Scan::kTsv) {
    marks = tsv_marks(chunk);
  } else {
    marks = marked_bytes<kScan>(chunk);
    if constexpr (kScan == Scan::kJson) marks &= ~paired_line_feeds(chunk);
  }
  if constexpr (kNearEnd) {
    const std::ptrdiff_t left = end - chunk;
    if (left < kChunk) marks &= (std::uint64_t{1} << left) - 1;
  }
  copy_chunk(out + (chunk - start) + grown, chunk);
  const unsigned char* next = chunk + kChunk;
  while (marks != 0) {
    const unsigned char* const marked = chunk + std::countr_zero(marks);
    const unsigned char byte = *marked;
    // marked[1] is text in the fast loop, and in the staged tail a zero (not
    // LF) when the CR is the text's last byte.
    const bool pair = kScan != Scan::kJsonExact && (byte == '\r') & (marked[1] == '\n');
    marks &= marks - 1;
    // The form as one word, chosen by a mask rather than a branch (pairs
    // come mixed with the other marked bytes, so a branch would often be
    // mispredicted). Its last byte, the length, is the word's highest.
    std::uint64_t form;
    std::memcpy(&form, &forms[byte], sizeof form);
    const std::uint64_t choose_blank = std::uint64_t{0} - std::uint64_t{pair};
    form = (form & ~choose_blank) | (kBlank & choose_blank);
    std::memcpy(out + (marked - start) + grown, &form, sizeof form);
    grown += static_cast<std::ptrdiff_t>(form >> 56) - 1 - std::ptrdiff_t{pair};
    const unsigned char* const rest = marked + 1 + pair;
    copy_chunk(out + (rest - start) + grown, rest);
    next = rest > next ? rest : next;
  }
  return next;
}

template <Scan kScan>
char* put_text(const unsigned char* text, std::size_t size, const FieldForms& forms, char* out) {
  const unsigned char* const end = text + size;
  const unsigned char* in = text;
  std::ptrdiff_t grown = 0;
  while (end - in >= kFastRoom) in = convert_chunk<kScan, false>(in, text, end, forms, out, grown);
  out += (in - text) + grown;
  if (in == end) return out;

  unsigned char staged[kStagedSize] = {};
  const std::ptrdiff_t left = end - in;
  std::memcpy(staged, in, static_cast<std::size_t>(left));
  grown = 0;
  for (const unsigned char* at = staged; at < staged + left;) {
    at = convert_chunk<kScan, true>(at, staged, staged + left, forms, out, grown);
  }
  return out + left + grown;
}

}  // namespace

char* put_csv_text(const unsigned char* text, std::size_t size, const FieldForms& forms,
                   char* out) {
  return put_text<Scan::kCsv>(text, size, forms, out);
}

char* put_json_text(const unsigned char* text, std::size_t size, const FieldForms& forms,
                    char* out) {
  return put_text<Scan::kJson>(text, size, forms, out);
}

char* put_tsv_text(const unsigned char* text, std::size_t size, const FieldForms& forms,
                   char* out) {
  return put_text<Scan::kTsv>(text, size, forms, out);
}

char* put_exact_json_text(const unsigned char* text, std::size_t size, const FieldForms& forms,
                          char* out) {
  return put_text<Scan::kJsonExact>(text, size, forms, out);
}

char* put_legacy_text(const unsigned char* text, std::size_t size, char* out) {
  const char* in = reinterpret_cast<const char*>(text);
  const char* const end = in + size;
  for (;;) {
    // Whole blocks without a CR go straight across. Output never runs ahead
    // of input, so a block stored at `out` stays inside the caller's room.
#if defined(VARNOK_SSE2_SCAN)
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
    // *in is a CR: a blank with the LF after it, else itself.
    if (in + 1 == end) {
      *out++ = '\r';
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
  return out;
}

bool csv_field_needs_quotes(const char* field, std::size_t size, char delimiter) {
  std::size_t at = 0;
#if defined(VARNOK_SSE2_SCAN)
  const __m128i delimiters = _mm_set1_epi8(delimiter);
  for (; size - at >= 16; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field + at));
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(block, delimiters), _mm_cmpeq_epi8(block, _mm_set1_epi8('"'))),
        _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\r')),
                     _mm_cmpeq_epi8(block, _mm_set1_epi8('\n'))));
    if (_mm_movemask_epi8(hits) != 0) return true;
  }
#else
  for (std::uint64_t word = 0; size - at >= sizeof word; at += sizeof word) {
    std::memcpy(&word, field + at, sizeof word);
    if ((marks_of(word, static_cast<unsigned char>(delimiter)) | marks_of(word, '"') |
         marks_of(word, '\r') | marks_of(word, '\n')) != 0) {
      return true;
    }
  }
#endif
  for (; at < size; ++at) {
    const char c = field[at];
    if (c == delimiter || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

}  // namespace varnok::report

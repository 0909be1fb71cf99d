// Line feeds a chunk at a time: a byte loop anywhere, SSE2 and AVX2 where the processor has them
// (chosen when the program starts, so one build runs on any x86-64).
#include "pc/line_feeds.h"

#include <bit>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pc {
namespace {

constexpr char kEndOfFile = 0x1A;

// A line starts one past its line feed.
uint32_t StartsBase(uint32_t origin, size_t chunk) {
  return origin + static_cast<uint32_t>(chunk * kLineFeedChunk) + 1;
}

// What a counter carries from one chunk to the next.
struct Tally {
  LineCount count;
  int64_t last_line_feed;  // where the last line feed so far stands, from p; before any, one
                           // before the line the first will end
  uint64_t special = 0;    // CRs not followed by a line feed and 0x1As, in the chunks taken
  uint64_t last_cr = 0;    // 1 when the last chunk taken ends in a CR, whose line goes on
};

// The rows after the first of a line that ends at the line feed p[line_feed], after the one at
// p[last_line_feed].
template <bool kText>
inline uint64_t MoreRows(const char* p, int64_t line_feed, int64_t last_line_feed, size_t width) {
  auto chars = static_cast<uint64_t>(line_feed - last_line_feed - 1);
  if (kText && p[line_feed - 1] == '\r') --chars;
  return chars > width ? (chars - 1) / width : 0;
}

// A chunk's masks (a bit a byte) of line feeds, CRs and 0x1As, taken into the tally unless its rows
// would bring it past `most_rows`. Lines inside a chunk are shorter than a row, so only the line
// the chunk's first line feed ends can fill more than one: the bytes since the line feed before
// tell.
template <bool kText>
[[gnu::always_inline]] inline bool TakeChunk(Tally& tally, const char* p, size_t chunk, uint64_t lf,
                                             uint64_t cr, uint64_t eof, size_t width,
                                             uint64_t most_rows) {
  const auto base = static_cast<int64_t>(chunk * kLineFeedChunk);
  uint64_t rows = static_cast<uint64_t>(std::popcount(lf));
  const int64_t first = base + std::countr_zero(lf);
  if (first - tally.last_line_feed > static_cast<int64_t>(width) + 1 && lf != 0) [[unlikely]] {
    rows += MoreRows<kText>(p, first, tally.last_line_feed, width);
  }
  if (tally.count.rows + rows > most_rows) return false;
  tally.count.rows += rows;
  tally.count.lines += static_cast<uint64_t>(std::popcount(lf));
  if constexpr (kText) {
    tally.count.carriage_returns += static_cast<uint64_t>(std::popcount(cr));
    const uint64_t lf_after = p[base + static_cast<int64_t>(kLineFeedChunk)] == '\n';
    tally.special |= (cr & ~((lf >> 1) | (lf_after << 63))) | eof;
    tally.last_cr = cr >> 63;
  }
  const int64_t last = base + 63 - std::countl_zero(lf);
  tally.last_line_feed = lf != 0 ? last : tally.last_line_feed;
  tally.count.chunks = chunk + 1;
  return true;
}

// What a counter answers when the chunks hold a byte text mode reads its own way.
LineCount Special() {
  LineCount count;
  count.special = true;
  return count;
}

// The count as the chunks taken left it.
template <bool kText>
LineCount Counted(const Tally& tally, const char* p, size_t behind) {
  if (kText && tally.special != 0) return Special();
  LineCount count = tally.count;
  if (count.lines == 0) return {count.chunks, 0, 0, 0, 0};
  count.next_line = static_cast<size_t>(tally.last_line_feed + 1);
  if constexpr (kText) {
    // The CR before p ends its line; one that ends the last chunk belongs to the line after.
    count.carriage_returns += (behind > 0 && p[-1] == '\r') ? 1 : 0;
    count.carriage_returns -= tally.last_cr;
  }
  return count;
}

template <bool kText>
LineCount BytewiseCount(const char* p, size_t chunks, size_t behind, size_t width,
                        uint64_t most_rows) {
  Tally tally{{}, -1 - static_cast<int64_t>(behind)};
  for (size_t c = 0; c < chunks; ++c) {
    uint64_t lf = 0;
    uint64_t cr = 0;
    uint64_t eof = 0;
    const char* const chunk = p + c * kLineFeedChunk;
    for (size_t i = 0; i < kLineFeedChunk; ++i) {
      lf |= uint64_t{chunk[i] == '\n'} << i;
      cr |= uint64_t{chunk[i] == '\r'} << i;
      eof |= uint64_t{chunk[i] == kEndOfFile} << i;
    }
    if (!TakeChunk<kText>(tally, p, c, lf, cr, eof, width, most_rows) || tally.special != 0) break;
  }
  return Counted<kText>(tally, p, behind);
}

LineCount CountBytewise(const char* p, size_t chunks, size_t behind, size_t width,
                        uint64_t most_rows, bool text) {
  return text ? BytewiseCount<true>(p, chunks, behind, width, most_rows)
              : BytewiseCount<false>(p, chunks, behind, width, most_rows);
}

LineFeeds FindBytewise(const char* p, size_t chunks, bool text, uint32_t origin,
                       uint32_t* line_starts) {
  size_t count = 0;
  for (size_t c = 0; c < chunks; ++c, p += kLineFeedChunk) {
    uint64_t mask = 0;
    bool special = false;
    for (size_t i = 0; i < kLineFeedChunk; ++i) {
      mask |= uint64_t{p[i] == '\n'} << i;
      special |= (p[i] == '\r' && p[i + 1] != '\n') || p[i] == kEndOfFile;
    }
    if (text && special) return {c, count};
    count = AppendLineFeeds(mask, StartsBase(origin, c), line_starts, count);
  }
  return {chunks, count};
}

#if defined(__x86_64__)

// A CR is plain when the byte after it is a line feed: the bytes are compared with the same bytes
// loaded one further on, the chunk's last CR with the byte after the chunk.
LineFeeds FindSse2(const char* p, size_t chunks, bool text, uint32_t origin,
                   uint32_t* line_starts) {
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i eof = _mm_set1_epi8(kEndOfFile);
  size_t count = 0;
  for (size_t c = 0; c < chunks; ++c, p += kLineFeedChunk) {
    uint64_t mask = 0;
    __m128i special = _mm_setzero_si128();
    for (size_t k = 0; k < kLineFeedChunk / 16; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      mask |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))} << (16 * k);
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k + 1));
      special = _mm_or_si128(
          special, _mm_or_si128(_mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(v, cr)),
                                _mm_cmpeq_epi8(v, eof)));
    }
    if (text && _mm_movemask_epi8(special) != 0) return {c, count};
    count = AppendLineFeeds(mask, StartsBase(origin, c), line_starts, count);
  }
  return {chunks, count};
}

// Two line starts are written whether there are that many or not (tzcnt of nothing is 64), so that
// a chunk of one or two lines, the usual, takes no branch that depends on the text.
__attribute__((target("avx2,bmi,popcnt"))) LineFeeds FindAvx2(const char* p, size_t chunks,
                                                              bool text, uint32_t origin,
                                                              uint32_t* line_starts) {
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i eof = _mm256_set1_epi8(kEndOfFile);
  size_t count = 0;
  for (size_t c = 0; c < chunks; ++c, p += kLineFeedChunk) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    if (text) {
      const __m256i low_next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
      const __m256i high_next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 33));
      const __m256i stray = _mm256_or_si256(
          _mm256_andnot_si256(_mm256_cmpeq_epi8(low_next, lf), _mm256_cmpeq_epi8(low, cr)),
          _mm256_andnot_si256(_mm256_cmpeq_epi8(high_next, lf), _mm256_cmpeq_epi8(high, cr)));
      const __m256i special = _mm256_or_si256(
          stray, _mm256_or_si256(_mm256_cmpeq_epi8(low, eof), _mm256_cmpeq_epi8(high, eof)));
      if (!_mm256_testz_si256(special, special)) return {c, count};
    }
    const auto low_mask = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, lf)));
    const auto high_mask = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, lf)));
    uint64_t mask = uint64_t{low_mask} | uint64_t{high_mask} << 32;
    const uint32_t base = StartsBase(origin, c);
    const auto found = static_cast<size_t>(_mm_popcnt_u64(mask));
    line_starts[count] = base + static_cast<uint32_t>(_tzcnt_u64(mask));
    mask = _blsr_u64(mask);
    line_starts[count + 1] = base + static_cast<uint32_t>(_tzcnt_u64(mask));
    mask = _blsr_u64(mask);
    if (found > 2) AppendLineFeeds(mask, base, line_starts, count + 2);
    count += found;
  }
  return {chunks, count};
}

uint64_t Sse2Mask(const char* p, __m128i byte) {
  uint64_t mask = 0;
  for (size_t k = 0; k < kLineFeedChunk / 16; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    mask |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, byte)))} << (16 * k);
  }
  return mask;
}

template <bool kText>
LineCount Sse2Count(const char* p, size_t chunks, size_t behind, size_t width, uint64_t most_rows) {
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i eof = _mm_set1_epi8(kEndOfFile);
  Tally tally{{}, -1 - static_cast<int64_t>(behind)};
  for (size_t c = 0; c < chunks; ++c) {
    const char* const chunk = p + c * kLineFeedChunk;
    const uint64_t lf_mask = Sse2Mask(chunk, lf);
    const uint64_t cr_mask = kText ? Sse2Mask(chunk, cr) : 0;
    const uint64_t eof_mask = kText ? Sse2Mask(chunk, eof) : 0;
    if (!TakeChunk<kText>(tally, p, c, lf_mask, cr_mask, eof_mask, width, most_rows) ||
        tally.special != 0) {
      break;
    }
  }
  return Counted<kText>(tally, p, behind);
}

LineCount CountSse2(const char* p, size_t chunks, size_t behind, size_t width, uint64_t most_rows,
                    bool text) {
  return text ? Sse2Count<true>(p, chunks, behind, width, most_rows)
              : Sse2Count<false>(p, chunks, behind, width, most_rows);
}

#define CHITALKA_AVX2 __attribute__((target("avx2,bmi,popcnt")))

CHITALKA_AVX2 inline uint64_t Avx2Mask(__m256i low, __m256i high, __m256i byte) {
  const auto low_mask = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, byte)));
  const auto high_mask = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, byte)));
  return uint64_t{low_mask} | uint64_t{high_mask} << 32;
}

// The rows, bit masks and popcounts are a chunk's scalar work; the CRs and 0x1As are looked for
// and counted in vectors.
template <bool kText>
CHITALKA_AVX2 LineCount Avx2Count(const char* p, size_t chunks, size_t behind, size_t width,
                                  uint64_t most_rows) {
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i eof = _mm256_set1_epi8(kEndOfFile);
  const __m256i zero = _mm256_setzero_si256();
  __m256i crs = zero;                                    // four sums of CRs
  const auto one_row = static_cast<int64_t>(width) + 1;  // the most bytes a one-row line takes
  // A line feed past `limit` ends a line of more than one row: one row's bytes after the last.
  int64_t limit = one_row - 1 - static_cast<int64_t>(behind);
  uint64_t rows_left = most_rows;
  uint64_t more_rows = 0;  // the rows of long lines after their first
  const size_t end = chunks * kLineFeedChunk;
  size_t at = 0;
  bool full = false;
  while (at < end && !full) {
    // A byte of `stretch_crs` counts up to two CRs a chunk: summed before it can wrap.
    const size_t stretch_end = std::min(end, at + 127 * kLineFeedChunk);
    __m256i stretch_crs = zero;
    for (; at < stretch_end; at += kLineFeedChunk) {
      const char* const chunk = p + at;
      const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk));
      const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk + 32));
      const uint64_t mask = Avx2Mask(low, high, lf);
      uint64_t rows = static_cast<uint64_t>(_mm_popcnt_u64(mask));
      const auto first = static_cast<int64_t>(at + _tzcnt_u64(mask));
      uint64_t more = 0;
      if (first > limit && mask != 0) [[unlikely]] {
        more = MoreRows<kText>(p, first, limit - one_row, width);
        rows += more;
      }
      if (rows > rows_left) {
        full = true;
        break;
      }
      rows_left -= rows;
      more_rows += more;
      if constexpr (kText) {
        const __m256i low_crs = _mm256_cmpeq_epi8(low, cr);
        const __m256i high_crs = _mm256_cmpeq_epi8(high, cr);
        const __m256i low_next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk + 1));
        const __m256i high_next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk + 33));
        const __m256i stray =
            _mm256_or_si256(_mm256_andnot_si256(_mm256_cmpeq_epi8(low_next, lf), low_crs),
                            _mm256_andnot_si256(_mm256_cmpeq_epi8(high_next, lf), high_crs));
        const __m256i eofs =
            _mm256_or_si256(_mm256_cmpeq_epi8(low, eof), _mm256_cmpeq_epi8(high, eof));
        const __m256i odd = _mm256_or_si256(stray, eofs);
        if (!_mm256_testz_si256(odd, odd)) return Special();
        stretch_crs = _mm256_sub_epi8(_mm256_sub_epi8(stretch_crs, low_crs), high_crs);
      }
      if (mask != 0) limit = static_cast<int64_t>(at + 63 - std::countl_zero(mask)) + one_row;
    }
    crs = _mm256_add_epi64(crs, _mm256_sad_epu8(stretch_crs, zero));
  }
  LineCount count;
  count.chunks = at / kLineFeedChunk;
  count.rows = most_rows - rows_left;
  count.lines = count.rows - more_rows;
  const size_t c = count.chunks;
  if (count.lines == 0) return {count.chunks, 0, 0, 0, 0};
  count.next_line = static_cast<size_t>(limit - one_row + 1);
  if constexpr (kText) {
    alignas(32) uint64_t sums[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(sums), crs);
    count.carriage_returns = sums[0] + sums[1] + sums[2] + sums[3];
    // The CR before p ends its line; one that ends the last chunk belongs to the line after.
    count.carriage_returns += (behind > 0 && p[-1] == '\r') ? 1 : 0;
    count.carriage_returns -= p[c * kLineFeedChunk - 1] == '\r' ? 1 : 0;
  }
  return count;
}

CHITALKA_AVX2 LineCount CountAvx2(const char* p, size_t chunks, size_t behind, size_t width,
                                  uint64_t most_rows, bool text) {
  return text ? Avx2Count<true>(p, chunks, behind, width, most_rows)
              : Avx2Count<false>(p, chunks, behind, width, most_rows);
}

bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("popcnt");
}

std::vector<std::pair<const char*, LineFeedFinder>> Finders() {
  std::vector<std::pair<const char*, LineFeedFinder>> finders = {{"bytewise", FindBytewise},
                                                                 {"sse2", FindSse2}};
  if (HasAvx2()) finders.emplace_back("avx2", FindAvx2);
  return finders;
}

std::vector<std::pair<const char*, LineCounter>> Counters() {
  std::vector<std::pair<const char*, LineCounter>> counters = {{"bytewise", CountBytewise},
                                                               {"sse2", CountSse2}};
  if (HasAvx2()) counters.emplace_back("avx2", CountAvx2);
  return counters;
}

#else

std::vector<std::pair<const char*, LineFeedFinder>> Finders() {
  return {{"bytewise", FindBytewise}};
}

std::vector<std::pair<const char*, LineCounter>> Counters() {
  return {{"bytewise", CountBytewise}};
}

#endif

}  // namespace

size_t AppendLineFeeds(uint64_t mask, uint32_t base, uint32_t* offsets, size_t count) {
  for (; mask != 0; mask &= mask - 1) {
    offsets[count++] = base + static_cast<uint32_t>(std::countr_zero(mask));
  }
  return count;
}

LineFeedFinder BestLineFeedFinder() {
  static const LineFeedFinder best = Finders().back().second;
  return best;
}

std::vector<std::pair<const char*, LineFeedFinder>> LineFeedFinders() {
  return Finders();
}

}  // namespace pc

namespace pc {

// Counting pays where the processor has AVX2; elsewhere finding every line start is as quick.
LineCounter BestLineCounter() {
#if defined(__x86_64__)
  static const LineCounter best = HasAvx2() ? CountAvx2 : nullptr;
  return best;
#else
  return nullptr;
#endif
}

std::vector<std::pair<const char*, LineCounter>> LineCounters() {
  return Counters();
}

}  // namespace pc

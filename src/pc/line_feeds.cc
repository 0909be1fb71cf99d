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

#else

std::vector<std::pair<const char*, LineFeedFinder>> Finders() {
  return {{"bytewise", FindBytewise}};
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

// The field-fit measure, sixteen lanes (four groups) a step with AVX2, and
// the last one to three groups in eight- and four-lane steps.
//
// As in the SSE2 variant, the row accumulators only ever add -1 or 0, so each
// vector lane may saturate on its own and the lanes are combined and clamped
// once per row.
#include <immintrin.h>

#include "kernels/field_fit.h"

namespace {

inline __m256i Mag(__m256i a) { return _mm256_xor_si256(a, _mm256_srai_epi16(a, 15)); }
inline __m128i Mag(__m128i a) { return _mm_xor_si128(a, _mm_srai_epi16(a, 15)); }

struct Misses256 {
  __m256i self;
  __m256i prev;
};
struct Misses128 {
  __m128i self;
  __m128i prev;
};

inline Misses256 Compare(__m256i c, __m256i u, __m256i d, __m256i q, __m256i k) {
  const __m256i a = _mm256_srai_epi16(_mm256_adds_epi16(u, d), 1);
  const __m256i t = _mm256_subs_epi16(_mm256_srai_epi16(Mag(_mm256_subs_epi16(c, q)), 2), k);
  return {_mm256_cmpgt_epi16(Mag(_mm256_subs_epi16(c, a)), t), _mm256_cmpgt_epi16(Mag(_mm256_subs_epi16(q, a)), t)};
}

inline Misses128 Compare(__m128i c, __m128i u, __m128i d, __m128i q, __m128i k) {
  const __m128i a = _mm_srai_epi16(_mm_adds_epi16(u, d), 1);
  const __m128i t = _mm_subs_epi16(_mm_srai_epi16(Mag(_mm_subs_epi16(c, q)), 2), k);
  return {_mm_cmpgt_epi16(Mag(_mm_subs_epi16(c, a)), t), _mm_cmpgt_epi16(Mag(_mm_subs_epi16(q, a)), t)};
}

// Sums the even and the odd lanes of the partial sums, widened to 32 bits
// so the combination cannot saturate, and clamps each sum as a 16-bit row
// accumulator stops at -32768.
inline int32_t ClampedLaneSums(__m256i wide, __m128i narrow) {
  const __m256i evenOnly = _mm256_set1_epi32(0x00000001), oddOnly = _mm256_set1_epi32(0x00010000);
  const __m256i even8 = _mm256_madd_epi16(wide, evenOnly);
  const __m256i odd8 = _mm256_madd_epi16(wide, oddOnly);
  __m128i even4 = _mm_add_epi32(_mm256_castsi256_si128(even8), _mm256_extracti128_si256(even8, 1));
  __m128i odd4 = _mm_add_epi32(_mm256_castsi256_si128(odd8), _mm256_extracti128_si256(odd8, 1));
  even4 = _mm_add_epi32(even4, _mm_madd_epi16(narrow, _mm256_castsi256_si128(evenOnly)));
  odd4 = _mm_add_epi32(odd4, _mm_madd_epi16(narrow, _mm256_castsi256_si128(oddOnly)));
  // even4 and odd4 side by side, then summed across.
  __m128i sums = _mm_hadd_epi32(even4, odd4);
  sums = _mm_hadd_epi32(sums, sums);
  const int32_t even = _mm_cvtsi128_si32(sums), odd = _mm_extract_epi32(sums, 1);
  return (even < -32768 ? -32768 : even) + (odd < -32768 ? -32768 : odd);
}

}  // namespace

FieldFitCounts FieldFitAvx2(const int16_t* cur, const int16_t* prev, ptrdiff_t pitch, const FieldFitPlan& plan) {
  const __m256i k = _mm256_set1_epi16(plan.k);
  const __m128i k128 = _mm_set1_epi16(plan.k);
  const __m128i lowHalf = _mm_set_epi32(0, 0, -1, -1);
  const int64_t lanesPerCount = int64_t{4} * plan.groups * plan.rows;
  FieldFitCounts counts{lanesPerCount, lanesPerCount};
  const int32_t quads = plan.groups / 4;
  const int32_t rest = plan.groups % 4;
  for (int32_t n = 0; n < plan.rows; ++n) {
    const ptrdiff_t row = plan.firstRow + 2 * n;
    const int16_t* c = cur + row * pitch + 3 * plan.margin;
    const int16_t* u = c - pitch;
    const int16_t* d = c + pitch;
    const int16_t* q = prev + row * pitch + 3 * plan.margin;
    __m256i accSelf = _mm256_setzero_si256();
    __m256i accPrev = _mm256_setzero_si256();
    for (int32_t j = 0; j < quads; ++j) {
      const ptrdiff_t x = 16 * j;
      auto load = [x](const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + x)); };
      const Misses256 miss = Compare(load(c), load(u), load(d), load(q), k);
      accSelf = _mm256_adds_epi16(accSelf, miss.self);
      accPrev = _mm256_adds_epi16(accPrev, miss.prev);
    }
    __m128i tailSelf = _mm_setzero_si128();
    __m128i tailPrev = _mm_setzero_si128();
    ptrdiff_t x = 16 * quads;
    if (rest >= 2) {
      auto load = [x](const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x)); };
      const Misses128 miss = Compare(load(c), load(u), load(d), load(q), k128);
      tailSelf = miss.self;
      tailPrev = miss.prev;
      x += 8;
    }
    if (rest & 1) {
      auto load = [x](const int16_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + x)); };
      const Misses128 miss = Compare(load(c), load(u), load(d), load(q), k128);
      // The last group's four lanes join the pair's lanes of the same parity.
      tailSelf = _mm_add_epi16(tailSelf, _mm_and_si128(miss.self, lowHalf));
      tailPrev = _mm_add_epi16(tailPrev, _mm_and_si128(miss.prev, lowHalf));
    }
    counts.selfCount += ClampedLaneSums(accSelf, tailSelf);
    counts.prevCount += ClampedLaneSums(accPrev, tailPrev);
  }
  return counts;
}

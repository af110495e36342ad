// The field-fit measure, eight lanes (two groups) a step with SSE2.
//
// The row accumulators only ever add -1 or 0, so a saturating sum gives
// max(-32768, true sum) whatever the order of the terms: each vector lane may
// saturate on its own, and the lanes are then combined and clamped once.
#include <emmintrin.h>

#include "kernels/field_fit.h"

namespace {

inline __m128i Mag(__m128i a) { return _mm_xor_si128(a, _mm_srai_epi16(a, 15)); }

struct Misses {
  __m128i self;
  __m128i prev;
};

inline Misses Compare(__m128i c, __m128i u, __m128i d, __m128i q, __m128i k) {
  const __m128i a = _mm_srai_epi16(_mm_adds_epi16(u, d), 1);
  const __m128i t = _mm_subs_epi16(_mm_srai_epi16(Mag(_mm_subs_epi16(c, q)), 2), k);
  return {_mm_cmpgt_epi16(Mag(_mm_subs_epi16(c, a)), t),
          _mm_cmpgt_epi16(Mag(_mm_subs_epi16(q, a)), t)};
}

// Sums the even and the odd lanes of a vector of partial sums, each clamped
// the way a 16-bit accumulator stops at -32768.
inline int32_t ClampedLaneSums(__m128i partial) {
  alignas(16) int16_t lane[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(lane), partial);
  int32_t even = 0, odd = 0;
  for (int i = 0; i < 8; i += 2) {
    even += lane[i];
    odd += lane[i + 1];
  }
  return (even < -32768 ? -32768 : even) + (odd < -32768 ? -32768 : odd);
}

}  // namespace

FieldFitCounts FieldFitSse2(const int16_t* cur, const int16_t* prev, ptrdiff_t pitch,
                            const FieldFitPlan& plan) {
  const __m128i k = _mm_set1_epi16(plan.k);
  const __m128i lowHalf = _mm_set_epi32(0, 0, -1, -1);
  const int64_t lanesPerCount = int64_t{4} * plan.groups * plan.rows;
  FieldFitCounts counts{lanesPerCount, lanesPerCount};
  const int32_t pairs = plan.groups / 2;
  for (int32_t n = 0; n < plan.rows; ++n) {
    const ptrdiff_t row = plan.firstRow + 2 * n;
    const int16_t* c = cur + row * pitch + 3 * plan.margin;
    const int16_t* u = c - pitch;
    const int16_t* d = c + pitch;
    const int16_t* q = prev + row * pitch + 3 * plan.margin;
    __m128i accSelf = _mm_setzero_si128();
    __m128i accPrev = _mm_setzero_si128();
    for (int32_t j = 0; j < pairs; ++j) {
      const ptrdiff_t x = 8 * j;
      auto load = [x](const int16_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x));
      };
      const Misses miss = Compare(load(c), load(u), load(d), load(q), k);
      accSelf = _mm_adds_epi16(accSelf, miss.self);
      accPrev = _mm_adds_epi16(accPrev, miss.prev);
    }
    if (plan.groups & 1) {
      const ptrdiff_t x = 8 * pairs;
      auto load = [x](const int16_t* p) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + x));
      };
      const Misses miss = Compare(load(c), load(u), load(d), load(q), k);
      accSelf = _mm_adds_epi16(accSelf, _mm_and_si128(miss.self, lowHalf));
      accPrev = _mm_adds_epi16(accPrev, _mm_and_si128(miss.prev, lowHalf));
    }
    counts.selfCount += ClampedLaneSums(accSelf);
    counts.prevCount += ClampedLaneSums(accPrev);
  }
  return counts;
}

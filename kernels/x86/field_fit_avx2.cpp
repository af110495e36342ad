// The field-fit measure, sixteen lanes (four groups) a step with AVX2, and
// the last one to three groups in eight- and four-lane steps.
//
// As in the SSE2 variant, the row accumulators only ever add -1 or 0, so each
// vector lane may saturate on its own and the lanes are combined and clamped
// once per row.
#include <type_traits>

#include "kernels/field_fit_steps.h"
#include "kernels/x86/dsp_init.h"
#include "kernels/x86/lanes_256.h"

namespace {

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
  const __m256i k = Wide::Set1(plan.k);
  const __m128i narrowK = Full::Set1(plan.k);
  const int64_t lanesPerCount = int64_t{4} * plan.groups * plan.rows;
  FieldFitCounts counts{lanesPerCount, lanesPerCount};
  for (int32_t n = 0; n < plan.rows; ++n) {
    const FieldFitStepRows r = FieldFitRowsAt(cur, prev, pitch, plan, n);
    // The sixteen-lane steps add up in one pair of accumulators, the last
    // groups' narrower steps in another; a lane of either keeps the parity
    // of its samples.
    __m256i accSelf = _mm256_setzero_si256();
    __m256i accPrev = _mm256_setzero_si256();
    __m128i tailSelf = _mm_setzero_si128();
    __m128i tailPrev = _mm_setzero_si128();
    Steps256::Row(plan.groups, [&](auto lanes, ptrdiff_t x) {
      using V = decltype(lanes);
      if constexpr (std::is_same_v<V, Wide>) {
        const FieldFitMisses<V> miss = FieldFitStep<V>(r, x, k);
        accSelf = V::Adds(accSelf, miss.self);
        accPrev = V::Adds(accPrev, miss.prev);
      } else {
        const FieldFitMisses<V> miss = FieldFitStep<V>(r, x, narrowK);
        tailSelf = V::Adds(tailSelf, V::Covered(miss.self));
        tailPrev = V::Adds(tailPrev, V::Covered(miss.prev));
      }
    });
    counts.selfCount += ClampedLaneSums(accSelf, tailSelf);
    counts.prevCount += ClampedLaneSums(accPrev, tailPrev);
  }
  return counts;
}

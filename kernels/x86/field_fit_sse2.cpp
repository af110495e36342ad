// The field-fit measure, eight lanes (two groups) a step with SSE2.
//
// The row accumulators only ever add -1 or 0, so a saturating sum gives
// max(-32768, true sum) whatever the order of the terms: each vector lane may
// saturate on its own, and the lanes are then combined and clamped once.
#include "kernels/field_fit_steps.h"
#include "kernels/x86/dsp_init.h"
#include "kernels/x86/lanes_128.h"

namespace {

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

FieldFitCounts FieldFitSse2(const int16_t* cur, const int16_t* prev, ptrdiff_t pitch, const FieldFitPlan& plan) {
  const __m128i k = Full::Set1(plan.k);
  const int64_t lanesPerCount = int64_t{4} * plan.groups * plan.rows;
  FieldFitCounts counts{lanesPerCount, lanesPerCount};
  for (int32_t n = 0; n < plan.rows; ++n) {
    const FieldFitStepRows r = FieldFitRowsAt(cur, prev, pitch, plan, n);
    __m128i accSelf = _mm_setzero_si128();
    __m128i accPrev = _mm_setzero_si128();
    Steps128::Row(plan.groups, [&](auto lanes, ptrdiff_t x) {
      using V = decltype(lanes);
      const FieldFitMisses<V> miss = FieldFitStep<V>(r, x, k);
      accSelf = V::Adds(accSelf, V::Covered(miss.self));
      accPrev = V::Adds(accPrev, V::Covered(miss.prev));
    });
    counts.selfCount += ClampedLaneSums(accSelf);
    counts.prevCount += ClampedLaneSums(accPrev);
  }
  return counts;
}

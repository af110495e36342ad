// The field-fit measure's reference, lane by lane: the definition that every
// vector variant must match.
#include "kernels/field_fit.h"
#include "kernels/lanes.h"

// Starts both counts at the number of lanes measured and adds -1 for each miss, row by row, so the
// hits remain.
FieldFitCounts FieldFitScalar(const int16_t* cur, const int16_t* prev, ptrdiff_t pitch,
                              const FieldFitPlan& plan) {
  const Lane k = plan.k;
  const int64_t lanesPerCount = int64_t{4} * plan.groups * plan.rows;
  FieldFitCounts counts{lanesPerCount, lanesPerCount};
  for (int32_t n = 0; n < plan.rows; ++n) {
    const ptrdiff_t row = plan.firstRow + 2 * n;
    const int16_t* c = cur + row * pitch + 3 * plan.margin;
    const int16_t* u = c - pitch;
    const int16_t* d = c + pitch;
    const int16_t* q = prev + row * pitch + 3 * plan.margin;
    Lane acc0 = 0, acc1 = 0, acc2 = 0, acc3 = 0;
    for (int32_t j = 0; j < plan.groups; ++j) {
      Lane selfMiss[4];
      Lane prevMiss[4];
      for (int i = 0; i < 4; ++i) {
        const ptrdiff_t x = 4 * j + i;
        const Lane a = sra(adds(u[x], d[x]), 1);
        // With k = 32, c = 1000, q = 200 and a = 240, t is 200 - 32 = 168: c misses at 760, q fits
        // at 39. An unchanged sample gets t = -32 and misses both.
        const Lane t = subs(sra(mag(subs(c[x], q[x])), 2), k);
        selfMiss[i] = gtmask(mag(subs(c[x], a)), t);
        prevMiss[i] = gtmask(mag(subs(q[x], a)), t);
      }
      // Even and odd lanes add up apart, each sum stopping at -32768 within a row; the vector
      // variants clamp these same two sums.
      acc0 = adds(adds(acc0, selfMiss[0]), selfMiss[2]);
      acc1 = adds(adds(acc1, prevMiss[0]), prevMiss[2]);
      acc2 = adds(adds(acc2, selfMiss[1]), selfMiss[3]);
      acc3 = adds(adds(acc3, prevMiss[1]), prevMiss[3]);
    }
    counts.selfCount += acc0 + acc2;
    counts.prevCount += acc1 + acc3;
  }
  return counts;
}

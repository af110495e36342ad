// One step of the field-fit measure over as many lanes as a vector type
// holds, written once for every vector width: which lanes miss in selfFit
// and in prevFit. `V` supplies the lane operations for one width (16-bit
// lanes, saturating where the reference saturates); each vector source
// includes this header with types of its own, so every instantiation is
// compiled for that source's instruction set only. How a tier adds up the
// misses of a row is its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/field_fit.h"

// The rows of one centre row n of the plan, from the margin on: the centre
// row c, the rows u above and d below it, and the previous frame's q.
struct FieldFitStepRows {
  const int16_t *c, *u, *d, *q;
};

// Static, like the lane helpers, so that no source lends its copy to another
// compiled for a different instruction set.
static inline FieldFitStepRows FieldFitRowsAt(const int16_t* cur, const int16_t* prev, ptrdiff_t pitch,
                                              const FieldFitPlan& plan, int32_t n) {
  const ptrdiff_t start = (plan.firstRow + ptrdiff_t{2} * n) * pitch + ptrdiff_t{3} * plan.margin;
  const int16_t* c = cur + start;
  return {c, c - pitch, c + pitch, prev + start};
}

// All ones in the lanes that miss, 0 in those that fit.
template <typename V>
struct FieldFitMisses {
  typename V::T self, prev;
};

template <typename V>
inline FieldFitMisses<V> FieldFitStep(const FieldFitStepRows& r, ptrdiff_t x, typename V::T k) {
  using T = typename V::T;
  const T c = V::Load(r.c + x), u = V::Load(r.u + x), d = V::Load(r.d + x), q = V::Load(r.q + x);
  const T a = V::Sra1(V::Adds(u, d));
  const T t = V::Subs(V::Sra2(V::Mag(V::Subs(c, q))), k);
  return {V::CmpGt(V::Mag(V::Subs(c, a)), t), V::CmpGt(V::Mag(V::Subs(q, a)), t)};
}

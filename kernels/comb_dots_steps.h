// The per-dot comb removal's two passes over as many lanes as a vector type
// holds, written once for every vector width: one step of each pass, and
// each pass over the plan's rows. `V` supplies the lane operations for one
// width (16-bit lanes, saturating where the reference saturates) and `Steps`
// walks a row with the widths of a tier; each vector source includes this
// header and instantiates it with types of its own, so every instantiation
// is compiled for that source's instruction set only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/comb_dots.h"

// The five rows down the column of a rebuilt row for pass 1, and the map row.
struct MapStepRows {
  const int16_t *a, *b, *c, *d, *e;
  int16_t* map;
};

// The rows that pass 2 reads and writes around a rebuilt row.
struct RebuildStepRows {
  const int16_t *u, *l, *o, *oNear, *oFar;
  const int16_t *map, *mapNear2, *mapNear4, *mapFar2, *mapFar4;
  int16_t *rebuilt, *kept;
};

template <typename V>
inline void MapStep(const MapStepRows& r, ptrdiff_t x, typename V::T floor) {
  using T = typename V::T;
  const T a = V::Load(r.a + x), b = V::Load(r.b + x), c = V::Load(r.c + x);
  const T d = V::Load(r.d + x), e = V::Load(r.e + x);
  const T d0 = V::Subs(a, b);
  const T d1 = V::Subs(b, c);
  const T d2 = V::Subs(c, d);
  const T d3 = V::Subs(d, e);
  const T k01 = V::Sra15(V::Xor(d0, d1));
  const T k12 = V::Sra15(V::Xor(d1, d2));
  const T k23 = V::Sra15(V::Xor(d2, d3));
  const T m0 = V::Mag(V::And(d0, k01));
  const T m1 = V::Mag(V::And(d1, k12));
  const T m2 = V::Mag(V::And(d2, k12));
  const T m3 = V::Mag(V::And(d3, k23));
  const T inner = V::Min(m1, m2);
  const T outer = V::Adds(m0, m3);
  V::Store(r.map + x, V::Subus(V::Min(outer, inner), floor));
}

template <typename V>
inline void RebuildStep(const RebuildStepRows& r, ptrdiff_t x) {
  using T = typename V::T;
  const T U = V::Load(r.u + x), L = V::Load(r.l + x), O = V::Load(r.o + x);
  V::Store(r.kept + x, U);

  const T fieldAvg = V::Sra1(V::Adds(V::Load(r.oNear + x), V::Load(r.oFar + x)));
  const T interp = V::Sra1(V::Adds(U, L));
  const T devSelf = V::Mag(V::Subs(O, fieldAvg));
  const T devA = V::Mag(V::Subs(fieldAvg, interp));
  const T devB = V::Mag(V::Subs(interp, O));
  const T limit = V::Sll2(devSelf);
  const T useInterp = V::And(V::CmpGt(devA, limit), V::CmpGt(devB, limit));
  const T base = V::Or(V::And(useInterp, interp), V::AndNot(useInterp, O));

  const T diag1 = V::Sra1(V::Adds(V::Load(r.u + x - 3), V::Load(r.l + x + 3)));
  const T diag2 = V::Sra1(V::Adds(V::Load(r.l + x - 3), V::Load(r.u + x + 3)));
  const T hi = V::Max(V::Max(U, L), V::Max(diag1, diag2));
  const T lo = V::Min(V::Min(U, L), V::Min(diag1, diag2));
  const T target = V::Max(V::Min(base, hi), lo);

  // The same order of saturating sums as the reference.
  T stripes = V::Load(r.mapNear4 + x);
  stripes = V::Adds(stripes, V::Load(r.mapNear2 + x));
  constexpr ptrdiff_t taps[] = {-6, -3, -2, -1, 0, 1, 2, 3, 6};
  for (const ptrdiff_t tap : taps) stripes = V::Adds(stripes, V::Load(r.map + x + tap));
  stripes = V::Adds(stripes, V::Load(r.mapFar2 + x));
  stripes = V::Adds(stripes, V::Load(r.mapFar4 + x));
  const T allowance = V::Adds(stripes, stripes);

  const T delta = V::Subs(O, target);
  const T sign = V::Sra15(delta);
  const T pulled = V::Xor(V::Subus(V::Mag(delta), allowance), sign);
  V::Store(r.rebuilt + x, V::Adds(target, pulled));
}

// The rows around the rebuilt row that starts `row` samples into the buffers.
// Static, like the lane helpers, so that no source lends its copy to another
// compiled for a different instruction set.
static inline MapStepRows MapRowsAt(int16_t* scratch, const int16_t* current, const int16_t* other,
                                    ptrdiff_t row, ptrdiff_t near) {
  return {other + row + 2 * near, current + row + near, other + row, current + row - near, other + row - 2 * near,
          scratch + row};
}

static inline RebuildStepRows RebuildRowsAt(int16_t* out, const int16_t* current, const int16_t* other,
                                            const int16_t* scratch, ptrdiff_t row, ptrdiff_t near) {
  const int16_t* map = scratch + row;
  return {current + row + near, current + row - near, other + row, other + row + 2 * near, other + row - 2 * near,
          map, map + 2 * near, map + 4 * near, map - 2 * near, map - 4 * near, out + row, out + row + near};
}

// Pass 1 over every rebuilt row of the plan.
template <typename Steps>
inline void MapStripesWith(int16_t* scratch, const int16_t* current, const int16_t* other, ptrdiff_t pitch,
                           const CombDotsPlan& plan) {
  const ptrdiff_t near = plan.orientation * pitch;
  for (int32_t n = 0; n < plan.rows; ++n) {
    const MapStepRows r = MapRowsAt(scratch, current, other, (plan.firstRow + ptrdiff_t{2} * n) * pitch, near);
    Steps::Row(plan.groups, [&r](auto lanes, ptrdiff_t x) {
      using V = decltype(lanes);
      MapStep<V>(r, x, V::Set1(STRIPE_NOISE_FLOOR));
    });
  }
}

// Pass 2 over every rebuilt row of the plan.
template <typename Steps>
inline void RebuildFieldWith(int16_t* out, const int16_t* current, const int16_t* other, const int16_t* scratch,
                             ptrdiff_t pitch, const CombDotsPlan& plan) {
  const ptrdiff_t near = plan.orientation * pitch;
  for (int32_t n = 0; n < plan.rows; ++n) {
    const RebuildStepRows r =
        RebuildRowsAt(out, current, other, scratch, (plan.firstRow + ptrdiff_t{2} * n) * pitch, near);
    Steps::Row(plan.groups, [&r](auto lanes, ptrdiff_t x) { RebuildStep<decltype(lanes)>(r, x); });
  }
}

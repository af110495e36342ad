// The stripe doubling row pass over as many lanes as a vector type holds,
// written once for every vector width: the formula of one step, and the pass
// over every row. `V` supplies the lane operations for one width (16-bit
// lanes, saturating where the reference saturates) and `Steps` walks a row
// with the widths of a tier; each vector source includes this header and
// instantiates it with types of its own, so every instantiation is compiled
// for that source's instruction set only.
#pragma once

#include <cstddef>
#include <cstdint>

// The output lanes of one step from its column: a2, a1 above, c itself, b1,
// b2 below; the reference's DoubleStripeLane, lane for lane.
template <typename V>
inline typename V::T DoubleStripeLanes(typename V::T a2, typename V::T a1, typename V::T c, typename V::T b1,
                                       typename V::T b2) {
  using T = typename V::T;
  const T avg = V::Sra2(V::Adds(V::Adds(V::Adds(b1, a1), c), c));
  const T s1 = V::Subs(a1, a2);
  const T s2 = V::Subs(c, a1);
  const T s3 = V::Subs(b1, c);
  const T s4 = V::Subs(b2, b1);
  const T dev = V::Subs(c, avg);
  const T t12 = V::Sra15(V::Xor(s1, s2));
  const T t23 = V::Sra15(V::Xor(s2, s3));
  const T t34 = V::Sra15(V::Xor(s3, s4));
  const T own = V::Min(V::Mag(V::And(s2, t23)), V::Mag(V::And(s3, t23)));
  const T near = V::Adds(V::Mag(V::And(s4, t34)), V::Mag(V::And(s1, t12)));
  const T limit = V::Min(near, own);
  const T q = V::Xor(V::Subus(V::Mag(dev), limit), V::Sra15(dev));
  return V::Adds(avg, q);
}

// The five rows of the woven frame around an output row, and the row.
struct StripeColumn {
  const int16_t *a2, *a1, *c, *b1, *b2;
  int16_t* out;
};

template <typename V>
inline void DoubleStripeStep(const StripeColumn& col, ptrdiff_t x) {
  V::Store(col.out + x, DoubleStripeLanes<V>(V::Load(col.a2 + x), V::Load(col.a1 + x), V::Load(col.c + x),
                                             V::Load(col.b1 + x), V::Load(col.b2 + x)));
}

// The row pass (DoubleStripeRowsFn) in the steps of `Steps`.
template <typename Steps>
inline void DoubleStripeRowsWith(int16_t* dst, const int16_t* evenSource, const int16_t* oddSource, ptrdiff_t pitch,
                                 int32_t groups, int32_t height) {
  // Rows r - 2, r and r + 2 come from the source of r's parity, r - 1 and
  // r + 1 from the other one.
  const int16_t* same = evenSource;
  const int16_t* across = oddSource;
  for (ptrdiff_t r = 0; r < height; ++r) {
    const int16_t* c = same + r * pitch;
    const int16_t* o = across + r * pitch;
    const StripeColumn col{c - 2 * pitch, o - pitch, c, o + pitch, c + 2 * pitch, dst + r * pitch};
    Steps::Row(groups, [&col](auto lanes, ptrdiff_t x) { DoubleStripeStep<decltype(lanes)>(col, x); });
    const int16_t* swap = same;
    same = across;
    across = swap;
  }
}

// The stripe doubling row pass, lane by lane: the definition that every
// vector variant must match.
#include "kernels/lanes.h"
#include "kernels/stripe_doubling.h"

namespace {

// One output sample from its column: a2, a1 above, c itself, b1, b2 below.
Lane DoubleStripeLane(Lane a2, Lane a1, Lane c, Lane b1, Lane b2) {
  const Lane avg = sra(adds(adds(adds(b1, a1), c), c), 2);
  // The vertical steps, top to bottom.
  const Lane s1 = subs(a1, a2);
  const Lane s2 = subs(c, a1);
  const Lane s3 = subs(b1, c);
  const Lane s4 = subs(b2, b1);
  const Lane dev = subs(c, avg);
  // All ones where the column turns between two steps (exactly one of them
  // is negative).
  const Lane t12 = sra(lxor(s1, s2), 15);
  const Lane t23 = sra(lxor(s2, s3), 15);
  const Lane t34 = sra(lxor(s3, s4), 15);
  const Lane m1 = land(s1, t12);
  const Lane m2 = land(s2, t23);
  const Lane m3 = land(s3, t23);
  const Lane m4 = land(s4, t34);
  // How far the sample may move: no further than its own smaller step, nor
  // than the neighbours' steps that turn back.
  const Lane own = lmin(mag(m2), mag(m3));
  const Lane near = adds(mag(m4), mag(m1));
  const Lane limit = lmin(near, own);
  const Lane q = lxor(subus(mag(dev), limit), sra(dev, 15));
  return adds(avg, q);
}

}  // namespace

void DoubleStripeRowsScalar(int16_t* dst, const int16_t* evenSource, const int16_t* oddSource, ptrdiff_t pitch,
                            int32_t groups, int32_t height) {
  // Row r of the woven frame; the two sources take turns from row to row.
  auto woven = [&](ptrdiff_t r) { return ((r & 1) == 0 ? evenSource : oddSource) + r * pitch; };
  const ptrdiff_t samples = ptrdiff_t{4} * groups;
  for (ptrdiff_t r = 0; r < height; ++r) {
    const int16_t* a2 = woven(r - 2);
    const int16_t* a1 = woven(r - 1);
    const int16_t* c = woven(r);
    const int16_t* b1 = woven(r + 1);
    const int16_t* b2 = woven(r + 2);
    int16_t* out = dst + r * pitch;
    for (ptrdiff_t x = 0; x < samples; ++x) out[x] = DoubleStripeLane(a2[x], a1[x], c[x], b1[x], b2[x]);
  }
}

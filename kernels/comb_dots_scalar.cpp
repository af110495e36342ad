// The per-dot comb removal's two passes, lane by lane: the definition that
// every vector variant must match.
#include "kernels/comb_dots.h"
#include "kernels/lanes.h"

void MapStripesScalar(int16_t* scratch, const int16_t* current, const int16_t* other, ptrdiff_t pitch,
                      const CombDotsPlan& plan) {
  // A signed offset: with orientation -1 the near row lies above the rebuilt one, and the same
  // expressions serve both field orders.
  const ptrdiff_t near = plan.orientation * pitch;
  const Lane floor = STRIPE_NOISE_FLOOR;
  for (int32_t n = 0; n < plan.rows; ++n) {
    const ptrdiff_t row = (plan.firstRow + ptrdiff_t{2} * n) * pitch;
    // Down the column, alternating between the frames: a and e are the
    // partner field's lines two away, b and d the kept lines beside c.
    const int16_t* a = other + row + 2 * near;
    const int16_t* b = current + row + near;
    const int16_t* c = other + row;
    const int16_t* d = current + row - near;
    const int16_t* e = other + row - 2 * near;
    int16_t* map = scratch + row;
    for (int32_t j = 0; j < plan.groups; ++j) {
      for (int i = 0; i < 4; ++i) {
        const ptrdiff_t x = 4 * j + i;
        const Lane d0 = subs(a[x], b[x]);
        const Lane d1 = subs(b[x], c[x]);
        const Lane d2 = subs(c[x], d[x]);
        const Lane d3 = subs(d[x], e[x]);
        // All ones where the two steps have different sign bits.
        const Lane k01 = sra(lxor(d0, d1), 15);
        const Lane k12 = sra(lxor(d1, d2), 15);
        const Lane k23 = sra(lxor(d2, d3), 15);
        const Lane m0 = mag(land(d0, k01));
        const Lane m1 = mag(land(d1, k12));
        const Lane m2 = mag(land(d2, k12));
        const Lane m3 = mag(land(d3, k23));
        // Both steps at c must turn back for a stripe to count, so a smooth ramp gives 0. With a,
        // c and e at 1000, b at 2000 and d at 3000, every step reverses: inner is 1000, outer is
        // larger, and the map gets 1000 - 128 = 872.
        const Lane inner = lmin(m1, m2);
        const Lane outer = adds(m0, m3);
        map[x] = subus(lmin(outer, inner), floor);
      }
    }
  }
}

void RebuildFieldScalar(int16_t* out, const int16_t* current, const int16_t* other, const int16_t* scratch,
                        ptrdiff_t pitch, const CombDotsPlan& plan) {
  const ptrdiff_t near = plan.orientation * pitch;
  for (int32_t n = 0; n < plan.rows; ++n) {
    const ptrdiff_t row = (plan.firstRow + ptrdiff_t{2} * n) * pitch;
    const int16_t* u = current + row + near;  // the near row, kept
    const int16_t* l = current + row - near;  // the far row, kept
    const int16_t* o = other + row;
    const int16_t* oNear = other + row + 2 * near;
    const int16_t* oFar = other + row - 2 * near;
    const int16_t* map = scratch + row;
    // Pass 1 fills only rebuilt rows, so the neighbours in the map are two and four rows away.
    // Some of them come later in the loop, which is why the whole map must be finished before this
    // pass starts.
    const int16_t* mapNear2 = map + 2 * near;
    const int16_t* mapNear4 = map + 4 * near;
    const int16_t* mapFar2 = map - 2 * near;
    const int16_t* mapFar4 = map - 4 * near;
    int16_t* rebuilt = out + row;
    int16_t* kept = out + row + near;
    for (int32_t j = 0; j < plan.groups; ++j) {
      for (int i = 0; i < 4; ++i) {
        const ptrdiff_t x = 4 * j + i;
        kept[x] = u[x];

        const Lane U = u[x], L = l[x], O = o[x];
        const Lane fieldAvg = sra(adds(oNear[x], oFar[x]), 1);
        const Lane interp = sra(adds(U, L), 1);
        const Lane devSelf = mag(subs(O, fieldAvg));
        const Lane devA = mag(subs(fieldAvg, interp));
        const Lane devB = mag(subs(interp, O));
        const Lane limit = sll(devSelf, 2);
        // Interpolation replaces the partner's sample only when that sample fits its own field far
        // better than the kept one. With O and fieldAvg at 2000 and interp at 1000, limit is 0 and
        // interp is taken; with O at 2500, limit is 2000, neither deviation exceeds it and O
        // stays.
        const Lane useInterp = land(gtmask(devA, limit), gtmask(devB, limit));
        const Lane base = lselect(useInterp, interp, O);

        // A pixel is three samples, so an offset of 3 reaches the same component of the next
        // pixel.
        const Lane diag1 = sra(adds(u[x - 3], l[x + 3]), 1);
        const Lane diag2 = sra(adds(l[x - 3], u[x + 3]), 1);
        const Lane hi = lmax(lmax(U, L), lmax(diag1, diag2));
        const Lane lo = lmin(lmin(U, L), lmin(diag1, diag2));
        // Holds the target within the range of the kept lines around it: a base of 1000 between lo
        // 1900 and hi 2300 becomes 1900.
        const Lane target = lmax(lmin(base, hi), lo);

        Lane stripes = mapNear4[x];
        stripes = adds(stripes, mapNear2[x]);
        stripes = adds(stripes, map[x - 6]);
        stripes = adds(stripes, map[x - 3]);
        stripes = adds(stripes, map[x - 2]);
        stripes = adds(stripes, map[x - 1]);
        stripes = adds(stripes, map[x]);
        stripes = adds(stripes, map[x + 1]);
        stripes = adds(stripes, map[x + 2]);
        stripes = adds(stripes, map[x + 3]);
        stripes = adds(stripes, map[x + 6]);
        stripes = adds(stripes, mapFar2[x]);
        stripes = adds(stripes, mapFar4[x]);
        const Lane allowance = adds(stripes, stripes);

        const Lane delta = subs(O, target);
        const Lane sign = sra(delta, 15);
        // The stronger the stripes nearby, the closer the result moves to target. With O 3000 and
        // target 2000, delta is 1000: an allowance of 600 leaves 400 and gives 2400, one of 1000
        // or more gives 2000, and 0 keeps 3000. The sign is 0 or all ones, so the xor turns the
        // reduced size back to delta's direction.
        rebuilt[x] = adds(target, lxor(subus(mag(delta), allowance), sign));
      }
    }
  }
}

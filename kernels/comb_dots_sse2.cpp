// The per-dot comb removal's two passes, eight lanes (two groups) a step with
// SSE2. A row with an odd number of groups ends with a half step of 64-bit
// loads and stores, so no sample past the row's last group is touched.
#include <emmintrin.h>

#include "kernels/comb_dots.h"

namespace {

inline __m128i Mag(__m128i a) { return _mm_xor_si128(a, _mm_srai_epi16(a, 15)); }

template <bool HALF>
inline __m128i Load(const int16_t* p) {
  if constexpr (HALF) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  } else {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
}

template <bool HALF>
inline void Store(int16_t* p, __m128i v) {
  if constexpr (HALF) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  }
}

struct MapRow {
  const int16_t *a, *b, *c, *d, *e;
  int16_t* map;
};

template <bool HALF>
inline void MapStep(const MapRow& r, ptrdiff_t x, __m128i floor) {
  const __m128i a = Load<HALF>(r.a + x), b = Load<HALF>(r.b + x), c = Load<HALF>(r.c + x);
  const __m128i d = Load<HALF>(r.d + x), e = Load<HALF>(r.e + x);
  const __m128i d0 = _mm_subs_epi16(a, b);
  const __m128i d1 = _mm_subs_epi16(b, c);
  const __m128i d2 = _mm_subs_epi16(c, d);
  const __m128i d3 = _mm_subs_epi16(d, e);
  const __m128i k01 = _mm_srai_epi16(_mm_xor_si128(d0, d1), 15);
  const __m128i k12 = _mm_srai_epi16(_mm_xor_si128(d1, d2), 15);
  const __m128i k23 = _mm_srai_epi16(_mm_xor_si128(d2, d3), 15);
  const __m128i m0 = Mag(_mm_and_si128(d0, k01));
  const __m128i m1 = Mag(_mm_and_si128(d1, k12));
  const __m128i m2 = Mag(_mm_and_si128(d2, k12));
  const __m128i m3 = Mag(_mm_and_si128(d3, k23));
  const __m128i inner = _mm_min_epi16(m1, m2);
  const __m128i outer = _mm_adds_epi16(m0, m3);
  Store<HALF>(r.map + x, _mm_subs_epu16(_mm_min_epi16(outer, inner), floor));
}

struct RebuildRow {
  const int16_t *u, *l, *o, *oNear, *oFar;
  const int16_t *map, *mapNear2, *mapNear4, *mapFar2, *mapFar4;
  int16_t *rebuilt, *kept;
};

template <bool HALF>
inline void RebuildStep(const RebuildRow& r, ptrdiff_t x) {
  const __m128i U = Load<HALF>(r.u + x), L = Load<HALF>(r.l + x), O = Load<HALF>(r.o + x);
  Store<HALF>(r.kept + x, U);

  const __m128i fieldAvg = _mm_srai_epi16(_mm_adds_epi16(Load<HALF>(r.oNear + x), Load<HALF>(r.oFar + x)), 1);
  const __m128i interp = _mm_srai_epi16(_mm_adds_epi16(U, L), 1);
  const __m128i devSelf = Mag(_mm_subs_epi16(O, fieldAvg));
  const __m128i devA = Mag(_mm_subs_epi16(fieldAvg, interp));
  const __m128i devB = Mag(_mm_subs_epi16(interp, O));
  const __m128i limit = _mm_slli_epi16(devSelf, 2);
  const __m128i useInterp = _mm_and_si128(_mm_cmpgt_epi16(devA, limit), _mm_cmpgt_epi16(devB, limit));
  const __m128i base = _mm_or_si128(_mm_and_si128(useInterp, interp), _mm_andnot_si128(useInterp, O));

  const __m128i diag1 = _mm_srai_epi16(_mm_adds_epi16(Load<HALF>(r.u + x - 3), Load<HALF>(r.l + x + 3)), 1);
  const __m128i diag2 = _mm_srai_epi16(_mm_adds_epi16(Load<HALF>(r.l + x - 3), Load<HALF>(r.u + x + 3)), 1);
  const __m128i hi = _mm_max_epi16(_mm_max_epi16(U, L), _mm_max_epi16(diag1, diag2));
  const __m128i lo = _mm_min_epi16(_mm_min_epi16(U, L), _mm_min_epi16(diag1, diag2));
  const __m128i target = _mm_max_epi16(_mm_min_epi16(base, hi), lo);

  // The same order of saturating sums as the reference.
  __m128i stripes = Load<HALF>(r.mapNear4 + x);
  stripes = _mm_adds_epi16(stripes, Load<HALF>(r.mapNear2 + x));
  constexpr ptrdiff_t taps[] = {-6, -3, -2, -1, 0, 1, 2, 3, 6};
  for (const ptrdiff_t tap : taps) stripes = _mm_adds_epi16(stripes, Load<HALF>(r.map + x + tap));
  stripes = _mm_adds_epi16(stripes, Load<HALF>(r.mapFar2 + x));
  stripes = _mm_adds_epi16(stripes, Load<HALF>(r.mapFar4 + x));
  const __m128i allowance = _mm_adds_epi16(stripes, stripes);

  const __m128i delta = _mm_subs_epi16(O, target);
  const __m128i sign = _mm_srai_epi16(delta, 15);
  const __m128i pulled = _mm_xor_si128(_mm_subs_epu16(Mag(delta), allowance), sign);
  Store<HALF>(r.rebuilt + x, _mm_adds_epi16(target, pulled));
}

}  // namespace

void MapStripesSse2(int16_t* scratch, const int16_t* current, const int16_t* other, ptrdiff_t pitch,
                    const CombDotsPlan& plan) {
  const ptrdiff_t near = plan.orientation * pitch;
  const __m128i floor = _mm_set1_epi16(STRIPE_NOISE_FLOOR);
  const ptrdiff_t pairs = plan.groups / 2;
  for (int32_t n = 0; n < plan.rows; ++n) {
    const ptrdiff_t row = (plan.firstRow + ptrdiff_t{2} * n) * pitch;
    const MapRow r{other + row + 2 * near, current + row + near, other + row, current + row - near,
                   other + row - 2 * near, scratch + row};
    for (ptrdiff_t j = 0; j < pairs; ++j) MapStep<false>(r, 8 * j, floor);
    if (plan.groups & 1) MapStep<true>(r, 8 * pairs, floor);
  }
}

void RebuildFieldSse2(int16_t* out, const int16_t* current, const int16_t* other, const int16_t* scratch,
                      ptrdiff_t pitch, const CombDotsPlan& plan) {
  const ptrdiff_t near = plan.orientation * pitch;
  const ptrdiff_t pairs = plan.groups / 2;
  for (int32_t n = 0; n < plan.rows; ++n) {
    const ptrdiff_t row = (plan.firstRow + ptrdiff_t{2} * n) * pitch;
    const int16_t* map = scratch + row;
    const RebuildRow r{current + row + near, current + row - near, other + row, other + row + 2 * near,
                       other + row - 2 * near, map, map + 2 * near, map + 4 * near, map - 2 * near,
                       map - 4 * near, out + row, out + row + near};
    for (ptrdiff_t j = 0; j < pairs; ++j) RebuildStep<false>(r, 8 * j);
    if (plan.groups & 1) RebuildStep<true>(r, 8 * pairs);
  }
}

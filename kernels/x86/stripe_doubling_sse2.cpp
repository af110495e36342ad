// The stripe doubling row pass, eight lanes (two groups) a step with SSE2. A
// row with an odd number of groups ends with a half step of 64-bit loads and
// stores, so no sample past the row's last group is touched.
#include <emmintrin.h>

#include "kernels/stripe_doubling.h"

namespace {

inline __m128i Mag(__m128i a) { return _mm_xor_si128(a, _mm_srai_epi16(a, 15)); }

inline __m128i DoubleStripeLanes(__m128i a2, __m128i a1, __m128i c, __m128i b1, __m128i b2) {
  const __m128i avg = _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(_mm_adds_epi16(b1, a1), c), c), 2);
  const __m128i s1 = _mm_subs_epi16(a1, a2);
  const __m128i s2 = _mm_subs_epi16(c, a1);
  const __m128i s3 = _mm_subs_epi16(b1, c);
  const __m128i s4 = _mm_subs_epi16(b2, b1);
  const __m128i dev = _mm_subs_epi16(c, avg);
  const __m128i t12 = _mm_srai_epi16(_mm_xor_si128(s1, s2), 15);
  const __m128i t23 = _mm_srai_epi16(_mm_xor_si128(s2, s3), 15);
  const __m128i t34 = _mm_srai_epi16(_mm_xor_si128(s3, s4), 15);
  const __m128i own = _mm_min_epi16(Mag(_mm_and_si128(s2, t23)), Mag(_mm_and_si128(s3, t23)));
  const __m128i near = _mm_adds_epi16(Mag(_mm_and_si128(s4, t34)), Mag(_mm_and_si128(s1, t12)));
  const __m128i limit = _mm_min_epi16(near, own);
  const __m128i q = _mm_xor_si128(_mm_subs_epu16(Mag(dev), limit), _mm_srai_epi16(dev, 15));
  return _mm_adds_epi16(avg, q);
}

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

struct Column {
  const int16_t *a2, *a1, *c, *b1, *b2;
  int16_t* out;
};

template <bool HALF>
inline void Step(const Column& col, ptrdiff_t x) {
  Store<HALF>(col.out + x, DoubleStripeLanes(Load<HALF>(col.a2 + x), Load<HALF>(col.a1 + x), Load<HALF>(col.c + x),
                                             Load<HALF>(col.b1 + x), Load<HALF>(col.b2 + x)));
}

}  // namespace

void DoubleStripeRowsSse2(int16_t* dst, const int16_t* evenSource, const int16_t* oddSource, ptrdiff_t pitch,
                          int32_t groups, int32_t height) {
  const ptrdiff_t wholeSteps = groups / 2;
  // Rows r - 2, r and r + 2 come from the source of r's parity, r - 1 and
  // r + 1 from the other one.
  const int16_t* same = evenSource;
  const int16_t* across = oddSource;
  for (ptrdiff_t r = 0; r < height; ++r) {
    const int16_t* c = same + r * pitch;
    const int16_t* o = across + r * pitch;
    const Column col{c - 2 * pitch, o - pitch, c, o + pitch, c + 2 * pitch, dst + r * pitch};
    for (ptrdiff_t j = 0; j < wholeSteps; ++j) Step<false>(col, 8 * j);
    if (groups & 1) Step<true>(col, 8 * wholeSteps);
    const int16_t* swap = same;
    same = across;
    across = swap;
  }
}

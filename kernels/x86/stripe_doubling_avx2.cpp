// The stripe doubling row pass, sixteen lanes (four groups) a step with AVX2.
// The last one to three groups of a row take an eight-lane step and a
// four-lane step as needed, so no sample past the row's last group is
// touched.
#include <immintrin.h>

#include "kernels/stripe_doubling.h"

namespace {

// The lane operations at both widths, so that one formula serves every step.
inline __m256i Adds(__m256i a, __m256i b) { return _mm256_adds_epi16(a, b); }
inline __m128i Adds(__m128i a, __m128i b) { return _mm_adds_epi16(a, b); }
inline __m256i Subs(__m256i a, __m256i b) { return _mm256_subs_epi16(a, b); }
inline __m128i Subs(__m128i a, __m128i b) { return _mm_subs_epi16(a, b); }
inline __m256i Subus(__m256i a, __m256i b) { return _mm256_subs_epu16(a, b); }
inline __m128i Subus(__m128i a, __m128i b) { return _mm_subs_epu16(a, b); }
inline __m256i Min(__m256i a, __m256i b) { return _mm256_min_epi16(a, b); }
inline __m128i Min(__m128i a, __m128i b) { return _mm_min_epi16(a, b); }
inline __m256i And(__m256i a, __m256i b) { return _mm256_and_si256(a, b); }
inline __m128i And(__m128i a, __m128i b) { return _mm_and_si128(a, b); }
inline __m256i Xor(__m256i a, __m256i b) { return _mm256_xor_si256(a, b); }
inline __m128i Xor(__m128i a, __m128i b) { return _mm_xor_si128(a, b); }
template <int K>
inline __m256i Sra(__m256i a) { return _mm256_srai_epi16(a, K); }
template <int K>
inline __m128i Sra(__m128i a) { return _mm_srai_epi16(a, K); }

template <typename V>
inline V Mag(V a) { return Xor(a, Sra<15>(a)); }

template <typename V>
inline V DoubleStripeLanes(V a2, V a1, V c, V b1, V b2) {
  const V avg = Sra<2>(Adds(Adds(Adds(b1, a1), c), c));
  const V s1 = Subs(a1, a2);
  const V s2 = Subs(c, a1);
  const V s3 = Subs(b1, c);
  const V s4 = Subs(b2, b1);
  const V dev = Subs(c, avg);
  const V t12 = Sra<15>(Xor(s1, s2));
  const V t23 = Sra<15>(Xor(s2, s3));
  const V t34 = Sra<15>(Xor(s3, s4));
  const V own = Min(Mag(And(s2, t23)), Mag(And(s3, t23)));
  const V near = Adds(Mag(And(s4, t34)), Mag(And(s1, t12)));
  const V limit = Min(near, own);
  const V q = Xor(Subus(Mag(dev), limit), Sra<15>(dev));
  return Adds(avg, q);
}

// A step of 16, 8 or 4 lanes: its loads and its store.
template <int LANES>
struct Width;
template <>
struct Width<16> {
  using V = __m256i;
  static V Load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void Store(int16_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
};
template <>
struct Width<8> {
  using V = __m128i;
  static V Load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void Store(int16_t* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
};
template <>
struct Width<4> {
  using V = __m128i;
  static V Load(const int16_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
  static void Store(int16_t* p, V v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
};

struct Column {
  const int16_t *a2, *a1, *c, *b1, *b2;
  int16_t* out;
};

template <int LANES>
inline void Step(const Column& col, ptrdiff_t x) {
  using W = Width<LANES>;
  W::Store(col.out + x, DoubleStripeLanes(W::Load(col.a2 + x), W::Load(col.a1 + x), W::Load(col.c + x),
                                          W::Load(col.b1 + x), W::Load(col.b2 + x)));
}

}  // namespace

void DoubleStripeRowsAvx2(int16_t* dst, const int16_t* evenSource, const int16_t* oddSource, ptrdiff_t pitch,
                          int32_t groups, int32_t height) {
  const ptrdiff_t wholeSteps = groups / 4;
  const ptrdiff_t tail = 16 * wholeSteps;
  // Rows r - 2, r and r + 2 come from the source of r's parity, r - 1 and
  // r + 1 from the other one.
  const int16_t* same = evenSource;
  const int16_t* across = oddSource;
  for (ptrdiff_t r = 0; r < height; ++r) {
    const int16_t* c = same + r * pitch;
    const int16_t* o = across + r * pitch;
    const Column col{c - 2 * pitch, o - pitch, c, o + pitch, c + 2 * pitch, dst + r * pitch};
    for (ptrdiff_t j = 0; j < wholeSteps; ++j) Step<16>(col, 16 * j);
    if (groups & 2) Step<8>(col, tail);
    if (groups & 1) Step<4>(col, tail + ((groups & 2) ? 8 : 0));
    const int16_t* swap = same;
    same = across;
    across = swap;
  }
}

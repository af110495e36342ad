// The per-dot comb removal's two passes, eight lanes (two groups) a step with
// SSE2. A row with an odd number of groups ends with a half step of 64-bit
// loads and stores, so no sample past the row's last group is touched.
#include <emmintrin.h>

#include "kernels/comb_dots.h"
#include "kernels/comb_dots_steps.h"

namespace {

// Eight lanes; Half is the same on the low four lanes only.
struct Full {
  using T = __m128i;
  static T Load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void Store(int16_t* p, T v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static T Set1(int16_t v) { return _mm_set1_epi16(v); }
  static T Adds(T a, T b) { return _mm_adds_epi16(a, b); }
  static T Subs(T a, T b) { return _mm_subs_epi16(a, b); }
  static T Subus(T a, T b) { return _mm_subs_epu16(a, b); }
  static T Sra1(T a) { return _mm_srai_epi16(a, 1); }
  static T Sra15(T a) { return _mm_srai_epi16(a, 15); }
  static T Sll2(T a) { return _mm_slli_epi16(a, 2); }
  static T CmpGt(T a, T b) { return _mm_cmpgt_epi16(a, b); }
  static T Min(T a, T b) { return _mm_min_epi16(a, b); }
  static T Max(T a, T b) { return _mm_max_epi16(a, b); }
  static T And(T a, T b) { return _mm_and_si128(a, b); }
  static T AndNot(T mask, T b) { return _mm_andnot_si128(mask, b); }
  static T Or(T a, T b) { return _mm_or_si128(a, b); }
  static T Xor(T a, T b) { return _mm_xor_si128(a, b); }
};

struct Half : Full {
  static T Load(const int16_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
  static void Store(int16_t* p, T v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
};

}  // namespace

void MapStripesSse2(int16_t* scratch, const int16_t* current, const int16_t* other, ptrdiff_t pitch,
                    const CombDotsPlan& plan) {
  const ptrdiff_t near = plan.orientation * pitch;
  const __m128i floor = Full::Set1(STRIPE_NOISE_FLOOR);
  const ptrdiff_t pairs = plan.groups / 2;
  for (int32_t n = 0; n < plan.rows; ++n) {
    const MapStepRows r = MapRowsAt(scratch, current, other, (plan.firstRow + ptrdiff_t{2} * n) * pitch, near);
    for (ptrdiff_t j = 0; j < pairs; ++j) MapStep<Full>(r, 8 * j, floor);
    if (plan.groups & 1) MapStep<Half>(r, 8 * pairs, floor);
  }
}

void RebuildFieldSse2(int16_t* out, const int16_t* current, const int16_t* other, const int16_t* scratch,
                      ptrdiff_t pitch, const CombDotsPlan& plan) {
  const ptrdiff_t near = plan.orientation * pitch;
  const ptrdiff_t pairs = plan.groups / 2;
  for (int32_t n = 0; n < plan.rows; ++n) {
    const RebuildStepRows r =
        RebuildRowsAt(out, current, other, scratch, (plan.firstRow + ptrdiff_t{2} * n) * pitch, near);
    for (ptrdiff_t j = 0; j < pairs; ++j) RebuildStep<Full>(r, 8 * j);
    if (plan.groups & 1) RebuildStep<Half>(r, 8 * pairs);
  }
}

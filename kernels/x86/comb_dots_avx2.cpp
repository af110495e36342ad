// The per-dot comb removal's two passes, sixteen lanes (four groups) a step
// with AVX2. The last one to three groups of a row take a step of eight
// lanes and one of four, so no sample past the row's last group is touched.
#include <immintrin.h>

#include "kernels/comb_dots.h"
#include "kernels/comb_dots_steps.h"
#include "kernels/x86/lanes_128.h"

namespace {

struct Wide {
  using T = __m256i;
  static T Load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void Store(int16_t* p, T v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static T Set1(int16_t v) { return _mm256_set1_epi16(v); }
  static T Adds(T a, T b) { return _mm256_adds_epi16(a, b); }
  static T Subs(T a, T b) { return _mm256_subs_epi16(a, b); }
  static T Subus(T a, T b) { return _mm256_subs_epu16(a, b); }
  static T Sra1(T a) { return _mm256_srai_epi16(a, 1); }
  static T Sra15(T a) { return _mm256_srai_epi16(a, 15); }
  static T Sll2(T a) { return _mm256_slli_epi16(a, 2); }
  static T CmpGt(T a, T b) { return _mm256_cmpgt_epi16(a, b); }
  static T Min(T a, T b) { return _mm256_min_epi16(a, b); }
  static T Max(T a, T b) { return _mm256_max_epi16(a, b); }
  static T And(T a, T b) { return _mm256_and_si256(a, b); }
  static T AndNot(T mask, T b) { return _mm256_andnot_si256(mask, b); }
  static T Or(T a, T b) { return _mm256_or_si256(a, b); }
  static T Xor(T a, T b) { return _mm256_xor_si256(a, b); }
};

// Eight and four lanes, for the last groups of a row.
using Narrow = Full;
using Quarter = Half;

}  // namespace

void MapStripesAvx2(int16_t* scratch, const int16_t* current, const int16_t* other, ptrdiff_t pitch,
                    const CombDotsPlan& plan) {
  const ptrdiff_t near = plan.orientation * pitch;
  const __m256i floor = Wide::Set1(STRIPE_NOISE_FLOOR);
  const __m128i narrowFloor = Narrow::Set1(STRIPE_NOISE_FLOOR);
  const ptrdiff_t quads = plan.groups / 4;
  for (int32_t n = 0; n < plan.rows; ++n) {
    const MapStepRows r = MapRowsAt(scratch, current, other, (plan.firstRow + ptrdiff_t{2} * n) * pitch, near);
    for (ptrdiff_t j = 0; j < quads; ++j) MapStep<Wide>(r, 16 * j, floor);
    ptrdiff_t x = 16 * quads;
    if (plan.groups & 2) {
      MapStep<Narrow>(r, x, narrowFloor);
      x += 8;
    }
    if (plan.groups & 1) MapStep<Quarter>(r, x, narrowFloor);
  }
}

void RebuildFieldAvx2(int16_t* out, const int16_t* current, const int16_t* other, const int16_t* scratch,
                      ptrdiff_t pitch, const CombDotsPlan& plan) {
  const ptrdiff_t near = plan.orientation * pitch;
  const ptrdiff_t quads = plan.groups / 4;
  for (int32_t n = 0; n < plan.rows; ++n) {
    const RebuildStepRows r =
        RebuildRowsAt(out, current, other, scratch, (plan.firstRow + ptrdiff_t{2} * n) * pitch, near);
    for (ptrdiff_t j = 0; j < quads; ++j) RebuildStep<Wide>(r, 16 * j);
    ptrdiff_t x = 16 * quads;
    if (plan.groups & 2) {
      RebuildStep<Narrow>(r, x);
      x += 8;
    }
    if (plan.groups & 1) RebuildStep<Quarter>(r, x);
  }
}

// The per-dot comb removal's two passes, eight lanes (two groups) a step with
// SSE2. A row with an odd number of groups ends with a half step of 64-bit
// loads and stores, so no sample past the row's last group is touched.
#include "kernels/comb_dots.h"
#include "kernels/comb_dots_steps.h"
#include "kernels/x86/lanes_128.h"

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

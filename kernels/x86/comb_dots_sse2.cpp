// The per-dot comb removal's two passes, eight lanes (two groups) a step with
// SSE2. A row with an odd number of groups ends with a half step of 64-bit
// loads and stores, so no sample past the row's last group is touched.
#include "kernels/comb_dots_steps.h"
#include "kernels/x86/dsp_init.h"
#include "kernels/x86/lanes_128.h"

void MapStripesSse2(int16_t* scratch, const int16_t* current, const int16_t* other, ptrdiff_t pitch,
                    const CombDotsPlan& plan) {
  MapStripesWith<Steps128>(scratch, current, other, pitch, plan);
}

void RebuildFieldSse2(int16_t* out, const int16_t* current, const int16_t* other, const int16_t* scratch,
                      ptrdiff_t pitch, const CombDotsPlan& plan) {
  RebuildFieldWith<Steps128>(out, current, other, scratch, pitch, plan);
}

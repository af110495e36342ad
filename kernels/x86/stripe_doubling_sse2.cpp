// The stripe doubling row pass, eight lanes (two groups) a step with SSE2. A
// row with an odd number of groups ends with a half step of 64-bit loads and
// stores, so no sample past the row's last group is touched.
#include "kernels/stripe_doubling_steps.h"
#include "kernels/x86/dsp_init.h"
#include "kernels/x86/lanes_128.h"

void DoubleStripeRowsSse2(int16_t* dst, const int16_t* evenSource, const int16_t* oddSource, ptrdiff_t pitch,
                          int32_t groups, int32_t height) {
  DoubleStripeRowsWith<Steps128>(dst, evenSource, oddSource, pitch, groups, height);
}

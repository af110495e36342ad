// The stripe doubling row pass, sixteen lanes (four groups) a step with AVX2.
// The last one to three groups of a row take an eight-lane step and a
// four-lane step as needed, so no sample past the row's last group is
// touched.
#include "kernels/stripe_doubling_steps.h"
#include "kernels/x86/dsp_init.h"
#include "kernels/x86/lanes_256.h"

void DoubleStripeRowsAvx2(int16_t* dst, const int16_t* evenSource, const int16_t* oddSource, ptrdiff_t pitch,
                          int32_t groups, int32_t height) {
  DoubleStripeRowsWith<Steps256>(dst, evenSource, oddSource, pitch, groups, height);
}

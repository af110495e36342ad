// The per-dot comb removal's two passes, sixteen lanes (four groups) a step
// with AVX2. The last one to three groups of a row take a step of eight
// lanes and one of four, so no sample past the row's last group is touched.
#include "kernels/comb_dots_steps.h"
#include "kernels/x86/dsp_init.h"
#include "kernels/x86/lanes_256.h"

void MapStripesAvx2(int16_t* scratch, const int16_t* current, const int16_t* other, ptrdiff_t pitch,
                    const CombDotsPlan& plan) {
  MapStripesWith<Steps256>(scratch, current, other, pitch, plan);
}

void RebuildFieldAvx2(int16_t* out, const int16_t* current, const int16_t* other, const int16_t* scratch,
                      ptrdiff_t pitch, const CombDotsPlan& plan) {
  RebuildFieldWith<Steps256>(out, current, other, scratch, pitch, plan);
}

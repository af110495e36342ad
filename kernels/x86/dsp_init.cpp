// The x86 tiers' slots. Compiled for the baseline processor: it only takes
// the variants' addresses, and reads the processor's tier once.
#include "kernels/x86/dsp_init.h"

#include "kernels/cpu_tier.h"

void InitDspTableX86(DspTable& dsp, int tier) {
  const int supported = SupportedKernelTier();
  if (tier > supported) tier = supported;

  if (tier >= KERNEL_TIER_SSE2) {
    dsp.fieldFit = FieldFitSse2;
    dsp.doubleStripeRows = DoubleStripeRowsSse2;
    dsp.mapStripes = MapStripesSse2;
    dsp.rebuildField = RebuildFieldSse2;
  }
  if (tier >= KERNEL_TIER_AVX2) {
    dsp.fieldFit = FieldFitAvx2;
    dsp.doubleStripeRows = DoubleStripeRowsAvx2;
    dsp.mapStripes = MapStripesAvx2;
    dsp.rebuildField = RebuildFieldAvx2;
  }
}

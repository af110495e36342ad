// The x86 tiers' slots of the row conversion. Compiled for the baseline
// processor: it only takes the variants' addresses, and reads the
// processor's tier once.
#include "command/convert/x86/row_convert_init.h"

#include "kernels/cpu_tier.h"

void InitRowConvertTableX86(RowConvertTable& table, int tier) {
  const int supported = SupportedKernelTier();
  if (tier > supported) tier = supported;

  if (tier >= KERNEL_TIER_AVX2) {
    table.widen = WidenRowAvx2;
    table.narrow = NarrowRowAvx2;
  }
}

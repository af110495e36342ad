#include "command/convert/row_convert.h"

SampleSteps SampleStepsFor(int32_t span, int32_t zero) {
  // 2^37 / span rounded: below 2^30 for every span of 219 codes or more.
  const int64_t m = ((int64_t{1} << 38) + span) / (2 * int64_t{span});
  const int64_t high = (m + (1 << 15)) >> 16;
  return {static_cast<int16_t>(zero), static_cast<int16_t>(high), static_cast<int16_t>(m - high * 65536)};
}

const WidenRowFn widenRowVariants[KERNEL_TIER_COUNT] = {
    WidenRowScalar,
    nullptr,
#if defined(CADENZO_X86)
    WidenRowAvx2,
#else
    nullptr,
#endif
};

const NarrowRowFn narrowRowVariants[KERNEL_TIER_COUNT] = {
    NarrowRowScalar,
    nullptr,
#if defined(CADENZO_X86)
    NarrowRowAvx2,
#else
    nullptr,
#endif
};

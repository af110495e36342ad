/*
 * Turns the frame size and slider values into a plan of the samples to compare, runs the kernel
 * chosen by PickVariant over it and packs the two resulting counts into one score word.
 */
#include "analysis/field_fit.h"

#include <algorithm>

#include "host/module_state.h"

FieldFitPlan PlanFieldFit(int32_t width, int32_t height, int32_t threshold, int32_t range,
                          int32_t fieldOrder) {
  FieldFitPlan plan{};
  const int64_t k = static_cast<int64_t>(threshold) + 32;
  // The sum is formed in 64 bits, so a threshold near INT32_MAX cannot overflow before it is held
  // to the 16-bit range.
  plan.k = static_cast<int16_t>(std::clamp<int64_t>(k, -32768, 32767));

  const int64_t r = std::max<int32_t>(range, 0);
  int32_t m;
  if (height >= 2 * r + 32 && width >= 2 * r + 32) {
    m = static_cast<int32_t>(r);
  } else {
    // A frame too small for the range gets a smaller margin: 720x40 with range 16 needs 64 rows,
    // so m becomes 40 / 2 - 16 = 4 and 32 rows remain.
    m = std::max(std::min(width, height) / 2 - 16, 0);
  }
  plan.margin = m;

  const int32_t measuredWidth = width - 2 * m;
  const int32_t measuredHeight = height - 2 * m;
  // Three samples per pixel in groups of four, rounded up: 5 pixels are 15 samples and take 4
  // groups.
  plan.groups = measuredWidth >= 1 ? (3 * measuredWidth + 3) / 4 : 0;
  // Clearing the low bit of m leaves the row's parity to the field order alone: m = 5 starts at
  // row 5 or 6.
  plan.firstRow = (m & ~1) + (fieldOrder != 0 ? 1 : 2);
  plan.rows = measuredHeight >= 5 ? (measuredHeight - 3) / 2 : 0;
  return plan;
}

int32_t PackFieldFit(FieldFitCounts counts) {
  // Each count saturates at 4095 to stay within its 12 bits; counts of 5000 and 3 pack to 4095 + 3
  // * 4096 = 16383.
  const int32_t selfFit = counts.selfCount >= 4096 ? 4095 : static_cast<int32_t>(counts.selfCount);
  const int32_t prevFit = counts.prevCount >= 4096 ? 4095 : static_cast<int32_t>(counts.prevCount);
  return selfFit | (prevFit << 12);
}

int32_t MeasureFieldFit(const YcPixel* cur, const YcPixel* prev, int32_t width, int32_t height,
                        int32_t threshold, int32_t range, int32_t fieldOrder) {
  const FieldFitPlan plan = PlanFieldFit(width, height, threshold, range, fieldOrder);
  if (plan.groups <= 0 || plan.rows <= 0) return 0;
  const FieldFitFn measure = PickVariant(fieldFitVariants);
  return PackFieldFit(measure(reinterpret_cast<const int16_t*>(cur),
                              reinterpret_cast<const int16_t*>(prev), RowPitchSamples(), plan));
}

const FieldFitFn fieldFitVariants[KERNEL_TIER_COUNT] = {
    FieldFitScalar,
#if defined(CADENZO_X86)
    FieldFitSse2,
    FieldFitAvx2,
#else
    nullptr,
    nullptr,
#endif
};

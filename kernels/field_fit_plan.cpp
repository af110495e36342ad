// Where and how a frame is measured, and the score word the counts pack into.
#include "kernels/field_fit.h"

#include <algorithm>

// Turns the frame size and slider values into the margin, groups and centre rows that a field-fit
// kernel walks, and packs the two counts it returns into one score word.
FieldFitPlan PlanFieldFit(int32_t width, int32_t height, int32_t threshold, int32_t range,
                          int32_t fieldOrder) {
  FieldFitPlan plan{};
  const int64_t k = static_cast<int64_t>(threshold) + 32;
  plan.k = static_cast<int16_t>(std::clamp<int64_t>(k, -32768, 32767));

  const int64_t r = std::max<int32_t>(range, 0);
  int32_t m;
  if (height >= 2 * r + 32 && width >= 2 * r + 32) {
    m = static_cast<int32_t>(r);
  } else {
    // For 100 x 80 and range 30, 80 is below 92, so the margin becomes 24 and 32 rows remain.
    m = std::max(std::min(width, height) / 2 - 16, 0);
  }
  plan.margin = m;

  const int32_t measuredWidth = width - 2 * m;
  const int32_t measuredHeight = height - 2 * m;
  plan.groups = measuredWidth >= 1 ? (3 * measuredWidth + 3) / 4 : 0;
  plan.firstRow = (m & ~1) + (fieldOrder != 0 ? 1 : 2);
  plan.rows = measuredHeight >= 5 ? (measuredHeight - 3) / 2 : 0;
  return plan;
}

int32_t PackFieldFit(FieldFitCounts counts) {
  const int32_t selfFit = counts.selfCount >= 4096 ? 4095 : static_cast<int32_t>(counts.selfCount);
  const int32_t prevFit = counts.prevCount >= 4096 ? 4095 : static_cast<int32_t>(counts.prevCount);
  // Clamped to 4095, prevFit ends at bit 23, so PrevFitOf's signed shift never sees a negative
  // word.
  return selfFit | (prevFit << 12);
}

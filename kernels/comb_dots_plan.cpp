// Which rows the per-dot comb removal rebuilds.
#include "kernels/comb_dots.h"
#include "kernels/lanes.h"

CombDotsPlan PlanCombDots(int32_t width, int32_t height, int32_t fieldOrder) {
  CombDotsPlan plan{};
  plan.orientation = fieldOrder != 0 ? -1 : 1;
  plan.firstRow = fieldOrder != 0 ? 1 : 0;
  if (width < 1 || height < 1) return plan;
  plan.groups = GroupsPerRow(width);
  // Rounds up: heights 5 and 6 both give 3 rows, so row 4 of an odd height is covered when
  // firstRow is 0.
  plan.rows = (height - 1) / 2 + 1;
  return plan;
}
